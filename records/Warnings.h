// What may change the HWID before it happens, from the facts already read.
#pragma once

#include "identifier/MachineFacts.h"

#include <string>
#include <vector>

namespace tarnik {

struct Warning {
    std::string Code; // stable, for scripts: one of WarningCode
    std::string Text;
};

// The warnings' codes, each spelled here once: the warnings are written with them and a record's
// warnings read back by them. Scripts rely on them: they never change.
namespace WarningCode {
inline constexpr char UnreadableComputerName[] = "unreadable-computer-name";
inline constexpr char RemovableAdapter[] = "removable-adapter";
inline constexpr char LocalAddress[] = "local-address";
inline constexpr char FallbackAdapter[] = "fallback-adapter";
inline constexpr char VirtualMachine[] = "virtual-machine";
inline constexpr char Container[] = "container";
inline constexpr char UnreadableVolumeSerial[] = "unreadable-volume-serial";
} // namespace WarningCode

// `containerMarker` names what shows that this runs in a container; empty when nothing does.
std::vector<Warning> WarningsFor(const MachineFacts& facts, const std::string& containerMarker);

struct VendorBlock {
    const char* Prefix; // the first three bytes, as the address is written
    const char* Vendor;
};

// The blocks of addresses that mark a hypervisor's virtual adapter.
inline constexpr VendorBlock HypervisorBlocks[] = {
    {"525400", "QEMU/KVM"},
    {"080027", "VirtualBox"},
    {"000C29", "VMware"},
    {"005056", "VMware"},
    {"000569", "VMware"},
    {"00155D", "Hyper-V"},
    {"00163E", "Xen"},
};

// The virtualisation vendor whose block of addresses `address` (hexadecimal) is in; empty if none.
std::string HypervisorVendor(const std::string& address);

} // namespace tarnik
