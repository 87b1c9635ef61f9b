#include "records/Report.h"

#include "generated/version.h"
#include "identifier/Converter.h"
#include "identifier/Errors.h"
#include "records/JsonText.h"
#include "support/TerminalText.h"

#include <cstdint>

namespace tarnik {

namespace {

std::string Hex32(std::int32_t value)
{
    return IntToHex(static_cast<std::uint32_t>(value), 8);
}

std::string Bytes(std::size_t count)
{
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// One line of text: a label, a value and a note in columns as a terminal shows them.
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

// The first and last byte of the fact the slice takes, counted from 1 (two digits a byte).
std::size_t FirstByte(const FactSlice& s) { return (s.Start + 1) / 2; }
std::size_t LastByte(const FactSlice& s) { return (s.Start + s.Length - 1) / 2; }

// Why a fragment is as it is, in the words of --explain.
std::string FragmentNote(const MachineFacts& facts, const FactSlice& slice, const std::string& fragment)
{
    if (!fragment.empty() && slice.Of == Fact::Processor && facts.Processor.IsMIDR())
        return "MIDR_EL1's low 20 bits, then its high 12";
    if (!fragment.empty())
        return SliceDescription(slice.Of);
    const std::string first = std::to_string(FirstByte(slice));
    if (slice.Of == Fact::ComputerName)
        return "the computer name has " + Bytes(facts.ComputerName.size()) + ", fewer than " + first;
    if (slice.Of == Fact::AdapterAddress) {
        const std::size_t bytes = facts.AdapterAddress.size() / 2;
        if (bytes == 0)
            return "no adapter address";
        return "the address has " + (bytes == 1 ? std::string("one byte") : Bytes(bytes) + ", fewer than " + first);
    }
    return SliceDescription(slice.Of);
}

std::string WarningBlock(const std::vector<Warning>& warnings)
{
    if (warnings.empty())
        return {};
    std::string out = "\nWatch out\n";
    for (const Warning& w : warnings)
        out += "- " + Printable(w.Text) + "\n";
    return out;
}

const char* FactLabel(Fact fact) { return SliceOf(fact).Label; }
const char* FactKey(Fact fact) { return SliceOf(fact).Key; }

// Implementer codes of MIDR_EL1 as Arm assigns them, for the ones seen most.
const char* Implementer(std::uint32_t code)
{
    switch (code) {
    case 0x41: return "Arm";
    case 0x42: return "Broadcom";
    case 0x43: return "Cavium";
    case 0x46: return "Fujitsu";
    case 0x48: return "HiSilicon";
    case 0x4E: return "NVIDIA";
    case 0x50: return "Applied Micro";
    case 0x51: return "Qualcomm";
    case 0x53: return "Samsung";
    case 0x61: return "Apple";
    case 0x6D: return "Microsoft";
    case 0xC0: return "Ampere";
    }
    return nullptr;
}

// The processor's rows of --explain: the values, and on 64-bit ARM the register's fields, where it
// was read and why that CPU.
std::string ProcessorRows(const MachineFacts& facts)
{
    const std::string value = "EAX " + Hex32(facts.CPUID[0]) + "  EDX " + Hex32(facts.CPUID[3]);
    const ProcessorDetails& p = facts.Processor;
    if (!p.IsMIDR())
        return Row(FactLabel(Fact::Processor), value, "identification leaf 1");
    const auto midr = static_cast<std::uint32_t>(facts.CPUID[0]);
    const char* name = Implementer(midr >> 24);
    std::string out = Row(FactLabel(Fact::Processor), value,
        "MIDR_EL1" + (p.CPU >= 0 ? " of cpu" + std::to_string(p.CPU) : std::string()) + ", "
            + (p.Source == ProcessorSource::MIDRSysfs ? "from sysfs" : "read with mrs")
            + "; EAX is the register, EDX the same without its low 20 bits");
    out += Row("", "implementer " + IntToHex(midr >> 24, 2) + (name ? std::string(" (") + name + ")" : std::string())
        + ", variant " + IntToHex(midr >> 20 & 0xF, 1) + ", architecture " + IntToHex(midr >> 16 & 0xF, 1)
        + ", part " + IntToHex(midr >> 4 & 0xFFF, 3) + ", revision " + IntToHex(midr & 0xF, 1));
    if (!p.Path.empty())
        out += Row("", p.Path);
    if (!p.Note.empty())
        out += Row("", p.Note);
    return out;
}

// A fact's value as the text form shows it.
std::string FactText(Fact fact, const std::string& value)
{
    if (value.empty())
        return "(none)";
    if (fact == Fact::Processor && value.size() == 16)
        return "EAX " + value.substr(0, 8) + "  EDX " + value.substr(8);
    return value;
}

std::string RecordOrigin(const Record& record)
{
    const std::string platform = RecordPlatform(record);
    std::string origin = record.Version.empty() ? "an earlier tarnik-hwid" : "tarnik-hwid " + record.Version;
    return platform.empty() ? origin : origin + " on " + platform;
}

} // namespace

std::string SliceDescription(Fact fact)
{
    const FactSlice& s = SliceOf(fact);
    const std::string bytes = std::to_string(FirstByte(s)) + " to " + std::to_string(LastByte(s));
    // Digit positions: the processor's text is EAX's eight digits then EDX's, the serial's eight.
    const std::size_t last = s.Start + s.Length - 1;
    const std::string lowBits = std::to_string(4 * (8 - std::min<std::size_t>(s.Start, 9) + 1));
    switch (fact) {
    case Fact::ComputerName: return "bytes " + bytes + " of the computer name";
    case Fact::Processor:
        return "low " + lowBits + " bits of EAX, then high " + std::to_string(4 * (last > 8 ? last - 8 : 0))
            + " bits of EDX";
    case Fact::AdapterAddress: return "address bytes " + bytes;
    case Fact::VolumeSerial: break;
    }
    return "low " + lowBits + " bits of the volume serial";
}

std::string ExplainFacts(const MachineFacts& facts, const Gathering& progress)
{
    std::string out = "Facts about this machine\n";
    if (progress.Known(Fact::ComputerName)) {
        const std::size_t nameBytes = facts.ComputerName.size();
        std::string nameNote = Bytes(nameBytes) + " in UTF-8";
        if (nameBytes > 0)
            nameNote += ": " + StrToHex(facts.ComputerName);
        out += Row(FactLabel(Fact::ComputerName), nameBytes ? facts.ComputerName : "(none)", nameNote);
    }
    if (progress.Known(Fact::Processor))
        out += ProcessorRows(facts);
    if (progress.Known(Fact::AdapterAddress))
        out += Row(FactLabel(Fact::AdapterAddress), facts.AdapterAddress.empty() ? "(none)" : facts.AdapterAddress,
            AdapterNote(facts));
    if (progress.AdapterListAsked) {
        const char* label = "Passed over";
        for (const ListedAdapter& a : facts.Adapter.Listed) {
            if (a.Taken())
                continue;
            out += Row(label, a.Name, facts.Adapter.Reason(a));
            label = "";
        }
    }
    if (progress.Known(Fact::VolumeSerial))
        out += Row(FactLabel(Fact::VolumeSerial), facts.VolumeSerial, "volume " + facts.SystemVolume);
    return out;
}

std::string ExplainFailure(const MachineFacts& facts, const Gathering& progress, const std::string& message)
{
    return ExplainFacts(facts, progress) + "\nThe HWID cannot be computed: " + message + "\n";
}

std::string Explain(const MachineFacts& facts, const HWIDComposition& c, const std::vector<Warning>& warnings)
{
    std::string out = ExplainFacts(facts, Gathering::Complete());
    out += "\nFragments\n";
    for (const FactSlice& slice : HWIDSlices) {
        const std::string& fragment = c.Fragment(slice.Of);
        out += Row(slice.Fragment, fragment.empty() ? "(empty)" : fragment, FragmentNote(facts, slice, fragment));
    }
    out += "\n";
    out += Row("Joined", c.Joined);
    out += Row("HWID", c.HWID, "MD5 of the joined text, upper case");
    return out + WarningBlock(warnings);
}

namespace {

// `now` is the new record of --compare, or nullptr for this machine (--against).
std::string ComparedText(const Record& record, const Record* now, const Comparison& comparison)
{
    std::string out;
    if (now) {
        out = comparison.SameHWID ? "The new record's HWID is the same as the old record's.\n"
                                  : "The new record's HWID is not the old record's: it has changed.\n";
        out += Row("Old record", comparison.RecordHWID, RecordOrigin(record));
        out += Row("New record", comparison.HWID, RecordOrigin(*now));
    } else {
        out = comparison.SameHWID ? "The HWID is the same as the record's.\n"
                                  : "The HWID is not the record's: it has changed.\n";
        out += Row("Record", comparison.RecordHWID, RecordOrigin(record));
        out += Row("Now", comparison.HWID);
    }
    out += "\n";
    for (const FactChange& change : comparison.Facts) {
        if (!change.Changed) {
            out += Row(FactLabel(change.Of), "unchanged");
            continue;
        }
        out += Row(FactLabel(change.Of), "changed",
            (change.MovesHWID ? "moves the HWID, which takes " : "keeps the HWID, which takes only ")
                + SliceDescription(change.Of) + (change.MovesHWID ? "" : ", the same as before"));
        out += Row("  was", FactText(change.Of, change.From), change.FromAdapter);
        out += Row("  is now", FactText(change.Of, change.To), change.ToAdapter);
        out += Row("  likely cause", change.Cause);
    }
    if (!comparison.Note.empty())
        out += "\n" + Printable(comparison.Note) + "\n";
    return out;
}

std::string ComparedJson(const Record& record, const Record* now, const Comparison& comparison)
{
    nlohmann::ordered_json changes = nlohmann::ordered_json::array();
    for (const FactChange& change : comparison.Facts) {
        if (!change.Changed)
            continue;
        nlohmann::ordered_json entry = {{"fact", FactKey(change.Of)}, {"from", change.From}, {"to", change.To}};
        if (change.Of == Fact::ComputerName) {
            // The names' exact bytes, as "from" and "to" may have had invalid UTF-8 replaced.
            entry["from_utf8_hex"] = StrToHex(change.From);
            entry["to_utf8_hex"] = StrToHex(change.To);
        }
        if (change.Of == Fact::AdapterAddress) {
            entry["from_adapter"] = change.FromAdapter;
            entry["to_adapter"] = change.ToAdapter;
        }
        entry["moves_hwid"] = change.MovesHWID;
        entry["cause_code"] = change.CauseCode;
        entry["cause"] = change.Cause;
        changes.push_back(entry);
    }
    // "hwid" is the machine's now, or the new record's: the same keys for both.
    nlohmann::ordered_json json = {
        {"version", TARNIK_VERSION_TEXT},
        {"same_hwid", comparison.SameHWID},
        {"record_hwid", comparison.RecordHWID},
        {"hwid", comparison.HWID},
        {"record_version", record.Version},
        {"record_platform", RecordPlatform(record)},
    };
    if (now) {
        json["new_record_version"] = now->Version;
        json["new_record_platform"] = RecordPlatform(*now);
    }
    json["changes"] = changes;
    if (!comparison.Note.empty())
        json["note"] = comparison.Note;
    return Dump(json);
}

} // namespace

std::string ComparisonText(const Record& record, const Comparison& comparison)
{
    return ComparedText(record, nullptr, comparison);
}

std::string ComparisonJson(const Record& record, const Comparison& comparison)
{
    return ComparedJson(record, nullptr, comparison);
}

std::string ComparisonText(const Record& old, const Record& now, const Comparison& comparison)
{
    return ComparedText(old, &now, comparison);
}

std::string ComparisonJson(const Record& old, const Record& now, const Comparison& comparison)
{
    return ComparedJson(old, &now, comparison);
}

} // namespace tarnik
