// What --json writes is what --against reads: the record a user keeps is this build's own output,
// so a key renamed on one side only must fail here, on every platform's build.
#include "generated/version.h"
#include "identifier/Errors.h"
#include "identifier/MachineFacts.h"
#include "records/Record.h"
#include "records/Report.h"
#include "tests/support/SampleFacts.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace tarnik;

namespace {

struct Machine {
    const char* Case;
    MachineFacts Facts;
};

MachineFacts With(void (*change)(MachineFacts&))
{
    MachineFacts f = SampleFacts();
    f.SystemVolume = "/";
    change(f);
    return f;
}

const Machine Machines[] = {
    {"sample", With([](MachineFacts&) {})},
    {"Windows volume and adapter", With([](MachineFacts& f) { f.SystemVolume = "C:\\"; f.Adapter.Name = "Intel(R) Ethernet"; f.Adapter.Source = AddressSource::SystemOrder; })},
    {"non-ASCII and invalid UTF-8 name", With([](MachineFacts& f) { f.ComputerName = "\xD0\x9F\xD0\x9A-\xFF\"\\"; })},
    {"name unreadable", With([](MachineFacts& f) { f.ComputerName.clear(); f.ComputerNameRead = false; })},
    {"current address", With([](MachineFacts& f) { f.Adapter.Source = AddressSource::Current; })},
    {"fallback adapter", With([](MachineFacts& f) { f.Adapter.Name = "tap0"; f.Adapter.Source = AddressSource::Fallback; })},
    {"system order, no name", With([](MachineFacts& f) { f.Adapter.Name.clear(); f.Adapter.Source = AddressSource::SystemOrder; })},
    {"no adapter address", With([](MachineFacts& f) { f.AdapterAddress.clear(); f.Adapter = {}; })},
    {"volume unreadable", With([](MachineFacts& f) { f.VolumeSerial = "00000000"; f.VolumeSerialRead = false; })},
    {"Linux adapters listed", With([](MachineFacts& f) {
         f.Adapter.Listed = {{"eth0", "001A2B3C4D5E", AdapterVerdict::Taken}, {"wlan0", "3C7C3F000001", AdapterVerdict::AfterOnBus},
             {"lo", "000000000000", AdapterVerdict::Loopback}};
     })},
    {"Windows adapters listed", With([](MachineFacts& f) {
         f.SystemVolume = "C:\\";
         f.Adapter.Name = "Intel(R) Ethernet";
         f.Adapter.Source = AddressSource::SystemOrder;
         f.Adapter.Listed = {{"WAN Miniport (IP)", "", AdapterVerdict::NoHardwareAddress},
             {"Intel(R) Ethernet", "001A2B3C4D5E", AdapterVerdict::Taken},
             {"Hyper-V Virtual Ethernet Adapter", "00155D000001", AdapterVerdict::AfterInSystemList}};
     })},
};

// The adapters passed over as a record holds them: name and reason.
std::vector<std::pair<std::string, std::string>> PassedOver(const MachineFacts& f)
{
    std::vector<std::pair<std::string, std::string>> passed;
    for (const ListedAdapter& a : f.Adapter.Listed)
        if (!a.Taken())
            passed.emplace_back(a.Name, f.Adapter.Reason(a));
    return passed;
}

TEST(RecordRoundTrip, ReadsBackEveryFactJsonWrites)
{
    for (const Machine& m : Machines) {
        SCOPED_TRACE(m.Case);
        const HWIDComposition c = ComposeHWID(m.Facts);
        const Record r = ParseRecord(WriteRecord(m.Facts, c, {}));
        EXPECT_EQ(r.Version, TARNIK_VERSION_TEXT);
        EXPECT_EQ(r.HWID, c.HWID);
        EXPECT_EQ(r.Facts.ComputerName, m.Facts.ComputerName);
        EXPECT_EQ(r.Facts.CPUID[0], m.Facts.CPUID[0]);
        EXPECT_EQ(r.Facts.CPUID[3], m.Facts.CPUID[3]);
        EXPECT_EQ(r.Facts.AdapterAddress, m.Facts.AdapterAddress);
        EXPECT_EQ(r.Facts.Adapter.Name, m.Facts.Adapter.Name);
        EXPECT_EQ(r.Facts.Adapter.Source, m.Facts.Adapter.Source);
        EXPECT_EQ(r.Facts.VolumeSerial, m.Facts.VolumeSerial);
        EXPECT_EQ(r.Facts.SystemVolume, m.Facts.SystemVolume);
        EXPECT_TRUE(r.ListsPassedOver);
        EXPECT_EQ(PassedOver(r.Facts), PassedOver(m.Facts));
        EXPECT_EQ(RecordPlatform(r), m.Facts.SystemVolume == "/" ? "Linux" : "Windows");
        // The facts read back make the same HWID.
        EXPECT_EQ(ComposeHWID(r.Facts).HWID, c.HWID);
    }
}

TEST(RecordRoundTrip, AFailedRunsObjectIsRefusedAsOne)
{
    MachineFacts f = SampleFacts();
    const Gathering progress{{true, true, false, false}, true};
    f.AdapterAddress.clear();
    try {
        ParseRecord(WriteFailedRecord(f, progress, Exception("No network adapter on the local computer.")));
        FAIL() << "a failed run's object was read as a record";
    } catch (const RecordError& e) {
        EXPECT_NE(std::string(e.what()).find("failed"), std::string::npos) << e.what();
    }
}

} // namespace
