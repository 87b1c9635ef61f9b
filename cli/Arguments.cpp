#include "cli/Arguments.h"

#include "cli/ExitStatus.h"
#include "support/TerminalText.h"

#include <optional>

namespace tarnik {

namespace {

bool LooksLikeOption(const std::string& arg)
{
    // "-" alone is standard input, a file name.
    return arg.size() > 1 && arg[0] == '-';
}

std::string Quoted(const std::string& text)
{
    return "'" + Printable(text) + "'";
}

class Parser {
public:
    Parser(const std::vector<std::string>& args, bool slashHelp) : args_(args), slashHelp_(slashHelp) {}

    ParsedCommandLine Parse()
    {
        for (i_ = 0; i_ < args_.size() && mistake_.empty(); ++i_)
            One(args_[i_]);
        if (mistake_.empty())
            Conflicts();
        ParsedCommandLine parsed;
        parsed.Mistake = mistake_;
        if (!mistake_.empty())
            return parsed;
        CommandLine& line = parsed.Line;
        if (first_ == "--help")
            line.Asked = CommandLine::Action::Help;
        else if (first_ == "--version")
            line.Asked = CommandLine::Action::Version;
        else if (against_ || compare_) {
            line.Asked = against_ ? CommandLine::Action::Against : CommandLine::Action::Compare;
            line.Json = json_;
            line.Record = record_;
            line.NewRecord = newRecord_;
        } else if (explain_)
            line.Asked = CommandLine::Action::Explain;
        else if (json_)
            line.Asked = CommandLine::Action::Json;
        return parsed;
    }

private:
    void One(const std::string& arg)
    {
        if (operands_) {
            mistake_ = "unexpected argument " + Quoted(arg);
            return;
        }
        if (arg == "--") {
            operands_ = true; // the end of the options, as GNU tools take it; none follow here
            return;
        }
        if (arg == "-h" || (slashHelp_ && arg == "/?"))
            return Informational("--help");
        if (arg.rfind("--", 0) != 0) {
            mistake_ = LooksLikeOption(arg) ? "unknown option " + Quoted(arg) : "unexpected argument " + Quoted(arg);
            return;
        }
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        std::optional<std::string> value;
        if (equals != std::string::npos)
            value = arg.substr(equals + 1);

        if (name == "--help" || name == "--version" || name == "--explain" || name == "--json") {
            if (value) {
                mistake_ = "option '" + name + "' takes no value";
                return;
            }
            if (name == "--explain")
                explain_ = true;
            else if (name == "--json")
                json_ = true;
            else
                Informational(name);
        } else if (name == "--against") {
            if (against_) {
                mistake_ = "option '--against' is given twice";
                return;
            }
            against_ = true;
            record_ = Value(name, value, "a record file");
        } else if (name == "--compare") {
            if (compare_) {
                mistake_ = "option '--compare' is given twice";
                return;
            }
            compare_ = true;
            const char* what = "two record files, the old one and the new one";
            record_ = Value(name, value, what);
            if (mistake_.empty())
                newRecord_ = Value(name, std::nullopt, what);
        } else {
            mistake_ = "unknown option " + Quoted(equals == std::string::npos ? arg : name);
        }
    }

    // The value of an option: after its '=', else the next argument, which must not be an
    // option (a record named like one is given as ./--json or --against=--json).
    std::string Value(const std::string& name, const std::optional<std::string>& given, const char* what)
    {
        if (given) {
            if (given->empty())
                mistake_ = "option '" + name + "' needs " + what + " after its '='";
            return *given;
        }
        if (i_ + 1 >= args_.size()) {
            mistake_ = "option '" + name + "' needs " + what;
            return {};
        }
        const std::string& next = args_[i_ + 1];
        if (LooksLikeOption(next)) {
            mistake_ = "option '" + name + "' is followed by " + Quoted(next) + ", not by " + what;
            return {};
        }
        ++i_;
        return next;
    }

    void Informational(const std::string& name)
    {
        if (first_.empty())
            first_ = name;
    }

    void Conflicts()
    {
        if (!first_.empty())
            return; // --help and --version answer whatever else is given
        if (against_ && compare_)
            mistake_ = "--against and --compare cannot be given together";
        else if ((against_ || compare_) && explain_)
            mistake_ = std::string("--explain cannot be given with ") + (against_ ? "--against" : "--compare") +
                       " (--json can)";
        else if (explain_ && json_)
            mistake_ = "--explain and --json cannot be given together";
        else if (compare_ && record_ == "-" && newRecord_ == "-")
            mistake_ = "--compare reads at most one record from standard input";
    }

    const std::vector<std::string>& args_;
    const bool slashHelp_;
    std::size_t i_ = 0;
    std::string mistake_, first_, record_, newRecord_;
    bool explain_ = false, json_ = false, against_ = false, compare_ = false, operands_ = false;
};

// An exit status as the help gives it; the numbers are named in ExitStatus.h alone.
std::string Status(Exit::Status status)
{
    return std::to_string(static_cast<int>(status));
}

} // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args, bool slashHelp)
{
    return Parser(args, slashHelp).Parse();
}

std::string HelpText()
{
    const PlatformHelp& here = PlatformHelpText;
    return std::string("Usage: tarnik-hwid [--explain | --json]\n"
                       "       tarnik-hwid --against FILE [--json]\n"
                       "       tarnik-hwid --compare OLD NEW [--json]\n"
                       "       tarnik-hwid --help | --version\n"
                       "\n"
                       "Prints ") +
           here.What +
           "\n"
           "      --explain        show the four facts about this machine and the fragments\n"
           "                       behind the HWID, and what may change it (\"Watch out\")\n"
           "      --json           the same as one JSON object, with a list of warnings; on\n"
           "                       failure, the error and the facts. Keep it as a record:\n"
           "                         tarnik-hwid --json > hwid-record.json\n"
           "      --against=FILE   compare with a record --json printed earlier (- reads\n"
           "                       standard input): whether the HWID is the same, which\n"
           "                       facts changed and the likely cause; with --json, as one\n"
           "                       JSON object\n"
           "      --compare OLD NEW\n"
           "                       compare two records --json printed (a support desk's\n"
           "                       view): the same as --against with NEW in the place of\n"
           "                       this machine, of which nothing is read; - reads one of\n"
           "                       them from standard input\n" +
           here.HelpOptions +
           "show this text\n"
           "      --version        show the version\n"
           "\n" +
           here.Adapter +
           "\n"
           "Exit status: " + Status(Exit::Done) + " when the HWID was printed (with --against: the same HWID as the\n"
           "record's; with --compare: the same HWID in both records), " + Status(Exit::NoHWID) + " when it could not\n"
           "be computed, " + Status(Exit::WrongUse) + " on a wrong argument or a record that cannot be used, "
           + Status(Exit::OtherHWID) + " with\n"
           "--against or --compare when the HWIDs differ.\n"
           "\n" +
           here.More;
}

} // namespace tarnik
