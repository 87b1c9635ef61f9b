#include "records/Warnings.h"

#include <cstdint>

namespace tarnik {

namespace {

std::string Colons(const std::string& hex)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += (out.empty() ? "" : ":") + hex.substr(i, 2);
    return out;
}

bool LocallyAdministered(const std::string& address)
{
    return address.size() >= 2 && (std::stoi(address.substr(0, 2), nullptr, 16) & 0x02) != 0;
}

} // namespace

std::string HypervisorVendor(const std::string& address)
{
    for (const VendorBlock& block : HypervisorBlocks)
        if (address.size() >= 6 && address.compare(0, 6, block.Prefix) == 0)
            return block.Vendor;
    return {};
}

std::vector<Warning> WarningsFor(const MachineFacts& facts, const std::string& containerMarker)
{
    std::vector<Warning> warnings;
    const AdapterDetails& adapter = facts.Adapter;
    const std::string name = adapter.Name.empty() ? "the network adapter" : adapter.Name;
    const std::string& address = facts.AdapterAddress;

    if (!facts.ComputerNameRead)
        warnings.push_back({WarningCode::UnreadableComputerName, "The computer name could not be read and counts as empty."});
    if (!adapter.Bus.empty())
        warnings.push_back({WarningCode::RemovableAdapter, "The network adapter " + name + " is on " + adapter.Bus
            + ": the HWID changes when it is unplugged or the computer is undocked."});
    // A permanent address is the hardware's own, whatever its bits say.
    if (LocallyAdministered(address) && adapter.Source != AddressSource::Permanent)
        warnings.push_back({WarningCode::LocalAddress, "The address " + Colons(address) + " of " + name
            + " is locally administered, not the adapter's permanent one: set by software ("
            + (adapter.Wireless ? "Windows' random hardware addresses for Wi-Fi" : "random Wi-Fi addresses")
            + ", a VPN, a user), it may change, and the HWID with it."});
    if (adapter.Source == AddressSource::Fallback && !address.empty())
        warnings.push_back({WarningCode::FallbackAdapter, "No physical adapter has an address, so " + name
            + " was taken by the fallback rule: it is virtual, and its address may change."});

    std::string signs;
    if (static_cast<std::uint32_t>(facts.CPUID[2]) >> 31)
        signs = "the processor reports a hypervisor";
    // MIDR_EL1's implementer 0 is reserved for software: what emulators (QEMU's max) report.
    if (facts.Processor.IsMIDR() && static_cast<std::uint32_t>(facts.CPUID[0]) >> 24 == 0)
        signs = "the processor's MIDR_EL1 names no implementer, as emulators report it";
    const std::string vendor = HypervisorVendor(address);
    if (!vendor.empty())
        signs += (signs.empty() ? "" : "; ") + ("the adapter's address is in " + vendor + "'s block "
            + Colons(address.substr(0, 6)));
    if (!signs.empty())
        warnings.push_back({WarningCode::VirtualMachine, "This is a virtual machine (" + signs
            + "): its copies share its HWID until their adapters' addresses differ."});

    if (!containerMarker.empty())
        warnings.push_back({WarningCode::Container, "This runs inside a container (" + containerMarker
            + "): the facts are partly the host's, partly the container's."});
    if (!facts.VolumeSerialRead)
        warnings.push_back({WarningCode::UnreadableVolumeSerial,
            "The serial of the system volume could not be read and counts as 00000000."});
    return warnings;
}

} // namespace tarnik
