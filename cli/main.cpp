// tarnik-hwid: prints this computer's HWID, and on request what it is made of, what may change
// it, what changed since a saved record, and what changed between two records.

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

constexpr char Usage[] =
    "Usage: tarnik-hwid [--explain | --json | --help | --version]\n"
    "       tarnik-hwid --against FILE [--json]\n"
    "       tarnik-hwid --compare OLD NEW [--json]\n"
    "\n"
    "Prints this computer's hardware identifier (HWID): 32 hexadecimal digits.\n"
    "\n"
    "  --explain       show the four facts about this machine and the fragments behind the HWID,\n"
    "                  and what may change it (\"Watch out\")\n"
    "  --json          the same as one JSON object, with a list of warnings; on failure, the\n"
    "                  error and the facts. Keep it as a record: tarnik-hwid --json > hwid-record.json\n"
    "  --against FILE  compare with a record --json printed earlier (- reads standard input):\n"
    "                  whether the HWID is the same, which facts changed and the likely cause;\n"
    "                  with --json, as one JSON object\n"
    "  --compare OLD NEW\n"
    "                  compare two records --json printed (a support desk's view): the\n"
    "                  same as --against with NEW in the place of this machine, of which\n"
    "                  nothing is read; - reads one of them from standard input\n"
    "  --help          show this text\n"
    "  --version       show the version\n"
    "\n"
    "On Linux the network adapter is the first physical one on the bus, with the\n"
    "address its hardware carries, so that virtual interfaces and randomised\n"
    "addresses never change the HWID. Only when no physical adapter has an address\n"
    "are all interfaces taken by index, loopback left out. On Windows it is the\n"
    "first adapter the system lists that has an address.\n"
    "\n"
    "Exit status: 0 when the HWID was printed (with --against: the same HWID as the\n"
    "record's; with --compare: the same HWID in both records), 1 when it could not be\n"
    "computed, 2 on a wrong argument or a record that cannot be used, 3 with\n"
    "--against or --compare when the HWIDs differ.\n";

constexpr char Program[] = "tarnik-hwid";

enum class Mode { Plain, Explain, Json };

bool Print(const std::string& text)
{
    if (WriteOut(text))
        return true;
    WriteErr(std::string(Program) + ": cannot write to standard output\n");
    return false;
}

Exit::Status WrongArgument(const std::string& message)
{
    WriteErr(std::string(Program) + ": " + message + "\n\n" + Usage);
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
    // --against FILE or --compare OLD NEW, and what else is given.
    bool against = false, compare = false;
    std::string recordPath, newPath;
    std::vector<std::string> options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--compare") {
            if (compare)
                return WrongArgument("--compare is given twice");
            if (i + 2 >= args.size())
                return WrongArgument("--compare needs two record files, the old one and the new one");
            compare = true;
            recordPath = args[++i];
            newPath = args[++i];
        } else if (args[i] != "--against") {
            options.push_back(args[i]);
        } else if (against) {
            return WrongArgument("--against is given twice");
        } else if (i + 1 == args.size()) {
            return WrongArgument("--against needs a record file, or - for standard input");
        } else {
            against = true;
            recordPath = args[++i];
        }
    }
    if (against && compare)
        return WrongArgument("give --against or --compare, not both");
    if (compare) {
        if (options.size() > 1 || (!options.empty() && options[0] != "--json"))
            return WrongArgument("with --compare, only --json may be given");
        if (recordPath == "-" && newPath == "-")
            return WrongArgument("--compare reads at most one record from standard input");
        return CompareRecords(recordPath, newPath, !options.empty());
    }
    if (options.size() > 1 || (against && !options.empty() && options[0] != "--json"))
        return WrongArgument(against ? "with --against, only --json may be given" : "give one option at a time");

    Mode mode = Mode::Plain;
    if (!options.empty()) {
        const std::string& arg = options[0];
        if (arg == "--help" || arg == "-h") {
            return Print(Usage) ? Exit::Done : Exit::NoHWID;
        } else if (arg == "--version") {
            return Print(std::string(Program) + " " TARNIK_VERSION_TEXT "\n") ? Exit::Done : Exit::NoHWID;
        } else if (arg == "--explain") {
            mode = Mode::Explain;
        } else if (arg == "--json") {
            mode = Mode::Json;
        } else {
            return WrongArgument("unknown argument '" + Printable(arg) + "'");
        }
    }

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
