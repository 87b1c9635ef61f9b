#include "records/Changes.h"
#include "tests/support/SampleFacts.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace tarnik;

namespace {

// The worked example's machine, with eth0 as the one taken and lo passed over.
MachineFacts Machine()
{
    MachineFacts f = SampleFacts();
    f.Adapter.Listed = {{"eth0", "001A2B3C4D5E", AdapterVerdict::Taken}, {"lo", "000000000000", AdapterVerdict::Loopback}};
    return f;
}

Record RecordOf(const MachineFacts& facts, const std::string& volume = "/")
{
    Record r;
    r.Version = "1.0.0.0";
    r.Facts = facts;
    r.HWID = ComposeHWID(facts).HWID;
    r.Facts.SystemVolume = volume;
    return r;
}

struct Expected {
    Fact fact;
    bool moves;
    std::string cause;      // its code
    std::string causeWords; // found in its text
};

// The changed facts of `result` are `changes`, in order, with their causes; an unchanged fact
// has no cause and moves nothing; the note holds `note` (none when it is empty).
void ExpectChanges(const Comparison& result, const std::vector<Expected>& changes, const std::string& note)
{
    ASSERT_EQ(result.Facts.size(), 4u);
    std::vector<Expected> got;
    for (const FactChange& change : result.Facts) {
        if (!change.Changed) {
            EXPECT_FALSE(change.MovesHWID);
            EXPECT_EQ(change.CauseCode, "");
            continue;
        }
        got.push_back({change.Of, change.MovesHWID, change.CauseCode, change.Cause});
    }
    ASSERT_EQ(got.size(), changes.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].fact, changes[i].fact) << i;
        EXPECT_EQ(got[i].moves, changes[i].moves) << i;
        EXPECT_EQ(got[i].cause, changes[i].cause) << i;
        EXPECT_NE(got[i].causeWords.find(changes[i].causeWords), std::string::npos) << got[i].causeWords;
    }
    if (note.empty())
        EXPECT_EQ(result.Note, "");
    else
        EXPECT_NE(result.Note.find(note), std::string::npos) << result.Note;
}

