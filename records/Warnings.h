// What may change the HWID before it happens, from the facts already read.
#pragma once

#include "identifier/HWIDInformation.h"

#include <string>
#include <vector>

namespace tarnik {

struct Warning {
    std::string Code; // stable, for scripts
    std::string Text;
};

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
