// tarnik-hwid: prints this computer's HWID, and on request what it is made of, what may change
// it, and what changed since a saved record.

#include "cli/Changes.h"
#include "cli/Console.h"
#include "cli/Environment.h"
#include "cli/Record.h"
#include "cli/Report.h"
#include "cli/Warnings.h"
#include "generated/version.h"
#include "identifier/HWIDInformation.h"
#include "support/TerminalText.h"

#include <exception>
#include <string>
#include <vector>

namespace {

constexpr char Usage[] =
    "Usage: tarnik-hwid [--explain | --json | --help | --version]\n"
    "       tarnik-hwid --against FILE [--json]\n"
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
    "record's), 1 when it could not be computed, 2 on a wrong argument or a record\n"
    "that cannot be used, 3 with --against when the HWID is not the record's.\n";

constexpr char Program[] = "tarnik-hwid";

enum class Mode { Plain, Explain, Json };

bool Print(const std::string& text)
{
    if (WriteOut(text))
        return true;
    WriteErr(std::string(Program) + ": cannot write to standard output\n");
    return false;
}

int WrongArgument(const std::string& message)
{
    WriteErr(std::string(Program) + ": " + message + "\n\n" + Usage);
    return 2;
}

int Run(const std::vector<std::string>& args)
{
    // --against FILE, and what else is given.
    bool against = false;
    std::string recordPath;
    std::vector<std::string> options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--against") {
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
    if (options.size() > 1 || (against && !options.empty() && options[0] != "--json"))
        return WrongArgument(against ? "with --against, only --json may be given" : "give one option at a time");

    Mode mode = Mode::Plain;
    if (!options.empty()) {
        const std::string& arg = options[0];
        if (arg == "--help" || arg == "-h") {
            return Print(Usage) ? 0 : 1;
        } else if (arg == "--version") {
            return Print(std::string(Program) + " " TARNIK_VERSION_TEXT "\n") ? 0 : 1;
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
            return 2;
        }
    }

    MachineFacts facts;
    HWIDComposition composition;
    try {
        GatherMachineFacts(facts);
        composition = ComposeHWID(facts);
    } catch (const std::exception& e) {
        // Scripts and readers get what was learned before the failure.
        if (mode == Mode::Json)
            Print(JsonFailure(facts, e));
        else if (mode == Mode::Explain)
            Print(ExplainFailure(facts, e.what()));
        WriteErr(std::string(Program) + ": " + e.what() + "\n");
        return 1;
    }

    if (against) {
        const Comparison comparison = Compare(record, facts, ThisPlatform());
        const std::string out = mode == Mode::Json ? ComparisonJson(record, comparison)
                                                   : ComparisonText(record, comparison);
        if (!Print(out))
            return 1;
        return comparison.SameHWID ? 0 : 3;
    }

    std::string out;
    switch (mode) {
    case Mode::Plain: out = composition.HWID + "\n"; break;
    case Mode::Explain: out = Explain(facts, composition, WarningsFor(facts, ContainerMarker())); break;
    case Mode::Json: out = Json(facts, composition, WarningsFor(facts, ContainerMarker())); break;
    }
    return Print(out) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return Run(CommandLineArguments(argc, argv));
    } catch (const std::exception& e) {
        WriteErr(std::string(Program) + ": " + e.what() + "\n");
        return 1;
    }
}
