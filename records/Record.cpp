#include "records/Record.h"

#include "generated/version.h"
#include "identifier/Converter.h"
#include "identifier/Errors.h"
#include "records/Environment.h"
#include "records/JsonText.h"
#include "support/TerminalText.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <vector>

namespace tarnik {

namespace {

using Json = nlohmann::json;

[[noreturn]] void Fail(const std::string& message)
{
    throw RecordError(message);
}

// Line and column (in characters) of byte `offset`, both from 1.
std::string Position(std::string_view text, std::size_t offset)
{
    offset = std::min(offset, text.size());
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Text from the record as a message shows it: escaped, and cut short when long.
std::string Escaped(std::string_view value, std::size_t longest)
{
    if (value.size() <= longest)
        return Printable(value);
    std::size_t cut = longest;
    while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80)
        --cut;
    return Printable(value.substr(0, cut)) + "...";
}

std::string Shown(std::string_view value, std::size_t longest = 40)
{
    return "'" + Escaped(value, longest) + "'";
}

// UTF-16 with a byte-order mark, as Windows PowerShell's `>` saves a program's output, in UTF-8.
std::string FromUtf16(std::string_view bytes, bool bigEndian)
{
    if (bytes.size() % 2 != 0)
        Fail("is not valid UTF-16: it has an odd number of bytes");
    const auto unit = [&](std::size_t i) {
        const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<std::uint32_t>(bigEndian ? a << 8 | b : b << 8 | a);
    };
    std::string out;
    out.reserve(bytes.size() / 2);
    for (std::size_t i = 2; i < bytes.size(); i += 2) {
        std::uint32_t code = unit(i);
        if (code >= 0xDC00 && code <= 0xDFFF)
            Fail("is not valid UTF-16: a lone surrogate at byte " + std::to_string(i));
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (i + 3 >= bytes.size() || unit(i + 2) < 0xDC00 || unit(i + 2) > 0xDFFF)
                Fail("is not valid UTF-16: a lone surrogate at byte " + std::to_string(i));
            code = 0x10000 + ((code - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
            i += 2;
        }
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | code >> 6);
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | code >> 12);
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | code >> 18);
            out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

const char* TypeName(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::object: return "an object";
    case Json::value_t::array: return "a list";
    case Json::value_t::string: return "a text";
    case Json::value_t::boolean: return "true or false";
    case Json::value_t::binary: break;
    case Json::value_t::discarded: break;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "a number";
    }
    return "something else";
}

// How a message names a key of "facts": "facts.adapter_name".
std::string FactPath(const char* key)
{
    return std::string(RecordKey::Facts) + "." + key;
}

bool IsHex(const std::string& text)
{
    return text.find_first_not_of("0123456789ABCDEFabcdef") == std::string::npos;
}

// The text under `key` of `object` (named `path` in messages); nullptr when it is optional and absent.
const std::string* Text(const Json& object, const char* key, const std::string& path, bool required)
{
    const auto found = object.find(key);
    if (found == object.end()) {
        if (required)
            Fail("lacks \"" + path + "\"");
        return nullptr;
    }
    if (!found->is_string())
        Fail("has a \"" + path + "\" that is " + TypeName(*found) + ", not a text");
    return found->get_ptr<const std::string*>();
}

// Hexadecimal digits under `key`: exactly `digits` of them, or when `digits` is 0 an even
// number of them, up to `most` when that is given. Upper case.
std::string Hex(const Json& facts, const char* key, std::size_t digits, std::size_t most = 0)
{
    const std::string path = FactPath(key);
    const std::string& text = *Text(facts, key, path, true);
    const bool fits = digits ? text.size() == digits : text.size() % 2 == 0 && (!most || text.size() <= most);
    if (!fits || !IsHex(text)) {
        const std::string wanted = digits ? std::to_string(digits) + " hexadecimal digits"
            : "an even number of hexadecimal digits" + (most ? ", at most " + std::to_string(most) : std::string());
        Fail("has a \"" + path + "\" that is not " + wanted + ": " + Shown(text));
    }
    return UpperCase(text);
}

AddressSource SourceNamed(const std::string& name)
{
    for (AddressSource s : {AddressSource::Permanent, AddressSource::Current, AddressSource::Fallback,
             AddressSource::SystemOrder})
        if (name == AddressSourceName(s))
            return s;
    return AddressSource::None; // a newer tool's source: unknown here
}

std::uint32_t HexValue(const std::string& hex)
{
    return static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16));
}

