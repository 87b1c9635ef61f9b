// What sysfs tells about the device behind a network interface (Linux).
#pragma once

#include <string>

// "USB" or "Thunderbolt" when the device at `devicePath` (a sysfs device folder) or one of the
// devices it hangs from sits on that bus, or on a PCI port the kernel marks removable (the PCIe
// tunnels of Thunderbolt and USB4 docks); empty otherwise.
std::string RemovableBus(const std::string& devicePath);
