// What sysfs tells about a network interface and the device behind it (Linux): the one place
// that reads it.
#pragma once

#include "identifier/AdapterChoice.h"

#include <string>

namespace tarnik {

// "USB" or "Thunderbolt" when the device at `devicePath` (a sysfs device folder) or one of the
// devices it hangs from sits on that bus, or on a PCI port the kernel marks removable (the PCIe
// tunnels of Thunderbolt and USB4 docks); empty otherwise.
std::string RemovableBus(const std::string& devicePath);
// Whether a device on a bus is behind `record` and where, and how its address was assigned.
// /sys shows the network namespace it was mounted in, which need not be ours (unshare --net
// without a new mount of /sys): the entry counts only if its index and address are `record`'s.
void ReadSysfs(InterfaceRecord& record);

} // namespace tarnik