// The processor's source as a record names it; a record without one is of identification leaf 1.
void ProcessorOf(const Json& facts, MachineFacts& f)
{
    const std::string* source = Text(facts, RecordKey::ProcessorSource, FactPath(RecordKey::ProcessorSource), false);
    if (!source)
        return;
    for (ProcessorSource s : {ProcessorSource::CPUID, ProcessorSource::MIDRSysfs, ProcessorSource::MIDRInstruction})
        if (*source == ProcessorSourceName(s))
            f.Processor.Source = s;
    if (!f.Processor.IsMIDR())
        return;
    // A MIDR_EL1 record's EAX is the register and its EDX the same without the low 20 bits.
    const std::uint32_t eax = static_cast<std::uint32_t>(f.CPUID[0]), edx = static_cast<std::uint32_t>(f.CPUID[3]);
    if (facts.contains(RecordKey::MidrEl1) && HexValue(Hex(facts, RecordKey::MidrEl1, 8)) != eax)
        Fail("has a \"" + FactPath(RecordKey::MidrEl1) + "\" that is not its \"" + FactPath(RecordKey::CpuidEax) + "\"");
    if (edx != (eax & 0xFFF00000u))
        Fail("has a \"" + FactPath(RecordKey::CpuidEdx) + "\" that is not MIDR_EL1 without its low 20 bits");
    if (const auto cpu = facts.find(RecordKey::ProcessorCpu); cpu != facts.end()) {
        if (!cpu->is_number_integer() || *cpu < 0 || *cpu > 1 << 20)
            Fail("has a \"" + FactPath(RecordKey::ProcessorCpu) + "\" that is not a CPU number");
        f.Processor.CPU = cpu->get<int>();
    }
    if (const std::string* path = Text(facts, RecordKey::ProcessorPath, FactPath(RecordKey::ProcessorPath), false))
        f.Processor.Path = *path;
    if (const std::string* why = Text(facts, RecordKey::ProcessorReason, FactPath(RecordKey::ProcessorReason), false))
        f.Processor.Note = *why;
}

// The verdict of an earlier record, which gives only its words: the one for which this version
// writes these words, `taken` naming the adapter taken; Untold for words of another version.
AdapterVerdict VerdictOfWords(const std::string& reason, const std::string& taken)
{
    for (AdapterVerdict verdict : PassedOverVerdicts)
        if (VerdictText(verdict, taken) == reason)
            return verdict;
    return AdapterVerdict::Untold;
}

// The adapters passed over: [{"name": text, "reason": text, "reason_code": text}, ...], their
// addresses untold; `taken` names the adapter taken. The verdict is read from its code; from its
// words only in a record without one.
void PassedOver(const Json& list, const std::string& taken, std::vector<ListedAdapter>& adapters)
{
    const std::string path = FactPath(RecordKey::PassedOver);
    if (!list.is_array())
        Fail("has a \"" + path + "\" that is " + TypeName(list) + ", not a list");
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string item = path + "[" + std::to_string(i) + "]";
        if (!list[i].is_object())
            Fail("has a \"" + item + "\" that is " + TypeName(list[i]) + ", not an object");
        const std::string& name = *Text(list[i], RecordKey::Name, item + "." + RecordKey::Name, true);
        const std::string& reason = *Text(list[i], RecordKey::Reason, item + "." + RecordKey::Reason, true);
        const std::string* code = Text(list[i], RecordKey::ReasonCode, item + "." + RecordKey::ReasonCode, false);
        const AdapterVerdict verdict = code ? VerdictOfCode(*code) : VerdictOfWords(reason, taken);
        adapters.push_back({name, {}, verdict, verdict == AdapterVerdict::Untold ? reason : std::string()});
    }
}

// Whether the warnings hold `code`. A record without warnings (an earlier version) holds none.
bool Warned(const Json& record, const char* code)
{
    const auto warnings = record.find(RecordKey::Warnings);
    if (warnings == record.end())
        return false;
    if (!warnings->is_array())
        Fail(std::string("has a \"") + RecordKey::Warnings + "\" that is " + TypeName(*warnings) + ", not a list");
    for (std::size_t i = 0; i < warnings->size(); ++i) {
        const Json& w = (*warnings)[i];
        const std::string item = std::string(RecordKey::Warnings) + "[" + std::to_string(i) + "]";
        if (!w.is_object())
            Fail("has a \"" + item + "\" that is " + TypeName(w) + ", not an object");
        if (*Text(w, RecordKey::Code, item + "." + RecordKey::Code, true) == code)
            return true;
    }
    return false;
}

