// Which network interface gives Linux its adapter address. A licence is bound to the HWID, so
// the choice must not move when virtual interfaces come and go (ifb, veth, bridges, VPN links:
// their addresses are often drawn at random when they are made), when they are numbered
// differently at the next boot, or when the current address of a real adapter is randomised.
//
// The rule: physical adapters (a device on a bus behind them) in the order of that device's
// sysfs path, each with its permanent address, or its current one when no permanent one is
// set. Only when no physical adapter has an address: every interface by index, loopback left
// out, with its current address, as containers and virtual machines without a bus device need.
//
// Kept apart from the system queries so that the rule can be checked case by case.
#pragma once

#include "identifier/HWIDInformation.h"

#include <functional>
#include <string>
#include <vector>

namespace tarnik {

using HardwareAddress = std::vector<unsigned char>;

// What the system tells about one network interface.
struct InterfaceRecord {
    std::string Name;
    unsigned Index = 0;
    bool Loopback = false;
    bool Physical = false;             // a device behind it, not under /sys/devices/virtual
    std::string DevicePath;            // that device's sysfs path: its place on the bus
    int AddressAssignType = -1;        // addr_assign_type: 0 permanent, 1 random, 2 stolen, 3 set
    HardwareAddress PermanentAddress;  // empty when it cannot be had
    HardwareAddress CurrentAddress;    // empty for links without a link-layer address
};

// One entry of the list the adapter walk goes over.
struct AdapterCandidate {
    std::string Name;
    HardwareAddress Address; // empty: the walk passes it over
    AddressSource Source = AddressSource::None;
    std::string Note;        // said of it when it is the one taken
    std::string DevicePath;
};

struct AdapterOrder {
    bool Fallback = false;                  // no physical adapter has an address
    std::vector<AdapterCandidate> List;     // in the order the walk takes them
    std::vector<ListedAdapter> Left;        // interfaces not in the list, their addresses, and why
};

// Two upper-case hexadecimal digits a byte.
std::string AddressHex(const HardwareAddress& address);

// The rule above, as a pure function of the interfaces.
AdapterOrder OrderAdapters(std::vector<InterfaceRecord> interfaces);

// The rule applied: the address of the first candidate that has one, as GetFirstAdapterMacAddress
// gives it. Throws what `interfaces` throws, and Exception(FailureKind::NoAdapter) when there is no
// candidate; fills `details` as far as it got, also when it throws.
std::string ChooseAdapter(const std::function<std::vector<InterfaceRecord>()>& interfaces, AdapterDetails& details);

} // namespace tarnik
