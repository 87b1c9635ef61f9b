#include "records/Record.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

using namespace tarnik;

namespace {

using Json = nlohmann::ordered_json;

// What --json printed for the worked example: DESKTOP1, 000306C3 BFEBFBFF, 001A2B3C4D5E, 0000ABCD.
Json Example()
{
    return Json::parse(R"({
      "version": "1.0.0.0", "hwid": "DF527EE7C6EC073CECD4AE02722EF80B",
      "facts": {"computer_name": "DESKTOP1", "computer_name_utf8_hex": "4445534B544F5031",
        "cpuid_eax": "000306C3", "cpuid_edx": "BFEBFBFF", "adapter_address": "001A2B3C4D5E",
        "adapter_name": "eth0", "adapter_address_source": "permanent", "adapter_reason": "its permanent address",
        "adapters_passed_over": [{"name": "lo", "reason": "loopback"}], "system_volume": "/",
        "volume_serial": "0000ABCD"},
      "fragments": {"PC_Name_H": "534B544F", "CPU_ID_H": "306C3BFE", "MAC_H": "1A2B3C4D5E", "HDD_H": "00ABCD"},
      "joined": "534B544F306C3BFE1A2B3C4D5E00ABCD", "warnings": []})");
}

std::string Text(const Json& json) { return json.dump(2); }

TEST(ParseRecord, ReadsWhatJsonPrinted)
{
    const Record r = ParseRecord(Text(Example()));
    EXPECT_EQ(r.Version, "1.0.0.0");
    EXPECT_EQ(r.HWID, "DF527EE7C6EC073CECD4AE02722EF80B");
    EXPECT_EQ(r.Facts.ComputerName, "DESKTOP1");
    EXPECT_EQ(r.Facts.CPUID[0], 0x000306C3);
    EXPECT_EQ(static_cast<std::uint32_t>(r.Facts.CPUID[3]), 0xBFEBFBFFu);
    EXPECT_EQ(r.Facts.AdapterAddress, "001A2B3C4D5E");
    EXPECT_EQ(r.Facts.Adapter.Name, "eth0");
    EXPECT_EQ(r.Facts.Adapter.Source, AddressSource::Permanent);
    EXPECT_EQ(r.Facts.VolumeSerial, "0000ABCD");
    EXPECT_EQ(RecordPlatform(r), "Linux");
}

