/*
 * Answers the identifier's system queries on Linux: the host name, the root volume's file-system
 * id and the address of one network adapter. For the adapter, the getifaddrs entries are folded
 * into one record per interface index, sysfs adds the device behind each, and ethtool adds the
 * permanent address of physical ones. ChooseAdapter receives that gathering step as a function,
 * and the device path in the details is then traced to a removable bus.
 */
#include "identifier/HWIDInformation.h"

#include "identifier/AdapterChoice.h"
#include "identifier/Converter.h"
#include "identifier/Errors.h"
#include "identifier/Sysfs.h"
#include "identifier/SystemQueries.h"
#include "support/ScopedPosix.h"

#include <ifaddrs.h>
#include <linux/ethtool.h>
#include <linux/if_packet.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

namespace tarnik {

namespace {

constexpr std::size_t MaxAddressLength = 32; // MAX_ADDR_LEN of the kernel

// The address the hardware carries, as `ethtool -P` asks for it; empty when it cannot be had.
HardwareAddress PermanentAddress(int socket, const std::string& name)
{
    // IFNAMSIZ is 16 and counts the NUL, so a 15-character name fits and a longer one is refused,
    // which keeps the copy into ifr_name in bounds.
    if (socket < 0 || name.size() >= IFNAMSIZ)
        return {};
    alignas(ethtool_perm_addr) unsigned char request[sizeof(ethtool_perm_addr) + MaxAddressLength] = {};
    auto* perm = reinterpret_cast<ethtool_perm_addr*>(request);
    perm->cmd = ETHTOOL_GPERMADDR;
    perm->size = MaxAddressLength;
    ifreq ifr{};
    std::memcpy(ifr.ifr_name, name.c_str(), name.size() + 1);
    ifr.ifr_data = reinterpret_cast<char*>(request);
    if (ioctl(socket, SIOCETHTOOL, &ifr) != 0)
        return {};
    // The kernel replaces size with the length it filled in, 6 for Ethernet; the clamp keeps the
    // read inside request.
    const std::size_t length = std::min<std::size_t>(perm->size, MaxAddressLength);
    const unsigned char* data = request + sizeof(ethtool_perm_addr);
    return HardwareAddress(data, data + length);
}

// The network interfaces as the system reports them.
std::vector<InterfaceRecord> LinuxInterfaces()
{
    ifaddrs* head = nullptr;
    if (getifaddrs(&head) != 0)
        RaiseLastOSError(static_cast<std::uint32_t>(errno));
    const UniqueInterfaceList list(head);

    // getifaddrs repeats an interface for each of its addresses; emplace keeps the first record
    // per index, and the map yields them in ascending index order.
    std::map<unsigned, InterfaceRecord> byIndex;
    for (const ifaddrs* i = list.get(); i; i = i->ifa_next) {
        InterfaceRecord record;
        record.Name = i->ifa_name ? i->ifa_name : "";
        record.Loopback = (i->ifa_flags & IFF_LOOPBACK) != 0;
        if (!i->ifa_addr) {
            // A link without a link-layer address (tun and the like) is still an adapter.
            record.Index = if_nametoindex(i->ifa_name);
            if (record.Index != 0)
                byIndex.emplace(record.Index, record);
            continue;
        }
        if (i->ifa_addr->sa_family != AF_PACKET)
            continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(i->ifa_addr);
        record.Index = static_cast<unsigned>(link->sll_ifindex);
        record.Loopback = record.Loopback || link->sll_hatype == ARPHRD_LOOPBACK;
        // sll_addr has 8 bytes but sll_halen can say 20, so the copy stops at 8.
        const std::size_t length = std::min<std::size_t>(link->sll_halen, sizeof link->sll_addr);
        record.CurrentAddress.assign(link->sll_addr, link->sll_addr + length);
        byIndex.emplace(record.Index, record);
    }

    const UniqueDescriptor ethtool(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    std::vector<InterfaceRecord> records;
    for (auto& [index, record] : byIndex) {
        if (!record.Loopback) {
            // ReadSysfs compares Index and CurrentAddress and sets Physical, so it must run after
            // the first two are filled and before Physical is tested.
            ReadSysfs(record);
            if (record.Physical)
                record.PermanentAddress = PermanentAddress(ethtool.get(), record.Name);
        }
        records.push_back(std::move(record));
    }
    return records;
}

} // namespace

bool ReadComputerName(std::string& name)
{
    name.clear();
    char buffer[256] = {};
    // The name's bytes as the kernel holds them, valid UTF-8 or not.
    if (gethostname(buffer, sizeof buffer - 1) != 0)
        return false;
    name.assign(buffer, strnlen(buffer, sizeof buffer));
    return true;
}

std::string GetSystemDisc()
{
    return "/";
}

// Narrows f_fsid to its low 32 bits: 0x1122334455667788 would give 0x55667788.
bool ReadVolumeSerial(std::uint32_t& serial)
{
    serial = 0;
    struct statvfs volume {};
    if (statvfs(GetSystemDisc().c_str(), &volume) != 0)
        return false;
    // ext4 and btrfs derive the file-system id from the volume's UUID.
    serial = static_cast<std::uint32_t>(volume.f_fsid);
    return true;
}

std::string ReadFirstAdapterAddress(AdapterDetails& details)
{
    const std::string address = ChooseAdapter(LinuxInterfaces, details);
    // Reads DevicePath, so it must follow the choice; an empty path gives an empty bus.
    details.Bus = RemovableBus(details.DevicePath);
    return address;
}

} // namespace tarnik