std::string BytesOf(const std::string& hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// The facts gathered: those the queries answered, and the adapters passed over once the list was
// asked for (also when no address could be had from it).
nlohmann::ordered_json JsonFacts(const MachineFacts& facts, const Gathering& progress)
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    if (progress.Known(Fact::ComputerName)) {
        json[RecordKey::ComputerName] = facts.ComputerName;
        json[RecordKey::ComputerNameHex] = StrToHex(facts.ComputerName);
    }
    if (progress.Known(Fact::Processor)) {
        json[RecordKey::CpuidEax] = IntToHex(static_cast<std::uint32_t>(facts.CPUID[0]), 8);
        json[RecordKey::CpuidEdx] = IntToHex(static_cast<std::uint32_t>(facts.CPUID[3]), 8);
        const ProcessorDetails& p = facts.Processor;
        if (p.IsMIDR()) {
            json[RecordKey::ProcessorSource] = ProcessorSourceName(p.Source);
            json[RecordKey::MidrEl1] = IntToHex(static_cast<std::uint32_t>(facts.CPUID[0]), 8);
            json[RecordKey::ProcessorCpu] = p.CPU;
            if (!p.Path.empty())
                json[RecordKey::ProcessorPath] = p.Path;
            json[RecordKey::ProcessorReason] = p.Note;
        }
    }
    if (progress.Known(Fact::AdapterAddress)) {
        json[RecordKey::AdapterAddress] = facts.AdapterAddress;
        json[RecordKey::AdapterName] = facts.Adapter.Name;
        json[RecordKey::AdapterSource] = AddressSourceName(facts.Adapter.Source);
        json[RecordKey::AdapterReason] = facts.Adapter.Note;
    }
    if (progress.AdapterListAsked) {
        nlohmann::ordered_json passed = nlohmann::ordered_json::array();
        for (const ListedAdapter& a : facts.Adapter.Listed) {
            if (a.Taken())
                continue;
            nlohmann::ordered_json item = {{RecordKey::Name, a.Name}, {RecordKey::Reason, facts.Adapter.Reason(a)}};
            if (*VerdictCode(a.Verdict))
                item[RecordKey::ReasonCode] = VerdictCode(a.Verdict);
            passed.push_back(item);
        }
        json[RecordKey::PassedOver] = passed;
    }
    if (progress.Known(Fact::VolumeSerial)) {
        json[RecordKey::SystemVolume] = facts.SystemVolume;
        json[RecordKey::VolumeSerial] = facts.VolumeSerial;
    }
    return json;
}

} // namespace

std::string Dump(const nlohmann::ordered_json& json)
{
    // A Linux host name need not be valid UTF-8; its exact bytes are in computer_name_utf8_hex.
    return json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string WriteRecord(const MachineFacts& facts, const HWIDComposition& c, const std::vector<Warning>& warnings)
{
    nlohmann::ordered_json fragments = nlohmann::ordered_json::object();
    for (const FactSlice& slice : HWIDSlices)
        fragments[slice.Fragment] = c.Fragment(slice.Of);
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Warning& w : warnings)
        list.push_back({{RecordKey::Code, w.Code}, {RecordKey::Text, w.Text}});
    return Dump({
        {RecordKey::Version, TARNIK_VERSION_TEXT},
        {RecordKey::HWID, c.HWID},
        {RecordKey::Facts, JsonFacts(facts, Gathering::Complete())},
        {RecordKey::Fragments, fragments},
        {RecordKey::Joined, c.Joined},
        {RecordKey::Warnings, list},
    });
}

std::string WriteFailedRecord(const MachineFacts& facts, const Gathering& progress, const std::exception& e)
{
    nlohmann::ordered_json json = {{RecordKey::Version, TARNIK_VERSION_TEXT}, {RecordKey::Error, e.what()}};
    if (const auto* os = dynamic_cast<const EOSError*>(&e))
        json[RecordKey::OSErrorCode] = os->ErrorCode;
    json[RecordKey::Facts] = JsonFacts(facts, progress);
    return Dump(json);
}