// What --compare needs of a record beyond the facts: the adapters it passed over, and whether a
// fact could not be read.
TEST(ParseRecord, ReadsTheAdaptersPassedOverAndTheUnreadableFacts)
{
    Record r = ParseRecord(Text(Example()));
    EXPECT_TRUE(r.ListsPassedOver);
    ASSERT_EQ(r.Facts.Adapter.Listed.size(), 1u);
    EXPECT_EQ(r.Facts.Adapter.Listed[0].Name, "lo");
    EXPECT_EQ(r.Facts.Adapter.Listed[0].Verdict, AdapterVerdict::Loopback);
    EXPECT_EQ(r.Facts.Adapter.Reason(r.Facts.Adapter.Listed[0]), "loopback");
    EXPECT_FALSE(r.Facts.Adapter.Listed[0].Taken());
    EXPECT_TRUE(r.Facts.ComputerNameRead);
    EXPECT_TRUE(r.Facts.VolumeSerialRead);

    Json warned = Example();
    warned["warnings"] = Json::array({{{"code", "unreadable-volume-serial"}, {"text", "..."}},
        {{"code", "unreadable-computer-name"}, {"text", "..."}}, {{"code", "a-later-one"}}});
    r = ParseRecord(Text(warned));
    EXPECT_FALSE(r.Facts.ComputerNameRead);
    EXPECT_FALSE(r.Facts.VolumeSerialRead);

    // A record without codes (an earlier version's): a verdict is known by the words this version
    // writes for it, naming the record's adapter.
    Json reasons = Example();
    reasons["facts"]["adapters_passed_over"] = Json::array({{{"name", "eth1"}, {"reason", "physical, after eth0 on the bus"}},
        {{"name", "tap0"}, {"reason", "after eth9 by index"}}, {{"name", "wlan0"}, {"reason", "a later version's words"}}});
    r = ParseRecord(Text(reasons));
    ASSERT_EQ(r.Facts.Adapter.Listed.size(), 3u);
    EXPECT_EQ(r.Facts.Adapter.Listed[0].Verdict, AdapterVerdict::AfterOnBus);
    EXPECT_EQ(r.Facts.Adapter.Listed[1].Verdict, AdapterVerdict::Untold);
    EXPECT_EQ(r.Facts.Adapter.Listed[2].Verdict, AdapterVerdict::Untold);
    EXPECT_EQ(r.Facts.Adapter.Reason(r.Facts.Adapter.Listed[2]), "a later version's words");

    // With codes, the verdict is the code's and its words are this version's, whatever the record
    // says beside it; a code this version does not know keeps the record's words.
    Json coded = Example();
    coded["facts"]["adapters_passed_over"] = Json::array({
        {{"name", "eth1"}, {"reason", "edited words"}, {"reason_code", "after-on-bus"}},
        {{"name", "tap0"}, {"reason", "loopback"}, {"reason_code", "a-later-verdict"}},
        {{"name", "lo"}, {"reason", "loopback"}, {"reason_code", ""}}});
    r = ParseRecord(Text(coded));
    ASSERT_EQ(r.Facts.Adapter.Listed.size(), 3u);
    EXPECT_EQ(r.Facts.Adapter.Listed[0].Verdict, AdapterVerdict::AfterOnBus);
    EXPECT_EQ(r.Facts.Adapter.Reason(r.Facts.Adapter.Listed[0]), "physical, after eth0 on the bus");
    EXPECT_EQ(r.Facts.Adapter.Listed[1].Verdict, AdapterVerdict::Untold);
    EXPECT_EQ(r.Facts.Adapter.Reason(r.Facts.Adapter.Listed[1]), "loopback");
    EXPECT_EQ(r.Facts.Adapter.Listed[2].Verdict, AdapterVerdict::Untold);
    coded["facts"]["adapters_passed_over"][0]["reason_code"] = 7;
    EXPECT_THROW(ParseRecord(Text(coded)), RecordError);

    Json first = Example();
    first["facts"].erase("adapters_passed_over");
    r = ParseRecord(Text(first));
    EXPECT_FALSE(r.ListsPassedOver);
    EXPECT_TRUE(r.Facts.Adapter.Listed.empty());
}

struct Good {
    const char* name;
    std::string text;
    std::string platform;
};

void PrintTo(const Good& c, std::ostream* os) { *os << c.name; }

class UsableRecord : public testing::TestWithParam<Good> {};

TEST_P(UsableRecord, IsRead)
{
    Record r;
    ASSERT_NO_THROW(r = ParseRecord(GetParam().text));
    EXPECT_EQ(r.HWID, "DF527EE7C6EC073CECD4AE02722EF80B");
    EXPECT_EQ(r.Facts.ComputerName, "DESKTOP1");
    EXPECT_EQ(RecordPlatform(r), GetParam().platform);
}

Json Without(Json json, const std::vector<const char*>& facts, const std::vector<const char*>& top = {})
{
    for (const char* key : facts)
        json["facts"].erase(key);
    for (const char* key : top)
        json.erase(key);
    return json;
}

Json With(Json json, const char* key, Json value, bool inFacts = true)
{
    (inFacts ? json["facts"] : json)[key] = std::move(value);
    return json;
}

std::string Utf16(const std::string& ascii, bool bigEndian)
{
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : ascii)
        out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
    return out;
}

