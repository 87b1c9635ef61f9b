// tarnik-hwid: prints this computer's HWID, and on request what it is made of.

#include "Console.h"
#include "Converter.h"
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
    "  --json     the same as one JSON object\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "\n"
    "Exit status: 0 when the HWID was printed, 1 when it could not be computed, 2 on a wrong argument.\n";

enum class Mode { Plain, Explain, Json };

std::string Hex32(std::int32_t value)
{
    return IntToHex(static_cast<std::uint32_t>(value), 8);
}

std::string Row(const std::string& label, const std::string& value, const std::string& note = {})
{
    std::string line = label;
    line.resize(16, ' ');
    line += value;
    if (!note.empty()) {
        if (value.size() < 34)
            line.resize(16 + 34, ' ');
        else
            line += "  ";
        line += note;
    }
    return line + "\n";
}

std::string Explain(const MachineFacts& facts, const HWIDComposition& c)
{
    const std::size_t nameBytes = facts.ComputerName.size();
    std::string nameNote = std::to_string(nameBytes) + " bytes in UTF-8";
    if (nameBytes > 0)
        nameNote += ": " + StrToHex(facts.ComputerName);

    std::string out;
    out += "Facts about this machine\n";
    out += Row("Computer name", nameBytes ? facts.ComputerName : "(none)", nameNote);
    out += Row("Processor", "EAX " + Hex32(facts.CPUID[0]) + "  EDX " + Hex32(facts.CPUID[3]),
        "identification leaf 1");
    out += Row("Network adapter", facts.AdapterAddress.empty() ? "(none)" : facts.AdapterAddress,
        facts.AdapterAddress.empty() ? "no network adapter has a physical address"
                                     : "physical address of the first adapter that has one");
    out += Row("Volume serial", facts.VolumeSerial, "volume " + GetSystemDisc());
    out += "\nFragments\n";
    out += Row("PC_Name_H", c.PC_Name_H.empty() ? "(empty)" : c.PC_Name_H,
        nameBytes <= 2 ? "the computer name has " + std::to_string(nameBytes) + " bytes, fewer than 3"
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

std::string Json(const MachineFacts& facts, const HWIDComposition& c)
{
    const nlohmann::ordered_json json = {
        {"hwid", c.HWID},
        {"facts",
            {
                {"computer_name", facts.ComputerName},
                {"computer_name_utf8_hex", StrToHex(facts.ComputerName)},
                {"cpuid_eax", Hex32(facts.CPUID[0])},
                {"cpuid_edx", Hex32(facts.CPUID[3])},
                {"adapter_address", facts.AdapterAddress},
                {"system_volume", GetSystemDisc()},
                {"volume_serial", facts.VolumeSerial},
            }},
        {"fragments",
            {
                {"PC_Name_H", c.PC_Name_H},
                {"CPU_ID_H", c.CPU_ID_H},
                {"MAC_H", c.MAC_H},
                {"HDD_H", c.HDD_H},
            }},
        {"joined", c.Joined},
    };
    // A Linux host name need not be valid UTF-8; its exact bytes are in computer_name_utf8_hex.
    return json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

int Run(const std::vector<std::string>& args)
{
    Mode mode = Mode::Plain;
    if (args.size() > 1) {
        WriteErr("tarnik-hwid: give one option at a time\n\n" + std::string(Usage));
        return 2;
    }
    if (args.size() == 1) {
        const std::string& arg = args[0];
        if (arg == "--help" || arg == "-h") {
            return WriteOut(Usage) ? 0 : 1;
        } else if (arg == "--version") {
            return WriteOut("tarnik-hwid " TARNIK_VERSION_TEXT "\n") ? 0 : 1;
        } else if (arg == "--explain") {
            mode = Mode::Explain;
        } else if (arg == "--json") {
            mode = Mode::Json;
        } else {
            WriteErr("tarnik-hwid: unknown argument '" + arg + "'\n\n" + Usage);
            return 2;
        }
    }

    MachineFacts facts;
    HWIDComposition composition;
    try {
        facts = GetMachineFacts();
        composition = ComposeHWID(facts);
    } catch (const std::exception& e) {
        WriteErr("tarnik-hwid: " + std::string(e.what()) + "\n");
        return 1;
    }

    std::string out;
    switch (mode) {
    case Mode::Plain: out = composition.HWID + "\n"; break;
    case Mode::Explain: out = Explain(facts, composition); break;
    case Mode::Json: out = Json(facts, composition); break;
    }
    if (!WriteOut(out)) {
        WriteErr("tarnik-hwid: cannot write to standard output\n");
        return 1;
    }
    return 0;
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
