#include "records/Warnings.h"
#include "tests/support/SampleFacts.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace tarnik;

namespace {

// An ordinary desktop: a PCI Ethernet adapter with its permanent, universally administered address.
MachineFacts Ordinary()
{
    MachineFacts f = SampleFacts();
    f.CPUID[2] = 0x7FFAFBFF;
    f.Adapter.Name = "eno1";
    f.Adapter.DevicePath = "/sys/devices/pci0000:00/0000:00:1f.6";
    return f;
}

struct WarningCase {
    const char* name;
    std::function<void(MachineFacts&)> edit;
    std::string container;
    std::vector<std::string> codes;
    std::string words = {}; // found in the texts
};

void PrintTo(const WarningCase& c, std::ostream* os) { *os << c.name; }

class Warned : public testing::TestWithParam<WarningCase> {};

TEST_P(Warned, ForWhatMayChangeTheHWID)
{
    MachineFacts facts = Ordinary();
    GetParam().edit(facts);
    const std::vector<Warning> warnings = WarningsFor(facts, GetParam().container);
    std::vector<std::string> codes;
    std::string texts;
    for (const Warning& w : warnings) {
        codes.push_back(w.Code);
        texts += w.Text + "\n";
    }
    EXPECT_EQ(codes, GetParam().codes) << texts;
    EXPECT_NE(texts.find(GetParam().words), std::string::npos) << texts;
}

const auto Nothing = [](MachineFacts&) {};
const std::string QemuAddress = "525400123456";

INSTANTIATE_TEST_SUITE_P(Machines, Warned, testing::ValuesIn(std::vector<WarningCase>{
    {"OrdinaryMachine", Nothing, "", {}},
    {"UsbAdapter", [](MachineFacts& f) { f.Adapter.Bus = "USB"; }, "", {"removable-adapter"},
     "eno1 is on USB: the HWID changes when it is unplugged or the computer is undocked"},
    {"ThunderboltDock", [](MachineFacts& f) { f.Adapter.Bus = "Thunderbolt"; }, "", {"removable-adapter"}, "Thunderbolt"},
    // 0x02 in the first byte: set by software.
    {"LocallyAdministeredCurrent", [](MachineFacts& f) {
         f.AdapterAddress = "02FC00000001";
         f.Adapter.Source = AddressSource::Current;
     }, "", {"local-address"}, "02:FC:00:00:00:01 of eno1 is locally administered"},
    {"LocallyAdministeredButPermanent", [](MachineFacts& f) { f.AdapterAddress = "02FC00000001"; }, "", {}},
    {"WindowsRandomWifiAddress", [](MachineFacts& f) {
         f.AdapterAddress = "3EA1B2C3D4E5";
         f.Adapter.Source = AddressSource::SystemOrder;
         f.Adapter.Wireless = true;
     }, "", {"local-address"}, "Windows' random hardware addresses for Wi-Fi"},
    {"WindowsUniversalAddress", [](MachineFacts& f) { f.Adapter.Source = AddressSource::SystemOrder; }, "", {}},
    {"Fallback", [](MachineFacts& f) {
         f.Adapter.Name = "tap0";
         f.Adapter.Source = AddressSource::Fallback;
         f.AdapterAddress = "001A2B3C4D5E";
     }, "", {"fallback-adapter"}, "so tap0 was taken by the fallback rule"},
    {"FallbackRandomAddress", [](MachineFacts& f) {
         f.Adapter.Source = AddressSource::Fallback;
         f.AdapterAddress = "EA11296E45C9";
     }, "", {"local-address", "fallback-adapter"}},
    {"HypervisorBit", [](MachineFacts& f) { f.CPUID[2] = static_cast<std::int32_t>(0x80000000u | 0x7FFAFBFF); }, "",
     {"virtual-machine"}, "the processor reports a hypervisor"},
    {"QemuAddress", [](MachineFacts& f) { f.AdapterAddress = QemuAddress; }, "", {"virtual-machine"},
     "QEMU/KVM's block 52:54:00"},
    {"HyperVAddressAndBit", [](MachineFacts& f) {
         f.AdapterAddress = "00155D010203";
         f.CPUID[2] = -1;
     }, "", {"virtual-machine"}, "hypervisor; the adapter's address is in Hyper-V's block 00:15:5D"},
    {"EmulatedArmProcessor", [](MachineFacts& f) {
         f.CPUID = CPUIDOfMIDR(0x000F0510);
         f.Processor.Source = ProcessorSource::MIDRInstruction;
     }, "", {"virtual-machine"}, "MIDR_EL1 names no implementer"},
    {"ArmProcessor", [](MachineFacts& f) {
         f.CPUID = CPUIDOfMIDR(0x410FD034);
         f.Processor.Source = ProcessorSource::MIDRSysfs;
     }, "", {}},
    // On x86 the same bits are a family and model of leaf 1, no sign of anything.
    {"X86ProcessorWithZeroTopByte", [](MachineFacts& f) { f.CPUID[0] = 0x000F0510; }, "", {}},
    {"Container", Nothing, "/.dockerenv", {"container"}, "inside a container (/.dockerenv)"},
    {"NameUnreadable", [](MachineFacts& f) { f.ComputerName.clear(); f.ComputerNameRead = false; }, "",
     {"unreadable-computer-name"}, "counts as empty"},
    {"VolumeUnreadable", [](MachineFacts& f) { f.VolumeSerial = "00000000"; f.VolumeSerialRead = false; }, "",
     {"unreadable-volume-serial"}, "00000000"},
    {"NoAdapterAddress", [](MachineFacts& f) {
         f.AdapterAddress.clear();
         f.Adapter = AdapterDetails{};
         f.Adapter.Source = AddressSource::Fallback;
     }, "", {}},
}), [](const auto& info) { return info.param.name; });

TEST(HypervisorVendor, KnowsEachBlock)
{
    for (const char* prefix : {"525400", "080027", "000C29", "005056", "000569", "00155D", "00163E"})
        EXPECT_NE(HypervisorVendor(std::string(prefix) + "ABCDEF"), "") << prefix;
    EXPECT_EQ(HypervisorVendor("001A2B3C4D5E"), "");
    EXPECT_EQ(HypervisorVendor("5254"), "");
}

} // namespace