INSTANTIATE_TEST_SUITE_P(Records, UsableRecord, testing::ValuesIn(std::vector<Good>{
    {"Current", Text(Example()), "Linux"},
    // The first version knew neither the adapter's name nor its source, nor warnings.
    {"FirstVersion", Text(Without(Example(), {"adapter_name", "adapter_address_source", "adapter_reason",
                                                 "adapters_passed_over"}, {"warnings"})), "Linux"},
    {"NoVersionNoVolume", Text(Without(Example(), {"system_volume", "adapter_address_source"}, {"version"})), ""},
    {"Windows", Text(With(With(Example(), "system_volume", "C:\\"), "adapter_address_source", "system order")),
     "Windows"},
    // A later version's keys and a source this one does not know are left alone.
    {"NewerFields", Text(With(With(With(Example(), "adapter_address_source", "firmware"), "disk_model", "X"),
                             "signature", Json::array({1, 2}), false)), "Linux"},
    {"LowerCaseHex", Text(With(With(Example(), "cpuid_edx", "bfebfbff"), "hwid",
                              "df527ee7c6ec073cecd4ae02722ef80b", false)), "Linux"},
    {"ByteOrderMarkUtf8", "\xEF\xBB\xBF" + Text(Example()), "Linux"},
    // Windows PowerShell's `>` saves UTF-16 with a byte-order mark.
    {"Utf16LittleEndian", Utf16(Text(Example()), false), "Linux"},
    {"Utf16BigEndian", Utf16(Text(Example()), true), "Linux"},
}), [](const auto& info) { return info.param.name; });

struct Bad {
    const char* name;
    std::string text;
    std::string message; // how the message begins
};

void PrintTo(const Bad& c, std::ostream* os) { *os << c.name; }

class UnusableRecord : public testing::TestWithParam<Bad> {};

TEST_P(UnusableRecord, SaysWhy)
{
    try {
        ParseRecord(GetParam().text);
        FAIL() << "read as a record";
    } catch (const RecordError& e) {
        const std::string what = e.what();
        EXPECT_EQ(what.substr(0, GetParam().message.size()), GetParam().message) << what;
        for (char c : what)
            EXPECT_GE(static_cast<unsigned char>(c), 0x20) << "a control character reaches the terminal: " << what;
    }
}

