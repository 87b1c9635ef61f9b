// tarnik-hwid: prints this computer's HWID, and on request what it is made of, what may change
// it, what changed since a saved record, and what changed between two records.

#include "cli/Arguments.h"
#include "cli/Console.h"
#include "cli/ExitStatus.h"
#include "generated/version.h"
#include "records/Requests.h"

#include <exception>
#include <string>
#include <vector>

using namespace tarnik;

namespace {

constexpr char Program[] = "tarnik-hwid";

// Tells whether the text was written. Callers that would otherwise report success or a
// comparison's result turn false into Exit::NoHWID, so a script does not take lost output for an
// answer.
bool Print(const std::string& text)
{
    if (WriteOut(text))
        return true;
    WriteErr(std::string(Program) + ": cannot write to standard output\n");
    return false;
}

// One line that names the mistake and where to read more, as GNU tools answer one.
Exit::Status WrongArgument(const std::string& mistake)
{
    WriteErr(std::string(Program) + ": " + mistake + "\nTry '" + Program + " --help' for more information.\n");
    return Exit::WrongUse;
}

// What the tool prints of an outcome, and its exit status: the output on standard output, the
// failure's message on standard error.
int Answered(const Outcome& outcome)
{
    if (!outcome.Output.empty() && !Print(outcome.Output) && outcome.Of != Outcome::Result::Failed)
        return Exit::NoHWID;
    if (outcome.Of == Outcome::Result::Failed)
        WriteErr(std::string(Program) + ": " + outcome.FailureMessage() + "\n");
    return StatusOf(outcome);
}

int Run(const std::vector<std::string>& args)
{
    const ParsedCommandLine parsed = ParseCommandLine(args, PlatformHelpText.SlashHelp);
    if (!parsed.Mistake.empty())
        return WrongArgument(parsed.Mistake);
    const CommandLine& line = parsed.Line;
    using Action = CommandLine::Action;
    const Told told = line.Json ? Told::Json : Told::Text;
    switch (line.Asked) {
    case Action::Help: return Print(HelpText()) ? Exit::Done : Exit::NoHWID;
    case Action::Version:
        return Print(std::string(Program) + " " TARNIK_VERSION_TEXT "\n") ? Exit::Done : Exit::NoHWID;
    case Action::Compare:
        return Answered(AskCompare(RecordInput::File(line.Record, "old record"),
            RecordInput::File(line.NewRecord, "new record"), told));
    case Action::Against: return Answered(AskAgainst(RecordInput::File(line.Record), told));
    case Action::Explain: return Answered(AskMachine(Answer::Explain));
    case Action::Json: return Answered(AskMachine(Answer::Record));
    default: break;
    }
    return Answered(AskMachine(line.Json ? Answer::Record : Answer::HWID));
}

} // namespace

#ifdef _WIN32
// Windows hands over wide arguments and other systems narrow ones; CommandLineArguments turns
// either into the strings Run takes.
int wmain(int argc, wchar_t** argv)
#else
int main(int argc, char** argv)
#endif
{
    // Catches what Run lets through, such as a failure while a record is compared, so the program
    // ends with a message and a status instead of std::terminate.
    try {
        return Run(CommandLineArguments(argc, argv));
    } catch (const std::exception& e) {
        WriteErr(std::string(Program) + ": " + e.what() + "\n");
        return Exit::NoHWID;
    }
}
