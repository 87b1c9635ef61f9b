// tarnik-hwid: prints this computer's HWID, and on request what it is made of, what may change
// it, what changed since a saved record, and what changed between two records.

#include "cli/Arguments.h"
#include "cli/Console.h"
#include "cli/ExitStatus.h"
#include "generated/version.h"
#include "identifier/HWIDInformation.h"
#include "records/Changes.h"
#include "records/Environment.h"
#include "records/Record.h"
#include "records/Report.h"
#include "records/Requests.h"
#include "records/Warnings.h"
#include "support/TerminalText.h"

#include <exception>
#include <string>
#include <vector>

using namespace tarnik;

namespace {

constexpr char Program[] = "tarnik-hwid";

enum class Mode { Plain, Explain, Json };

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

// --compare OLD NEW: two records, and nothing of this machine is read.
int CompareRecords(const std::string& oldPath, const std::string& newPath, bool json)
{
    Record then, now;
    try {
        then = LoadRecord(oldPath, "old record");
        now = LoadRecord(newPath, "new record");
    } catch (const RecordError& e) {
        WriteErr(std::string(Program) + ": " + e.what() + "\n");
        return Exit::WrongUse;
    }
    const Comparison comparison = Compare(then, now);
    if (!Print(json ? ComparisonJson(then, now, comparison) : ComparisonText(then, now, comparison)))
        return Exit::NoHWID;
    return StatusOf(comparison);
}

int Run(const std::vector<std::string>& args)
{
    const ParsedCommandLine parsed = ParseCommandLine(args, PlatformHelpText.SlashHelp);
    if (!parsed.Mistake.empty())
        return WrongArgument(parsed.Mistake);
    const CommandLine& line = parsed.Line;
    using Action = CommandLine::Action;
    switch (line.Asked) {
    case Action::Help: return Print(HelpText()) ? Exit::Done : Exit::NoHWID;
    case Action::Version:
        return Print(std::string(Program) + " " TARNIK_VERSION_TEXT "\n") ? Exit::Done : Exit::NoHWID;
    case Action::Compare: return CompareRecords(line.Record, line.NewRecord, line.Json);
    default: break;
    }
    const bool against = line.Asked == Action::Against;
    const std::string& recordPath = line.Record;
    const Mode mode = line.Asked == Action::Explain                 ? Mode::Explain
                      : line.Asked == Action::Json || line.Json ? Mode::Json
                                                                : Mode::Plain;

    // An unusable record ends the run before anything is asked of the machine.
    Record record;
    if (against) {
        try {
            record = LoadRecord(recordPath);
        } catch (const RecordError& e) {
            WriteErr(std::string(Program) + ": " + e.what() + "\n");
            return Exit::WrongUse;
        }
    }

    const MachineRun machine = ReadMachine();
    if (machine.Failure) {
        // Scripts and readers get what was learned before the failure.
        const std::string message = FailureMessage(machine);
        if (mode == Mode::Json)
            Print(RecordJson(machine));
        else if (mode == Mode::Explain)
            Print(ExplainFailure(machine.Facts, machine.Progress, message));
        WriteErr(std::string(Program) + ": " + message + "\n");
        return Exit::NoHWID;
    }

    if (against) {
        const Comparison comparison = CompareWithMachine(record, machine);
        const std::string out = mode == Mode::Json ? ComparisonJson(record, comparison)
                                                   : ComparisonText(record, comparison);
        if (!Print(out))
            return Exit::NoHWID;
        return StatusOf(comparison);
    }

    std::string out;
    switch (mode) {
    case Mode::Plain: out = machine.Composition.HWID + "\n"; break;
    case Mode::Explain:
        out = Explain(machine.Facts, machine.Composition, WarningsFor(machine.Facts, ContainerMarker()));
        break;
    case Mode::Json: out = RecordJson(machine); break;
    }
    return Print(out) ? Exit::Done : Exit::NoHWID;
}

} // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv)
#else
int main(int argc, char** argv)
#endif
{
    try {
        return Run(CommandLineArguments(argc, argv));
    } catch (const std::exception& e) {
        WriteErr(std::string(Program) + ": " + e.what() + "\n");
        return Exit::NoHWID;
    }
}