struct ChangeCase {
    const char* name;
    std::function<void(Record& then, MachineFacts& now)> edit;
    bool sameHWID;
    std::vector<Expected> changes; // every changed fact, in the table's order
    std::string note = {};         // found in the note
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class Compared : public testing::TestWithParam<ChangeCase> {};

TEST_P(Compared, NamesEachChangeAndItsCause)
{
    const ChangeCase& c = GetParam();
    MachineFacts now = Machine();
    Record then = RecordOf(Machine());
    c.edit(then, now);
    then.HWID = ComposeHWID(then.Facts).HWID;

    const Comparison result = Compare(then, now, "Linux");
    EXPECT_EQ(result.SameHWID, c.sameHWID);
    EXPECT_EQ(result.RecordHWID, then.HWID);
    EXPECT_EQ(result.HWID, ComposeHWID(now).HWID);
    ExpectChanges(result, c.changes, c.note);
}

const auto Nothing = [](Record&, MachineFacts&) {};

INSTANTIATE_TEST_SUITE_P(Causes, Compared, testing::ValuesIn(std::vector<ChangeCase>{
    {"Unchanged", Nothing, true, {}},
    // Bytes three to six count: DE[SKTO]P1.
    {"RenameInsideTheSlice", [](Record&, MachineFacts& now) { now.ComputerName = "DEXKTOP1"; }, false,
     {{Fact::ComputerName, true, "renamed", "renamed"}}},
    {"RenameOutsideTheSlice", [](Record&, MachineFacts& now) { now.ComputerName = "DESKTOP2-LONGER"; }, true,
     {{Fact::ComputerName, false, "renamed", "renamed"}}},
    {"NameCannotBeRead", [](Record&, MachineFacts& now) { now.ComputerName.clear(); now.ComputerNameRead = false; },
     false, {{Fact::ComputerName, true, "name-unreadable", "could not be read"}}},
    {"AnotherProcessor", [](Record&, MachineFacts& now) { now.CPUID[0] = 0x000906EA; }, false,
     {{Fact::Processor, true, "other-processor", "another host"}}},
    // EAX's top twelve bits are not in the slice.
    {"ProcessorOutsideTheSlice", [](Record&, MachineFacts& now) { now.CPUID[0] = 0x100306C3; }, true,
     {{Fact::Processor, false, "other-processor", "processor"}}},
    {"Reformatted", [](Record&, MachineFacts& now) { now.VolumeSerial = "5E2F11A0"; }, false,
     {{Fact::VolumeSerial, true, "volume-replaced", "formatted or replaced"}}},
    {"VolumeOutsideTheSlice", [](Record&, MachineFacts& now) { now.VolumeSerial = "FF00ABCD"; }, true,
     {{Fact::VolumeSerial, false, "volume-replaced", "formatted"}}},
    {"VolumeCannotBeRead", [](Record&, MachineFacts& now) { now.VolumeSerial = "00000000"; now.VolumeSerialRead = false; },
     false, {{Fact::VolumeSerial, true, "volume-unreadable", "could not be read"}}},
    // Undocked: the USB adapter that was taken is not there any more.
    {"AdapterGone", [](Record& then, MachineFacts&) {
         then.Facts.Adapter.Name = "enx00e04c680001";
         then.Facts.AdapterAddress = "00E04C680001";
     }, false, {{Fact::AdapterAddress, true, "adapter-gone", "enx00e04c680001 is gone: removed, undocked, or renamed"}}},
    {"AdapterNowPassedOver", [](Record&, MachineFacts& now) {
         now.AdapterAddress = "02AABBCCDDEE";
         now.Adapter.Name = "tap0";
         now.Adapter.Listed = {{"eth0", "", AdapterVerdict::PhysicalWithoutAddress},
             {"tap0", "02AABBCCDDEE", AdapterVerdict::Taken}};
     }, false, {{Fact::AdapterAddress, true, "adapter-passed-over",
                 "eth0 is still there but is now passed over: physical, but it has no hardware address."}}},
    // The Windows walk lists the adapters before the one it takes: the recorded one is there, without an address.
    {"WindowsAdapterNowWithoutAddress", [](Record&, MachineFacts& now) {
         now.AdapterAddress = "3C7C3F000001";
         now.Adapter.Name = "Wi-Fi";
         now.Adapter.Listed = {{"eth0", "", AdapterVerdict::NoHardwareAddress}, {"Wi-Fi", "3C7C3F000001", AdapterVerdict::Taken}};
     }, false, {{Fact::AdapterAddress, true, "adapter-passed-over",
                 "eth0 is still there but is now passed over: no hardware address."}}},
    {"AdapterReaddressed", [](Record&, MachineFacts& now) {
         now.AdapterAddress = "001A2B3C4D5F";
         now.Adapter.Listed[0].Address = "001A2B3C4D5F";
     }, false, {{Fact::AdapterAddress, true, "adapter-readdressed", "The same adapter eth0 now has another address"}}},
    // Only the first byte is not in the slice.
    {"AdapterReaddressedOutsideTheSlice", [](Record&, MachineFacts& now) {
         now.AdapterAddress = "021A2B3C4D5E";
         now.Adapter.Listed[0].Address = "021A2B3C4D5E";
     }, true, {{Fact::AdapterAddress, false, "adapter-readdressed", "another address"}}},
    {"AnotherAdapterComesFirst", [](Record&, MachineFacts& now) {
         now.AdapterAddress = "0050B6123456";
         now.Adapter.Name = "eno1";
         now.Adapter.Listed = {{"eno1", "0050B6123456", AdapterVerdict::Taken},
             {"eth0", "001A2B3C4D5E", AdapterVerdict::AfterOnBus}};
     }, false, {{Fact::AdapterAddress, true, "adapter-overtaken",
                 "eno1 is taken before eth0, which still has the recorded address"}}},
    {"FirstAdapterWithAnAddress", [](Record& then, MachineFacts&) {
         then.Facts.AdapterAddress.clear();
         then.Facts.Adapter.Name.clear();
     }, false, {{Fact::AdapterAddress, true, "adapter-new", "now eth0 has one"}}},
    // The first version did not name the adapter: it is looked up by its address.
    {"RecordWithoutAdapterNameGone", [](Record& then, MachineFacts& now) {
         then.Facts.Adapter = AdapterDetails{};
         now.AdapterAddress = "001A2B3C4D5F";
         now.Adapter.Listed[0].Address = "001A2B3C4D5F";
     }, false, {{Fact::AdapterAddress, true, "adapter-gone", "or its address changed"}}},
    {"RecordWithoutAdapterNamePassedOver", [](Record& then, MachineFacts& now) {
         then.Facts.Adapter = AdapterDetails{};
         now.AdapterAddress = "0050B6123456";
         now.Adapter.Name = "eno1";
         now.Adapter.Listed = {{"eno1", "0050B6123456", AdapterVerdict::Taken},
             {"veth0", "001A2B3C4D5E", AdapterVerdict::Virtual}};
     }, false, {{Fact::AdapterAddress, true, "adapter-passed-over", "veth0 is still there but is now passed over"}}},
    // Windows names the adapter by its description and reads another volume serial.
    {"WindowsRecordOnLinux", [](Record& then, MachineFacts&) {
         then.Facts.SystemVolume = "C:\\";
         then.Facts.Adapter.Name = "Intel(R) Ethernet Connection I219-V";
         then.Facts.Adapter.Source = AddressSource::SystemOrder;
         then.Facts.ComputerName = "WIN-7Q2KD1";
         then.Facts.VolumeSerial = "9C3A51E2";
     }, false, {{Fact::ComputerName, true, "renamed", "renamed"},
                {Fact::VolumeSerial, true, "volume-replaced", "formatted"}},
     "made by the Windows build"},
    {"EverythingAtOnce", [](Record&, MachineFacts& now) {
         now.ComputerName = "LAPTOP-9";
         now.CPUID[3] = 0x178BFBFF;
         now.VolumeSerial = "12345678";
         now.AdapterAddress = "3C7C3F000001";
         now.Adapter.Name = "wlan0";
         now.Adapter.Listed = {{"wlan0", "3C7C3F000001", AdapterVerdict::Taken}};
     }, false, {{Fact::ComputerName, true, "renamed", "renamed"},
                {Fact::Processor, true, "other-processor", "processor"},
                {Fact::AdapterAddress, true, "adapter-gone", "eth0 is gone"},
                {Fact::VolumeSerial, true, "volume-replaced", "formatted"}}},
}), [](const auto& info) { return info.param.name; });

// What the comparison reports as "from" and "to" is each fact as the HWID reads it.
TEST(Compare, ValuesAreTheFactsAsTheHWIDReadsThem)
{
    MachineFacts now = Machine();
    now.ComputerName = "\xFF\xFE-name";
    const Comparison c = Compare(RecordOf(Machine()), now, "Windows");
    EXPECT_EQ(c.Facts[0].From, "DESKTOP1");
    EXPECT_EQ(c.Facts[0].To, "\xFF\xFE-name");
    EXPECT_EQ(c.Facts[1].From, "000306C3BFEBFBFF");
    EXPECT_EQ(c.Facts[2].FromAdapter, "eth0");
    EXPECT_NE(c.Note.find("made by the Linux build"), std::string::npos) << c.Note;
}

} // namespace

