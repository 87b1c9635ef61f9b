#include "identifier/Sysfs.h"

#include "support/ScopedPosix.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace tarnik {

namespace {

// The first line of a sysfs file (they are short); empty when it cannot be read. Opened with
// O_CLOEXEC: a program that links the library may fork and exec from another thread meanwhile.
std::string ReadLine(const std::string& path)
{
    const UniqueDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0)
        return {};
    char buffer[4096];
    ssize_t got;
    do
        got = read(file.get(), buffer, sizeof buffer);
    while (got < 0 && errno == EINTR);
    if (got <= 0)
        return {};
    const std::string text(buffer, static_cast<std::size_t>(got));
    return text.substr(0, text.find('\n'));
}

// The address as sysfs writes it: 02:fc:00:00:00:01.
std::string AddressText(const HardwareAddress& address)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : address) {
        if (!text.empty())
            text += ':';
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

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
    return ReadLine(device + "/removable") == "removable";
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

void ReadSysfs(InterfaceRecord& record)
{
    if (record.Name.empty() || record.Name == "." || record.Name == ".."
        || record.Name.find('/') != std::string::npos)
        return;
    const std::string dir = "/sys/class/net/" + record.Name + "/";
    // Only the first 8 bytes of a longer address (InfiniBand) are at hand.
    if (ReadLine(dir + "ifindex") != std::to_string(record.Index)
        || ReadLine(dir + "address").rfind(AddressText(record.CurrentAddress), 0) != 0)
        return;
    const std::string assign = ReadLine(dir + "addr_assign_type");
    if (!assign.empty() && assign.find_first_not_of("0123456789") == std::string::npos && assign.size() < 4)
        record.AddressAssignType = std::stoi(assign);
    char device[PATH_MAX];
    if (!realpath((dir + "device").c_str(), device))
        return;
    record.DevicePath = device;
    record.Physical = record.DevicePath.rfind("/sys/devices/virtual/", 0) != 0;
}

} // namespace tarnik