Record ParseRecord(std::string_view input)
{
    if (input.size() > MaxRecordBytes)
        Fail(std::string("is larger than ") + MaxRecordText + ": too large for a record");
    std::string converted;
    if (input.size() >= 2 && (input.substr(0, 2) == "\xFF\xFE" || input.substr(0, 2) == "\xFE\xFF")) {
        converted = FromUtf16(input, input[0] == '\xFE');
        input = converted;
    }
    std::size_t bad = 0;
    if (!IsUtf8(input, bad))
        Fail("is not valid UTF-8: " + Position(input, bad));

    Json json;
    try {
        json = Json::parse(input);
    } catch (const Json::parse_error& e) {
        // The library's own words after its position, which we give ourselves in characters.
        std::string what = e.what();
        const std::size_t column = what.find("column ");
        const std::size_t words = column == std::string::npos ? std::string::npos : what.find(": ", column);
        what = words == std::string::npos ? "" : what.substr(words + 2);
        const std::size_t at = e.byte == 0 ? 0 : e.byte - 1;
        Fail("is not JSON: " + Position(input, at) + (what.empty() ? "" : ": " + Escaped(what, 160)));
    } catch (const Json::exception& e) {
        // A number beyond what JSON numbers can hold here: the library's words without its tag.
        const std::string what = e.what();
        const std::size_t tag = what.find("] ");
        Fail("is not JSON that can be read: " + Escaped(tag == std::string::npos ? what : what.substr(tag + 2), 160));
    }

    if (json.is_object() && !json.contains(RecordKey::HWID) && json.contains(RecordKey::Error)) {
        const Json& error = json[RecordKey::Error];
        Fail("is of a run that failed: it holds an error, not a HWID"
            + (error.is_string() ? ": " + Shown(error.get_ref<const std::string&>(), 200) : std::string()));
    }
    if (!json.is_object() || (!json.contains(RecordKey::HWID) && !json.contains(RecordKey::Facts)))
        Fail(std::string("is not a record of tarnik-hwid --json: it has no \"") + RecordKey::HWID + "\" and no \"" + RecordKey::Facts + "\"");

    Record record;
    if (const std::string* version = Text(json, RecordKey::Version, RecordKey::Version, false))
        record.Version = *version;
    const std::string& hwid = *Text(json, RecordKey::HWID, RecordKey::HWID, true);
    if (hwid.size() != 32 || !IsHex(hwid))
        Fail(std::string("has a \"") + RecordKey::HWID + "\" that is not 32 hexadecimal digits: " + Shown(hwid));
    record.HWID = UpperCase(hwid);

    const auto facts = json.find(RecordKey::Facts);
    if (facts == json.end())
        Fail(std::string("lacks \"") + RecordKey::Facts + "\"");
    if (!facts->is_object())
        Fail(std::string("has a \"") + RecordKey::Facts + "\" that is " + TypeName(*facts) + ", not an object");
    MachineFacts& f = record.Facts;
    // The name's exact bytes: "computer_name" may have had invalid UTF-8 replaced.
    f.ComputerName = BytesOf(Hex(*facts, RecordKey::ComputerNameHex, 0));
    f.CPUID[0] = static_cast<std::int32_t>(HexValue(Hex(*facts, RecordKey::CpuidEax, 8)));
    f.CPUID[3] = static_cast<std::int32_t>(HexValue(Hex(*facts, RecordKey::CpuidEdx, 8)));
    ProcessorOf(*facts, f);
    f.AdapterAddress = Hex(*facts, RecordKey::AdapterAddress, 0, 16);
    f.VolumeSerial = Hex(*facts, RecordKey::VolumeSerial, 8);
    if (const std::string* name = Text(*facts, RecordKey::AdapterName, FactPath(RecordKey::AdapterName), false))
        f.Adapter.Name = *name;
    if (const std::string* source = Text(*facts, RecordKey::AdapterSource, FactPath(RecordKey::AdapterSource), false))
        f.Adapter.Source = SourceNamed(*source);
    if (const std::string* volume = Text(*facts, RecordKey::SystemVolume, FactPath(RecordKey::SystemVolume), false))
        f.SystemVolume = *volume;
    if (const auto passed = facts->find(RecordKey::PassedOver); passed != facts->end()) {
        PassedOver(*passed, f.Adapter.Name, f.Adapter.Listed);
        record.ListsPassedOver = true;
    }
    // A fact that could not be read counts as empty (or zero); the record says so in a warning.
    f.ComputerNameRead = !Warned(json, WarningCode::UnreadableComputerName);
    f.VolumeSerialRead = !Warned(json, WarningCode::UnreadableVolumeSerial);

    // A record whose facts do not make its HWID would blame the wrong fact.
    if (ComposeHWID(f).HWID != record.HWID)
        Fail("holds a HWID that its facts do not make: it was edited or damaged");
    return record;
}

std::string RecordPlatform(const Record& record)
{
    const std::string& volume = record.Facts.SystemVolume;
    if (volume == "/")
        return "Linux";
    if (volume.size() == 3 && volume[1] == ':' && volume[2] == '\\')
        return "Windows";
    switch (record.Facts.Adapter.Source) {
    case AddressSource::Permanent:
    case AddressSource::Current:
    case AddressSource::Fallback: return "Linux";
    case AddressSource::SystemOrder: return "Windows";
    case AddressSource::None: break;
    }
    return {};
}

const char* ProcessorKind(const MachineFacts& facts)
{
    return facts.Processor.IsMIDR() ? "64-bit ARM" : "x86";
}

Record LoadRecord(const std::string& path, const std::string& what)
{
    const std::string which = "the " + what + " " + (path == "-" ? std::string("on standard input") : "'" + Printable(path) + "'");
    std::string content, reason;
    if (!ReadInput(path, MaxRecordBytes, content, reason))
        throw RecordError("cannot read " + which + ": " + Printable(reason));
    return ReadRecord(content, which);
}

Record ReadRecord(std::string_view text, const std::string& which)
{
    try {
        return ParseRecord(text);
    } catch (const RecordError& e) {
        throw RecordError(which + " " + e.what());
    }
}

} // namespace tarnik