namespace {

// Two records of the worked example's machine as --json writes them on Linux: eth0 taken, wlan0
// after it on the bus, lo passed over. Each case edits the old one, the new one, or both.
Record LinuxRecord()
{
    Record r = RecordOf(SampleFacts());
    r.Facts.Adapter.Listed = {{"wlan0", "", AdapterVerdict::AfterOnBus}, {"lo", "", AdapterVerdict::Loopback}};
    r.ListsPassedOver = true;
    return r;
}

// The same machine's record from the Windows build: the adapter by its description, no list.
void MakeWindows(Record& r, const std::string& adapter = "Intel(R) Ethernet Connection I219-V")
{
    r.Facts.SystemVolume = "C:\\";
    r.Facts.Adapter.Name = adapter;
    r.Facts.Adapter.Source = AddressSource::SystemOrder;
    r.Facts.Adapter.Listed.clear();
}

struct PairCase {
    const char* name;
    std::function<void(Record& old, Record& now)> edit;
    int exit; // the console tool's: 0 the same HWID, 3 another
    std::vector<Expected> changes;
    std::string note = {};
};

void PrintTo(const PairCase& c, std::ostream* os) { *os << c.name; }

class ComparedRecords : public testing::TestWithParam<PairCase> {};

TEST_P(ComparedRecords, NameEachChangeAndWhatTheRecordsTellOfItsCause)
{
    const PairCase& c = GetParam();
    Record old = LinuxRecord(), now = LinuxRecord();
    c.edit(old, now);
    old.HWID = ComposeHWID(old.Facts).HWID;
    now.HWID = ComposeHWID(now.Facts).HWID;

    const Comparison result = Compare(old, now);
    EXPECT_EQ(result.SameHWID, c.exit == 0);
    EXPECT_EQ(result.RecordHWID, old.HWID);
    EXPECT_EQ(result.HWID, now.HWID);
    ExpectChanges(result, c.changes, c.note);
}

const auto Same = [](Record&, Record&) {};
constexpr char Untold[] = "cannot be told from the records";

INSTANTIATE_TEST_SUITE_P(Pairs, ComparedRecords, testing::ValuesIn(std::vector<PairCase>{
    {"EverythingTheSame", Same, 0, {}},
    {"Renamed", [](Record&, Record& now) { now.Facts.ComputerName = "LAPTOP77"; }, 3,
     {{Fact::ComputerName, true, "renamed", "The computer was renamed."}}},
    // Bytes three to six count: DE[SKTO]P1.
    {"RenamedOutsideTheSlice", [](Record&, Record& now) { now.Facts.ComputerName = "DESKTOP2-LONGER"; }, 0,
     {{Fact::ComputerName, false, "renamed", "renamed"}}},
    {"RenamedInsideTheSlice", [](Record&, Record& now) { now.Facts.ComputerName = "DEXKTOP1"; }, 3,
     {{Fact::ComputerName, true, "renamed", "renamed"}}},
    // The new record warns that the name could not be read.
    {"NameUnreadableInTheNewRecord", [](Record&, Record& now) {
         now.Facts.ComputerName.clear();
         now.Facts.ComputerNameRead = false;
     }, 3, {{Fact::ComputerName, true, "name-unreadable", "could not be read when the new record was made"}}},
    {"NewAdapterAddress", [](Record&, Record& now) { now.Facts.AdapterAddress = "001A2B3C4D5F"; }, 3,
     {{Fact::AdapterAddress, true, "adapter-readdressed", "The same adapter eth0 now has another address"}}},
    // Undocked: the dock's USB adapter was taken; the new record names every adapter, and not it.
    {"AdapterGone", [](Record& old, Record&) {
         old.Facts.Adapter.Name = "enx00e04c680001";
         old.Facts.AdapterAddress = "00E04C680001";
         old.Facts.Adapter.Listed.insert(old.Facts.Adapter.Listed.begin(), {"eth0", "", AdapterVerdict::AfterOnBus});
     }, 3, {{Fact::AdapterAddress, true, "adapter-gone", "The recorded adapter enx00e04c680001 is gone: removed, undocked, or renamed."}}},
    // Docked: the new record passes eth0 over for the dock's adapter, which comes first on the bus.
    {"AnotherAdapterFirst", [](Record&, Record& now) {
         now.Facts.Adapter.Name = "enx00e04c680001";
         now.Facts.AdapterAddress = "00E04C680001";
         now.Facts.Adapter.Listed = {{"eth0", "", AdapterVerdict::AfterOnBus}, {"lo", "", AdapterVerdict::Loopback}};
     }, 3, {{Fact::AdapterAddress, true, "adapter-overtaken",
             "enx00e04c680001 is taken before eth0; whether eth0 still has the recorded address cannot be told from the records."}}},
    {"AdapterPassedOver", [](Record&, Record& now) {
         now.Facts.Adapter.Name = "wlan0";
         now.Facts.AdapterAddress = "3C7C3F000001";
         now.Facts.Adapter.Listed = {{"eth0", "", AdapterVerdict::PhysicalWithoutAddress}, {"lo", "", AdapterVerdict::Loopback}};
     }, 3, {{Fact::AdapterAddress, true, "adapter-passed-over",
             "eth0 is still there but is now passed over: physical, but it has no hardware address."}}},
    // A record of the first version names no adapter passed over: gone or passed over, the records cannot tell.
    {"NewRecordListsNoAdapters", [](Record&, Record& now) {
         now.Facts.Adapter.Name = "wlan0";
         now.Facts.AdapterAddress = "3C7C3F000001";
         now.Facts.Adapter.Listed.clear();
         now.ListsPassedOver = false;
     }, 3, {{Fact::AdapterAddress, true, "adapter-untold", Untold}}},
    // Nor does the old record of the first version name its adapter.
    {"OldRecordNamesNoAdapter", [](Record& old, Record& now) {
         old.Facts.Adapter = AdapterDetails{};
         now.Facts.AdapterAddress = "001A2B3C4D5F";
     }, 3, {{Fact::AdapterAddress, true, "adapter-untold", "the old record does not name its adapter"}}},
    {"FirstAdapterWithAnAddress", [](Record& old, Record&) {
         old.Facts.AdapterAddress.clear();
         old.Facts.Adapter.Name.clear();
     }, 3, {{Fact::AdapterAddress, true, "adapter-new", "in the new one eth0 has one"}}},
    {"Reformatted", [](Record&, Record& now) { now.Facts.VolumeSerial = "5E2F11A0"; }, 3,
     {{Fact::VolumeSerial, true, "volume-replaced", "formatted or replaced"}}},
    {"VolumeUnreadableInTheNewRecord", [](Record&, Record& now) {
         now.Facts.VolumeSerial = "00000000";
         now.Facts.VolumeSerialRead = false;
     }, 3, {{Fact::VolumeSerial, true, "volume-unreadable", "could not be read when the new record was made"}}},
    {"AnotherProcessor", [](Record&, Record& now) { now.Facts.CPUID[0] = 0x000906EA; }, 3,
     {{Fact::Processor, true, "other-processor", "another host"}}},
    // The same machine from the Windows build, then from the Linux one: another adapter name and
    // another way to read the volume serial.
    {"WindowsThenLinux", [](Record& old, Record&) {
         MakeWindows(old);
         old.Facts.VolumeSerial = "9C3A51E2";
     }, 3, {{Fact::VolumeSerial, true, "volume-replaced", "formatted"}},
     "The old record was made by the Windows build and the new one by the Linux build"},
    // A Windows record names only the adapter it takes.
    {"LinuxThenWindowsAnotherAdapter", [](Record&, Record& now) {
         MakeWindows(now, "Realtek USB GbE Family Controller");
         now.Facts.AdapterAddress = "00E04C680001";
     }, 3, {{Fact::AdapterAddress, true, "adapter-untold",
             "The new record takes Realtek USB GbE Family Controller instead of eth0, and it does not name the adapters it passed over"}},
     "the new one by the Windows build"},
    {"BothWindowsSameAdapter", [](Record& old, Record& now) {
         MakeWindows(old);
         MakeWindows(now);
         now.Facts.AdapterAddress = "001A2B3C4D5F";
     }, 3, {{Fact::AdapterAddress, true, "adapter-readdressed", "The same adapter Intel(R) Ethernet Connection I219-V"}}},
}), [](const auto& info) { return info.param.name; });

// Where two records can tell the cause, --compare tells the one --against tells on the machine
// the new record was made on.
TEST(CompareRecords, TellsWhatAgainstTellsWhereTheRecordsCan)
{
    Record old = LinuxRecord();
    old.Facts.Adapter.Name = "enx00e04c680001";
    old.Facts.AdapterAddress = "00E04C680001";
    old.HWID = ComposeHWID(old.Facts).HWID;
    MachineFacts machine = SampleFacts();
    machine.ComputerName = "LAPTOP77";
    machine.Adapter.Listed = {{"eth0", "001A2B3C4D5E", AdapterVerdict::Taken}, {"wlan0", "3C7C3F000001", AdapterVerdict::AfterOnBus},
        {"lo", "000000000000", AdapterVerdict::Loopback}};
    // Its record lists those passed over, without their addresses.
    Record now = RecordOf(machine);
    now.Facts.Adapter.Listed = {{"wlan0", "", AdapterVerdict::AfterOnBus}, {"lo", "", AdapterVerdict::Loopback}};
    now.ListsPassedOver = true;

    const Comparison onTheMachine = Compare(old, machine, "Linux"), fromRecords = Compare(old, now);
    EXPECT_EQ(fromRecords.HWID, onTheMachine.HWID);
    EXPECT_EQ(fromRecords.SameHWID, onTheMachine.SameHWID);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(fromRecords.Facts[i].Changed, onTheMachine.Facts[i].Changed) << i;
        EXPECT_EQ(fromRecords.Facts[i].From, onTheMachine.Facts[i].From) << i;
        EXPECT_EQ(fromRecords.Facts[i].To, onTheMachine.Facts[i].To) << i;
        EXPECT_EQ(fromRecords.Facts[i].MovesHWID, onTheMachine.Facts[i].MovesHWID) << i;
        EXPECT_EQ(fromRecords.Facts[i].CauseCode, onTheMachine.Facts[i].CauseCode) << i;
        EXPECT_EQ(fromRecords.Facts[i].Cause, onTheMachine.Facts[i].Cause) << i;
    }
    EXPECT_EQ(fromRecords.Facts[2].CauseCode, "adapter-gone");
}

} // namespace
