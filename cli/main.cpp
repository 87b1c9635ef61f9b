// tarnik-hwid: prints this computer's HWID, and on request what it is made of.

#include "Console.h"
#include "Converter.h"
#include "Display.h"
#include "Errors.h"
#include "HWIDInformation.h"
#include "version.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <exception>
#include <string>

namespace {

constexpr char Usage[] =
    "Usage: tarnik-hwid [--explain | --json | --help | --version]\n"
    "\n"
    "Prints this computer's hardware identifier (HWID): 32 hexadecimal digits.\n"
    "\n"
    "  --explain  show the four facts about this machine and the fragments behind the HWID\n"
    "  --json     the same as one JSON object; on failure, the error and the facts\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "\n"
    "On Linux the network adapter is the first physical one on the bus, with the\n"
    "address its hardware carries, so that virtual interfaces and randomised\n"
    "addresses never change the HWID. Only when no physical adapter has an address\n"
    "are all interfaces taken by index, loopback left out. On Windows it is the\n"
    "first adapter the system lists that has an address.\n"
    "\n"
    "Exit status: 0 when the HWID was printed, 1 when it could not be computed,\n"
    "2 on a wrong argument.\n";

constexpr char Program[] = "tarnik-hwid";

enum class Mode { Plain, Explain, Json };

std::string Hex32(std::int32_t value)
{
    return IntToHex(static_cast<std::uint32_t>(value), 8);
}

std::string Bytes(std::size_t count)
{
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// One line of --explain: a label, a value and a note in columns as a terminal shows them.
std::string Row(const std::string& label, const std::string& value, const std::string& note = {})
{
    constexpr std::size_t ValueColumn = 16, NoteColumn = ValueColumn + 34;
    std::string line = label;
    line.append(ValueColumn > label.size() ? ValueColumn - label.size() : 1, ' ');
    const std::string shown = Printable(value);
    line += shown;
    if (!note.empty()) {
        const std::size_t end = ValueColumn + DisplayWidth(shown);
        line.append(end < NoteColumn ? NoteColumn - end : 2, ' ');
        line += Printable(note);
    }
    return line + "\n";
}

std::string AdapterNote(const MachineFacts& facts)
{
    if (facts.AdapterAddress.empty())
        return "no network adapter has a physical address";
    const AdapterDetails& a = facts.Adapter;
    if (a.Note.empty())
        return "physical address of the first adapter that has one";
    return a.Name.empty() ? a.Note : a.Name + ": " + a.Note;
}

// The facts gathered so far, in query order.
std::string ExplainFacts(const MachineFacts& facts)
{
    std::string out = "Facts about this machine\n";
    if (facts.Gathered >= 1) {
        const std::size_t nameBytes = facts.ComputerName.size();
        std::string nameNote = Bytes(nameBytes) + " in UTF-8";
        if (nameBytes > 0)
            nameNote += ": " + StrToHex(facts.ComputerName);
        out += Row("Computer name", nameBytes ? facts.ComputerName : "(none)", nameNote);
    }
    if (facts.Gathered >= 2)
        out += Row("Processor", "EAX " + Hex32(facts.CPUID[0]) + "  EDX " + Hex32(facts.CPUID[3]),
            "identification leaf 1");
    if (facts.Gathered >= 3)
        out += Row("Network adapter", facts.AdapterAddress.empty() ? "(none)" : facts.AdapterAddress,
            AdapterNote(facts));
    if (facts.Gathered >= 2) {
        const char* label = "Passed over";
        for (const PassedOverAdapter& p : facts.Adapter.PassedOver) {
            out += Row(label, p.Name, p.Reason);
            label = "";
        }
    }
    if (facts.Gathered >= 4)
        out += Row("Volume serial", facts.VolumeSerial, "volume " + GetSystemDisc());
    return out;
}

std::string Explain(const MachineFacts& facts, const HWIDComposition& c)
{
    const std::size_t nameBytes = facts.ComputerName.size();
    std::string out = ExplainFacts(facts);
    out += "\nFragments\n";
    out += Row("PC_Name_H", c.PC_Name_H.empty() ? "(empty)" : c.PC_Name_H,
        nameBytes <= 2 ? "the computer name has " + Bytes(nameBytes) + ", fewer than 3"
                       : "bytes 3 to 6 of the computer name");
    out += Row("CPU_ID_H", c.CPU_ID_H, "low 20 bits of EAX, then high 12 bits of EDX");
    out += Row("MAC_H", c.MAC_H.empty() ? "(empty)" : c.MAC_H,
        c.MAC_H.empty() ? (facts.AdapterAddress.empty() ? "no adapter address" : "the address has one byte")
                        : "address bytes 2 to 6");
    out += Row("HDD_H", c.HDD_H, "low 24 bits of the volume serial");
    out += "\n";
    out += Row("Joined", c.Joined);
    out += Row("HWID", c.HWID, "MD5 of the joined text, upper case");
    return out;
}

// Messages from the identifier may end their first line with CR LF; a line break in JSON is LF.
std::string WithLineFeeds(std::string text)
{
    for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;)
        text.erase(at, 1);
    return text;
}

nlohmann::ordered_json JsonFacts(const MachineFacts& facts)
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    if (facts.Gathered >= 1) {
        json["computer_name"] = facts.ComputerName;
        json["computer_name_utf8_hex"] = StrToHex(facts.ComputerName);
    }
    if (facts.Gathered >= 2) {
        json["cpuid_eax"] = Hex32(facts.CPUID[0]);
        json["cpuid_edx"] = Hex32(facts.CPUID[3]);
    }
    if (facts.Gathered >= 3) {
        json["adapter_address"] = facts.AdapterAddress;
        json["adapter_name"] = facts.Adapter.Name;
        json["adapter_address_source"] = AddressSourceName(facts.Adapter.Source);
        json["adapter_reason"] = facts.Adapter.Note;
    }
    if (facts.Gathered >= 2) {
        nlohmann::ordered_json passed = nlohmann::ordered_json::array();
        for (const PassedOverAdapter& p : facts.Adapter.PassedOver)
            passed.push_back({{"name", p.Name}, {"reason", p.Reason}});
        json["adapters_passed_over"] = passed;
    }
    if (facts.Gathered >= 4) {
        json["system_volume"] = GetSystemDisc();
        json["volume_serial"] = facts.VolumeSerial;
    }
    return json;
}

