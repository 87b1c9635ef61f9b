#include "identifier/Sysfs.h"

#include <climits>
#include <fstream>
#include <unistd.h>

namespace {

// The name of the bus a sysfs device folder is on: the last part of its `subsystem` link.
std::string Subsystem(const std::string& device)
{
    char target[PATH_MAX];
    const ssize_t length = readlink((device + "/subsystem").c_str(), target, sizeof target - 1);
    if (length <= 0)
        return {};
    const std::string link(target, static_cast<std::size_t>(length));
    return link.substr(link.rfind('/') + 1);
}

bool MarkedRemovable(const std::string& device)
{
    std::ifstream file(device + "/removable");
    std::string value;
    std::getline(file, value);
    return value == "removable";
}

} // namespace

std::string RemovableBus(const std::string& devicePath)
{
    // From the device up its parents: a USB adapter is an interface of a USB device on a hub on
    // a host controller, which is itself on PCI.
    std::string device = devicePath;
    while (device.size() > 1 && device != "/sys/devices") {
        const std::string bus = Subsystem(device);
        if (bus == "usb")
            return "USB";
        if (bus == "thunderbolt" || (bus == "pci" && MarkedRemovable(device)))
            return "Thunderbolt";
        const std::size_t slash = device.find_last_of('/');
        if (slash == std::string::npos)
            break;
        device.erase(slash == 0 ? 1 : slash);
    }
    return {};
}