INSTANTIATE_TEST_SUITE_P(Records, UnusableRecord, testing::ValuesIn(std::vector<Bad>{
    {"TooLarge", std::string(MaxRecordBytes + 1, ' '), "is larger than 1 MiB"},
    {"Empty", "", "is not JSON: line 1, column 1"},
    {"PlainHWID", "DF527EE7C6EC073CECD4AE02722EF80B\n", "is not JSON: line 1, column 1"},
    {"CutShort", Text(Example()).substr(0, 40), "is not JSON: line 3, column 15: syntax error while parsing value - invalid string: missing closing quote"},
    {"ErrorOnLineThree", "{\n  \"hwid\": 1,\n  oops\n}", "is not JSON: line 3, column 3"},
    {"InvalidUtf8", "{\"hwid\": \"\xC3\x28\"}", "is not valid UTF-8: line 1, column 11"},
    {"InvalidUtf8SecondLine", "{\n \"\xD0\xBF\xD0\xBA\xFF\"}", "is not valid UTF-8: line 2, column 5"},
    {"OddUtf16", "\xFF\xFE{", "is not valid UTF-16"},
    {"LoneSurrogate", std::string("\xFF\xFE\x00\xD8{\x00", 6), "is not valid UTF-16"},
    // Found by the fuzzer: the library throws another kind of exception for this.
    {"NumberOverflow", "[27722E722E22EF hh\"cp]", "is not JSON that can be read: number overflow parsing '27722E722'"},
    {"List", "[1, 2]", "is not a record of tarnik-hwid --json"},
    {"OtherObject", "{\"name\": \"x\"}", "is not a record of tarnik-hwid --json"},
    {"FailedRun", "{\"version\": \"1.0.0.0\", \"error\": \"No network adapter on the local computer.\\n\\u001b[2J\", \"facts\": {}}",
     "is of a run that failed: it holds an error, not a HWID: 'No network adapter on the local computer.\\n\\e[2J'"},
    {"NoHWID", Text(Without(Example(), {}, {"hwid"})), "lacks \"hwid\""},
    {"NoFacts", Text(Without(Example(), {}, {"facts"})), "lacks \"facts\""},
    {"FactsNotObject", Text(With(Example(), "facts", "x", false)), "has a \"facts\" that is a text, not an object"},
    {"HWIDNumber", Text(With(Example(), "hwid", 12, false)), "has a \"hwid\" that is a number, not a text"},
    {"HWIDShort", Text(With(Example(), "hwid", "DF527EE7", false)),
     "has a \"hwid\" that is not 32 hexadecimal digits: 'DF527EE7'"},
    {"HWIDNotHex", Text(With(Example(), "hwid", "ZF527EE7C6EC073CECD4AE02722EF80B", false)),
     "has a \"hwid\" that is not 32 hexadecimal digits"},
    {"HWIDWithEscape", Text(With(Example(), "hwid", "\x1b[31m", false)),
     "has a \"hwid\" that is not 32 hexadecimal digits: '\\e[31m'"},
    {"NoVolume", Text(Without(Example(), {"volume_serial"})), "lacks \"facts.volume_serial\""},
    {"NoName", Text(Without(Example(), {"computer_name_utf8_hex"})), "lacks \"facts.computer_name_utf8_hex\""},
    {"NameOdd", Text(With(Example(), "computer_name_utf8_hex", "444")),
     "has a \"facts.computer_name_utf8_hex\" that is not an even number of hexadecimal digits: '444'"},
    {"EaxLong", Text(With(Example(), "cpuid_eax", "000306C30")),
     "has a \"facts.cpuid_eax\" that is not 8 hexadecimal digits"},
    {"EdxNull", Text(With(Example(), "cpuid_edx", nullptr)), "has a \"facts.cpuid_edx\" that is null, not a text"},
    {"AddressTooLong", Text(With(Example(), "adapter_address", "001A2B3C4D5E6F708192")),
     "has a \"facts.adapter_address\" that is not an even number of hexadecimal digits, at most 16"},
    {"AdapterNameList", Text(With(Example(), "adapter_name", Json::array())),
     "has a \"facts.adapter_name\" that is a list, not a text"},
    {"VersionNumber", Text(With(Example(), "version", 1, false)), "has a \"version\" that is a number, not a text"},
    {"PassedOverText", Text(With(Example(), "adapters_passed_over", "lo")),
     "has a \"facts.adapters_passed_over\" that is a text, not a list"},
    {"PassedOverNumber", Text(With(Example(), "adapters_passed_over", Json::array({1}))),
     "has a \"facts.adapters_passed_over[0]\" that is a number, not an object"},
    {"PassedOverWithoutReason", Text(With(Example(), "adapters_passed_over", Json::array({{{"name", "lo"}}}))),
     "lacks \"facts.adapters_passed_over[0].reason\""},
    {"PassedOverNameNull", Text(With(Example(), "adapters_passed_over",
         Json::array({{{"name", "lo"}, {"reason", "loopback"}}, {{"name", nullptr}, {"reason", "x"}}}))),
     "has a \"facts.adapters_passed_over[1].name\" that is null, not a text"},
    {"WarningsObject", Text(With(Example(), "warnings", Json::object(), false)),
     "has a \"warnings\" that is an object, not a list"},
    {"WarningWithoutCode", Text(With(Example(), "warnings", Json::array({{{"text", "x"}}}), false)),
     "lacks \"warnings[0].code\""},
    // A long value is cut short in the message.
    {"LongValue", Text(With(Example(), "volume_serial", std::string(5000, 'x'))),
     "has a \"facts.volume_serial\" that is not 8 hexadecimal digits: 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...'"},
    // Edited: the facts no longer make the HWID it holds.
    {"Edited", Text(With(Example(), "volume_serial", "0000ABCE")), "holds a HWID that its facts do not make"},
}), [](const auto& info) { return info.param.name; });

} // namespace