std::string Dump(const nlohmann::ordered_json& json)
{
    // A Linux host name need not be valid UTF-8; its exact bytes are in computer_name_utf8_hex.
    return json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string Json(const MachineFacts& facts, const HWIDComposition& c)
{
    return Dump({
        {"version", TARNIK_VERSION_TEXT},
        {"hwid", c.HWID},
        {"facts", JsonFacts(facts)},
        {"fragments",
            {
                {"PC_Name_H", c.PC_Name_H},
                {"CPU_ID_H", c.CPU_ID_H},
                {"MAC_H", c.MAC_H},
                {"HDD_H", c.HDD_H},
            }},
        {"joined", c.Joined},
    });
}

std::string JsonFailure(const MachineFacts& facts, const std::exception& e)
{
    nlohmann::ordered_json json = {{"version", TARNIK_VERSION_TEXT}, {"error", WithLineFeeds(e.what())}};
    if (const auto* os = dynamic_cast<const EOSError*>(&e))
        json["os_error_code"] = os->ErrorCode;
    json["facts"] = JsonFacts(facts);
    return Dump(json);
}

bool Print(const std::string& text)
{
    if (WriteOut(text))
        return true;
    WriteErr(std::string(Program) + ": cannot write to standard output\n");
    return false;
}

int Run(const std::vector<std::string>& args)
{
    Mode mode = Mode::Plain;
    if (args.size() > 1) {
        WriteErr(std::string(Program) + ": give one option at a time\n\n" + Usage);
        return 2;
    }
    if (args.size() == 1) {
        const std::string& arg = args[0];
        if (arg == "--help" || arg == "-h") {
            return Print(Usage) ? 0 : 1;
        } else if (arg == "--version") {
            return Print(std::string(Program) + " " TARNIK_VERSION_TEXT "\n") ? 0 : 1;
        } else if (arg == "--explain") {
            mode = Mode::Explain;
        } else if (arg == "--json") {
            mode = Mode::Json;
        } else {
            WriteErr(std::string(Program) + ": unknown argument '" + Printable(arg) + "'\n\n" + Usage);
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
            Print(ExplainFacts(facts) + "\nThe HWID cannot be computed: " + e.what() + "\n");
        WriteErr(std::string(Program) + ": " + e.what() + "\n");
        return 1;
    }

    std::string out;
    switch (mode) {
    case Mode::Plain: out = composition.HWID + "\n"; break;
    case Mode::Explain: out = Explain(facts, composition); break;
    case Mode::Json: out = Json(facts, composition); break;
    }
    return Print(out) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return Run(CommandLineArguments(argc, argv));
    } catch (const std::exception& e) {
        WriteErr("tarnik-hwid: " + std::string(e.what()) + "\n");
        return 1;
    }
}
