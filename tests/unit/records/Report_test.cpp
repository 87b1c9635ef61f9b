#include "records/Report.h"

#include "generated/version.h"
#include "identifier/Errors.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tarnik;

namespace {

// A machine with every fact.
MachineFacts Facts(const std::string& name = "host")
{
    MachineFacts f;
    f.ComputerName = name;
    f.CPUID = {0x00B00F21, 0, 0, 0x178BFBFF};
    f.AdapterAddress = "525400123456";
    f.Adapter.Name = "eth0";
    f.Adapter.Note = "first physical adapter on the bus";
    f.Adapter.Listed = {{"lo", "", AdapterVerdict::Loopback}, {"veth0", "", AdapterVerdict::Untold, "virtual"}};
    f.VolumeSerial = "1A2B3C4D";
    f.SystemVolume = "/";
    return f;
}

// A gathering stopped after `gathered` of the queries.
Gathering Progress(int gathered)
{
    Gathering progress;
    for (std::size_t query = 0; query < progress.Answered.size(); ++query)
        progress.Answered[query] = static_cast<int>(query) < gathered;
    progress.AdapterListAsked = gathered >= 2;
    return progress;
}

const std::string Heading = "Facts about this machine\n";
const std::string NameRow = "Computer name   host                              4 bytes in UTF-8: 686F7374\n";
const std::string ProcessorRow = "Processor       EAX 00B00F21  EDX 178BFBFF        identification leaf 1\n";
const std::string AdapterRow =
    "Network adapter 525400123456                      eth0: first physical adapter on the bus\n";
const std::string PassedOverRows = "Passed over     lo                                loopback\n"
                                   "                veth0                             virtual\n";
std::string VolumeRow() { return "Volume serial   1A2B3C4D                          volume /\n"; }

struct Rows {
    const char* name;
    int gathered;
    std::string rows;
};

void PrintTo(const Rows& c, std::ostream* os) { *os << c.name; }

class Explained : public testing::TestWithParam<Rows> {};

TEST_P(Explained, ShowsTheFactsGatheredAndNoOthers)
{
    const std::string expected = Heading + GetParam().rows + (GetParam().gathered == 4 ? VolumeRow() : "");
    EXPECT_EQ(ExplainFacts(Facts(), Progress(GetParam().gathered)), expected);
}

INSTANTIATE_TEST_SUITE_P(Queries, Explained, testing::ValuesIn(std::vector<Rows>{
    {"NoneYet", 0, ""},
    {"Name", 1, NameRow},
    // The adapters passed over are known while the adapter query runs, before it may fail.
    {"Processor", 2, NameRow + ProcessorRow + PassedOverRows},
    {"Adapter", 3, NameRow + ProcessorRow + AdapterRow + PassedOverRows},
    {"All", 4, NameRow + ProcessorRow + AdapterRow + PassedOverRows},
}), [](const testing::TestParamInfo<Rows>& info) { return std::string(info.param.name); });

// A Linux host name can hold any bytes: escaped in the row, exact in the hex.
TEST(ExplainFailure, EscapesAnInvalidUtf8HostName)
{
    const std::string name("h\xFF\x1B[31m\xC2\x85", 9);
    EXPECT_EQ(ExplainFailure(Facts(name), Progress(2), "No network adapter on the local computer."),
        Heading + "Computer name   h\\xFF\\e[31m\\u0085                 9 bytes in UTF-8: 68FF1B5B33316DC285\n"
            + ProcessorRow + PassedOverRows
            + "\nThe HWID cannot be computed: No network adapter on the local computer.\n");
}

TEST(ExplainFailure, KeepsTheMessagesLines)
{
    EXPECT_EQ(ExplainFailure(Facts(), Progress(0), "System Error.  Code: 5.\r\nAccess is denied"),
        Heading + "\nThe HWID cannot be computed: System Error.  Code: 5.\r\nAccess is denied\n");
}

// The one list, as the Windows walk makes it: the rows passed over are those before the one
// taken, without an address, and those after it; the one taken is not among them.
TEST(Explained, ShowsTheAdaptersTheWindowsWalkPassedOver)
{
    MachineFacts f = Facts();
    f.Adapter.Listed = {{"WAN Miniport (IP)", "", AdapterVerdict::NoHardwareAddress}, {"eth0", "525400123456", AdapterVerdict::Taken},
        {"Hyper-V Virtual Ethernet", "00155D000001", AdapterVerdict::AfterInSystemList}};
    EXPECT_EQ(ExplainFacts(f, Gathering::Complete()), Heading + NameRow + ProcessorRow + AdapterRow
            + "Passed over     WAN Miniport (IP)                 no hardware address\n"
              "                Hyper-V Virtual Ethernet          after eth0 in the system's list\n"
            + VolumeRow());
    const auto json = nlohmann::ordered_json::parse(WriteRecord(f, ComposeHWID(f), {}));
    EXPECT_EQ(json["facts"]["adapters_passed_over"], nlohmann::ordered_json::parse(R"json([
        {"name": "WAN Miniport (IP)", "reason": "no hardware address", "reason_code": "no-hardware-address"},
        {"name": "Hyper-V Virtual Ethernet", "reason": "after eth0 in the system's list",
         "reason_code": "after-in-system-list"}])json"));
}

TEST(JsonFailure, CarriesTheErrorItsCodeAndTheFactsBeforeIt)
{
    const std::string name("h\xFF", 2);
    const EOSError error(5, OSErrorMessage(5));
    const auto json = nlohmann::ordered_json::parse(WriteFailedRecord(Facts(name), Progress(2), error));
    std::vector<std::string> keys;
    for (const auto& item : json.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"version", "error", "os_error_code", "facts"}));
    // The lines of the error as JSON ends them, whatever the platform.
    EXPECT_EQ(json["error"], "System Error.  Code: 5.\n" + SysErrorMessage(5));
    EXPECT_EQ(json["os_error_code"], 5);
    EXPECT_EQ(json["facts"], nlohmann::ordered_json::parse(R"({
        "computer_name": "h\ufffd",
        "computer_name_utf8_hex": "68FF",
        "cpuid_eax": "00B00F21",
        "cpuid_edx": "178BFBFF",
        "adapters_passed_over": [{"name": "lo", "reason": "loopback", "reason_code": "loopback"}, {"name": "veth0", "reason": "virtual"}]
    })"));
}

TEST(JsonFailure, WithoutAnOsErrorHasNoCode)
{
    const auto json = nlohmann::ordered_json::parse(WriteFailedRecord(Facts(), Progress(0), Exception("No network adapter")));
    EXPECT_EQ(json.dump(), R"({"version":")" TARNIK_VERSION_TEXT R"(","error":"No network adapter","facts":{}})");
}

} // namespace
