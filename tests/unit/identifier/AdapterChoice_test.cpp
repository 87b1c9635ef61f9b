#include "identifier/AdapterChoice.h"

#include "identifier/AdapterInfoWalk.h"
#include "identifier/Errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace tarnik;

namespace {

// Six zero bytes are not the same as no address at all. A physical adapter with zeros is passed
// over at first, but the fallback rule does accept them, as the eth9 case shows.
const HardwareAddress Zero = {0, 0, 0, 0, 0, 0};
const HardwareAddress NoAddress = {};
const HardwareAddress Eth0Permanent = {0x02, 0xFC, 0x00, 0x00, 0x00, 0x01};
const HardwareAddress Randomised = {0x3A, 0x11, 0x22, 0x33, 0x44, 0x55};
const HardwareAddress Ifb0Drawn = {0x76, 0xE9, 0x8D, 0x88, 0x82, 0x27};
const HardwareAddress Ifb1Drawn = {0xC6, 0xB7, 0x94, 0x5A, 0x24, 0x51};
const HardwareAddress Tap = {0x02, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
const HardwareAddress Bridge = {0x02, 0x00, 0x00, 0x00, 0x00, 0x0B};
const HardwareAddress Other = {0x00, 0x1B, 0x21, 0x0A, 0x0B, 0x0C};

// Bus order follows the device number in the path: 03 comes before 14, where the USB controller
// sits, and 14 before 1f.
constexpr char Pci03[] = "/sys/devices/pci0000:00/0000:00:03.0/virtio2";
constexpr char Pci1f[] = "/sys/devices/pci0000:00/0000:00:1f.6";
constexpr char Usb[] = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0";

InterfaceRecord Loopback()
{
    // These helpers fill the record by position: name, index, loopback, physical, device path,
    // assign type, permanent address, current address. A field added in the middle would shift the
    // values after it.
    return {"lo", 1, true, false, "/sys/devices/virtual/net/lo", 0, {}, Zero};
}

// Has no device path and no permanent address. The assign type defaults to 1, which marks an
// address drawn at random; cases with a link that has no address pass 0.
InterfaceRecord Virtual(std::string name, unsigned index, HardwareAddress current, int assignType = 1)
{
    return {name, index, false, false, {}, assignType, {}, current};
}

InterfaceRecord Physical(const char* name, unsigned index, const char* device, HardwareAddress permanent,
    HardwareAddress current)
{
    return {name, index, false, true, device, 0, permanent, current};
}

// Writes two upper-case digits a byte, high half first, so 0x1A gives "1A". An empty address gives
// an empty string, which is what the case without any address expects.
std::string Hex(const HardwareAddress& address)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char b : address)
        text += {digits[b >> 4], digits[b & 15]};
    return text;
}

// What this machine looks like: two ifb devices with addresses drawn at boot come first by index.
std::vector<InterfaceRecord> OurMachine()
{
    // The physical adapter has the highest index, so a choice by index alone would take ifb0 and
    // fail.
    return {Loopback(), Virtual("ifb0", 2, Ifb0Drawn), Virtual("ifb1", 3, Ifb1Drawn),
        Physical("eth0", 4, Pci03, Eth0Permanent, Eth0Permanent)};
}

// One machine with the adapter, address and source that the rule must give for it.
struct ChoiceCase {
    const char* name;
    std::vector<InterfaceRecord> interfaces;
    const char* adapter;      // the interface taken; empty when none has an address
    HardwareAddress address;
    AddressSource source;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class AdapterRule : public testing::TestWithParam<ChoiceCase> {};

TEST_P(AdapterRule, TakesTheAdapterTheRuleNames)
{
    const ChoiceCase& c = GetParam();
    AdapterDetails details;
    // The list is passed as a function, so that a failure to obtain it happens inside
    // ChooseAdapter; a later test relies on this.
    EXPECT_EQ(ChooseAdapter([&] { return c.interfaces; }, details), Hex(c.address));
    EXPECT_EQ(details.Name, c.adapter);
    EXPECT_EQ(details.Source, c.source);
}

// In FallbackWhenNoPhysicalAdapterHasAnAddress, can0 has no address and eth9 only zeros, so the
// physical round finds nothing. The fallback then goes by index, skips can0, and takes eth9 at 3
// before veth0 at 4. EightBytesOfALongerAddress gives 20 bytes and expects the first 8, which are
// 16 hex digits.
INSTANTIATE_TEST_SUITE_P(Cases, AdapterRule,
    testing::ValuesIn(std::vector<ChoiceCase>{
        {"PhysicalBeforeVirtualWhateverTheIndexes", OurMachine(), "eth0", Eth0Permanent, AddressSource::Permanent},
        {"BusOrderNotIndexOrder",
            {Loopback(), Physical("enp0s31f6", 2, Pci1f, Other, Other), Physical("enp0s3", 3, Pci03, Tap, Tap)},
            "enp0s3", Tap, AddressSource::Permanent},
        {"UsbAdapterAfterTheOnBoardOne",
            {Loopback(), Physical("enx001b210a0b0c", 2, Usb, Other, Other), Physical("eno1", 5, Pci03, Tap, Tap)},
            "eno1", Tap, AddressSource::Permanent},
        {"PermanentBeforeCurrent", {Loopback(), Physical("wlan0", 2, Pci1f, Other, Randomised)},
            "wlan0", Other, AddressSource::Permanent},
        {"AllZeroPermanentAddressGivesTheCurrentOne", {Loopback(), Physical("eth0", 2, Pci03, Zero, Other)},
            "eth0", Other, AddressSource::Current},
        {"UnreadablePermanentAddressGivesTheCurrentOne", {Loopback(), Physical("eth0", 2, Pci03, NoAddress, Other)},
            "eth0", Other, AddressSource::Current},
        {"PhysicalWithoutAnyAddressIsPassedOver",
            {Loopback(), Physical("can0", 2, Pci03, NoAddress, NoAddress), Physical("eth0", 3, Pci1f, Other, Other)},
            "eth0", Other, AddressSource::Permanent},
        {"OnlyVirtualFallsBackToIndexOrder",
            {Loopback(), Virtual("tun0", 2, NoAddress, 0), Virtual("tap0", 3, Tap), Virtual("br0", 4, Bridge)},
            "tap0", Tap, AddressSource::Fallback},
        {"FallbackWhenNoPhysicalAdapterHasAnAddress",
            {Loopback(), Physical("can0", 2, Pci03, NoAddress, NoAddress), Physical("eth9", 3, Pci1f, Zero, Zero),
                Virtual("veth0", 4, Bridge)},
            "eth9", Zero, AddressSource::Fallback},
        {"FallbackLowestIndexWhateverTheListOrder",
            {Virtual("tap0", 7, Tap), Loopback(), Virtual("br0", 2, Bridge)}, "br0", Bridge, AddressSource::Fallback},
        {"OnlyLinksWithoutAddress", {Loopback(), Virtual("tun0", 2, NoAddress, 0), Virtual("wg0", 3, NoAddress, 0)},
            "", NoAddress, AddressSource::None},
        {"EightBytesOfALongerAddress",
            {Loopback(), Physical("ib0", 2, Pci03, HardwareAddress(20, 0x80), HardwareAddress(20, 0x80))},
            "ib0", HardwareAddress(8, 0x80), AddressSource::Permanent},
    }),
    [](const auto& info) { return info.param.name; });

// One alteration of the machine, applied to a fresh copy of OurMachine.
struct Change {
    const char* name;
    std::function<void(std::vector<InterfaceRecord>&)> apply;
};

void PrintTo(const Change& c, std::ostream* os) { *os << c.name; }

// Returns a reference into the list, so a case can alter the interface in place. It must be used
// before the list grows again, since push_back may move the elements. A name that is not there
// throws, so a mistyped case fails instead of changing nothing.
InterfaceRecord& Named(std::vector<InterfaceRecord>& interfaces, const std::string& name)
{
    for (InterfaceRecord& i : interfaces)
        if (i.Name == name)
            return i;
    throw std::out_of_range(name);
}

class AdapterStability : public testing::TestWithParam<Change> {};

// What happens to a machine between boots or while it runs must not move its HWID.
TEST_P(AdapterStability, LeavesTheAddressAlone)
{
    std::vector<InterfaceRecord> interfaces = OurMachine();
    GetParam().apply(interfaces);
    AdapterDetails details;
    // The expected address is the constant, not one read from the altered list, so a change that
    // moved the choice can't hide.
    EXPECT_EQ(ChooseAdapter([&] { return interfaces; }, details), Hex(Eth0Permanent));
    EXPECT_EQ(details.Name, Named(interfaces, "eth0").Name);
}

INSTANTIATE_TEST_SUITE_P(Changes, AdapterStability,
    testing::ValuesIn(std::vector<Change>{
        {"VirtualAddressesDrawnAgain", [](auto& m) {
            Named(m, "ifb0").CurrentAddress = Tap;
            Named(m, "ifb1").CurrentAddress = Bridge;
        }},
        {"VirtualInterfacesRemoved", [](auto& m) { m.erase(m.begin() + 1, m.begin() + 3); }},
        {"ContainerBridgeVethAndVpnAdded", [](auto& m) {
            m.push_back(Virtual("docker0", 5, Bridge));
            m.push_back(Virtual("veth1a2b3c", 6, Randomised));
            m.push_back(Virtual("wg0", 7, NoAddress, 0));
            m.push_back(Virtual("tun0", 8, NoAddress, 0));
        }},
        {"NumberedDifferentlyAtTheNextBoot", [](auto& m) {
            // Swaps the numbering round so that eth0 comes before the ifb devices, where it came
            // after them.
            Named(m, "eth0").Index = 2;
            Named(m, "ifb0").Index = 3;
            Named(m, "ifb1").Index = 4;
        }},
        {"CurrentAddressRandomised", [](auto& m) { Named(m, "eth0").CurrentAddress = Randomised; }},
        {"SecondCardLaterOnTheBusButProbedFirst", [](auto& m) {
            // The new card has the lower index, 2 against 5, but sits at 1f on the bus, behind
            // eth0 at 03, so eth0 must still be taken.
            m.push_back(Physical("eth1", 2, Pci1f, Other, Other));
            Named(m, "eth0").Index = 5;
        }},
    }),
    [](const auto& info) { return info.param.name; });

// The adapters passed over: every one listed but the one taken.
std::vector<ListedAdapter> PassedOver(const AdapterDetails& details)
{
    std::vector<ListedAdapter> passed;
    for (const ListedAdapter& a : details.Listed)
        if (!a.Taken())
            passed.push_back(a);
    return passed;
}

TEST(AdapterDetails, SayWhyTheOthersWerePassedOver)
{
    AdapterDetails details;
    ChooseAdapter([] {
        std::vector<InterfaceRecord> m = OurMachine();
        m.push_back(Physical("eth1", 5, Pci1f, Other, Other));
        return m;
    }, details);
    ASSERT_EQ(PassedOver(details).size(), 4u);
    EXPECT_EQ(PassedOver(details)[0].Name, "eth1");
    EXPECT_EQ(details.Reason(PassedOver(details)[0]), "physical, after eth0 on the bus");
    EXPECT_EQ(PassedOver(details)[1].Name, "lo");
    EXPECT_EQ(details.Reason(PassedOver(details)[1]), "loopback");
    EXPECT_EQ(PassedOver(details)[2].Name, "ifb0");
    EXPECT_EQ(details.Reason(PassedOver(details)[2]),
        "virtual: no device on a bus behind it; its address is drawn at random when it is made");
    EXPECT_EQ(PassedOver(details)[3].Name, "ifb1");
    EXPECT_NE(details.Note.find("permanent"), std::string::npos) << details.Note;
    // The codes beside the words.
    EXPECT_EQ(PassedOver(details)[0].Verdict, AdapterVerdict::AfterOnBus);
    EXPECT_EQ(PassedOver(details)[1].Verdict, AdapterVerdict::Loopback);
    EXPECT_EQ(PassedOver(details)[2].Verdict, AdapterVerdict::VirtualRandomAddress);
    EXPECT_EQ(PassedOver(details)[3].Verdict, AdapterVerdict::VirtualRandomAddress);
}

// A host full of containers and no physical adapter: 2000 virtual interfaces, listed from the
// highest index down, and only the last by index has an address. It is found, and every other
// interface is passed over with its reason.
TEST(AdapterDetails, ManyVirtualInterfacesWithoutAPhysicalAdapter)
{
    constexpr unsigned Count = 2000;
    std::vector<InterfaceRecord> machine{Loopback()};
    for (unsigned i = Count; i > 0; --i)
        machine.push_back(Virtual("veth" + std::to_string(i), 1 + i, i == Count ? Tap : NoAddress, 0));
    AdapterDetails details;
    EXPECT_EQ(ChooseAdapter([&] { return machine; }, details), Hex(Tap));
    EXPECT_EQ(details.Name, "veth" + std::to_string(Count));
    EXPECT_EQ(details.Source, AddressSource::Fallback);
    const std::vector<ListedAdapter> passed = PassedOver(details);
    ASSERT_EQ(passed.size(), Count);
    for (unsigned i = 0; i + 1 < Count; ++i) {
        ASSERT_EQ(passed[i].Name, "veth" + std::to_string(i + 1));
        ASSERT_EQ(details.Reason(passed[i]), "no link-layer address");
    }
    EXPECT_EQ(passed.back().Name, "lo");
}

TEST(AdapterDetails, WarnWhenTheOnlyAddressWasDrawnAtRandom)
{
    InterfaceRecord usb = Physical("usb0", 2, Usb, NoAddress, Randomised);
    // Physical sets 0; with 1 the current address counts as random, and the note has to say that
    // it may change.
    usb.AddressAssignType = 1;
    AdapterDetails details;
    EXPECT_EQ(ChooseAdapter([&] { return std::vector<InterfaceRecord>{Loopback(), usb}; }, details), Hex(Randomised));
    EXPECT_EQ(details.Source, AddressSource::Current);
    EXPECT_NE(details.Note.find("may change at the next boot"), std::string::npos) << details.Note;
}

TEST(AdapterDetails, FallbackPassesOverLinksWithoutAddressAndLaterOnes)
{
    AdapterDetails details;
    ChooseAdapter([] {
        return std::vector<InterfaceRecord>{Loopback(), Virtual("tun0", 2, NoAddress, 0), Virtual("tap0", 3, Tap),
            Virtual("tap1", 4, Bridge)};
    }, details);
    // One list in the walk's order, the one taken marked among the others.
    ASSERT_EQ(details.Listed.size(), 4u);
    EXPECT_EQ(details.Listed[1].Name, "tap0");
    EXPECT_TRUE(details.Listed[1].Taken());
    EXPECT_EQ(details.Listed[1].Address, Hex(Tap));
    EXPECT_EQ(std::count_if(details.Listed.begin(), details.Listed.end(), [](const ListedAdapter& a) { return a.Taken(); }), 1);
    ASSERT_EQ(PassedOver(details).size(), 3u);
    EXPECT_EQ(details.Reason(PassedOver(details)[0]), "no link-layer address");
    EXPECT_EQ(details.Reason(PassedOver(details)[1]), "after tap0 by index");
    EXPECT_EQ(details.Reason(PassedOver(details)[2]), "loopback");
    EXPECT_EQ(PassedOver(details)[0].Verdict, AdapterVerdict::NoLinkLayerAddress);
    EXPECT_EQ(PassedOver(details)[1].Verdict, AdapterVerdict::AfterByIndex);
    EXPECT_EQ(PassedOver(details)[2].Verdict, AdapterVerdict::Loopback);
    EXPECT_EQ(details.Source, AddressSource::Fallback);
}

// The failures of the adapter walk, with what was learned about the adapters before them.
TEST(AdapterRuleFailure, NoAdapterButLoopback)
{
    // An empty list and one with loopback alone must end in the same error.
    for (const auto& interfaces : {std::vector<InterfaceRecord>{}, std::vector<InterfaceRecord>{Loopback()}}) {
        AdapterDetails details;
        try {
            ChooseAdapter([&] { return interfaces; }, details);
            ADD_FAILURE() << "no failure";
        } catch (const EOSError& e) {
            // Finding no adapter is not an error of the operating system, so an EOSError with its
            // code would be the wrong kind here.
            ADD_FAILURE() << e.what();
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), NoAdapterMessage);
        }
        EXPECT_EQ(details.Name, "");
        // Loopback is still listed when the choice fails, so a failure report can show what was
        // seen: no entries for the first list, one for the second.
        EXPECT_EQ(PassedOver(details).size(), interfaces.size());
    }
}

TEST(AdapterRuleFailure, ListThatCannotBeHadIsTheOperatingSystemError)
{
    AdapterDetails details;
    try {
        // The return type is spelled out because the body only raises and returns nothing from
        // which it could be deduced.
        ChooseAdapter([]() -> std::vector<InterfaceRecord> { RaiseLastOSError(24); }, details);
        ADD_FAILURE() << "no failure";
    } catch (const EOSError& e) {
        EXPECT_EQ(e.ErrorCode, 24u);
        // The system's last error must still be 24 after the exception has been caught, not just
        // the code that the exception carries.
        EXPECT_EQ(GetLastOSError(), 24u);
    }
}

} // namespace
