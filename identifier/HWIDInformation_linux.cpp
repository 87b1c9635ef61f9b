#include "HWIDInformation.h"

#include "AdapterList.h"
#include "Converter.h"
#include "Errors.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

namespace {

// Owner of a getifaddrs list.
struct InterfaceList {
    ifaddrs* head = nullptr;
    ~InterfaceList() { if (head) freeifaddrs(head); }
};

// The network interfaces in ascending index, loopback left out, filled into `buffer` the way
// GetAdaptersInfo fills its list, so that both platforms share one walk.
std::uint32_t LinuxAdaptersInfo(AdapterEntry* buffer, std::uint32_t* BufLen)
{
    InterfaceList list;
    if (getifaddrs(&list.head) != 0)
        RaiseLastOSError(static_cast<std::uint32_t>(errno));

    std::map<unsigned, AdapterEntry> byIndex;
    for (const ifaddrs* i = list.head; i; i = i->ifa_next) {
        if (i->ifa_flags & IFF_LOOPBACK)
            continue;
        AdapterEntry entry{};
        if (!i->ifa_addr) {
            // A link without a link-layer address (tun and the like) is still an adapter.
            if (const unsigned index = if_nametoindex(i->ifa_name))
                byIndex.emplace(index, entry);
            continue;
        }
        if (i->ifa_addr->sa_family != AF_PACKET)
            continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(i->ifa_addr);
        if (link->sll_hatype == ARPHRD_LOOPBACK)
            continue;
        entry.AddressLength = std::min<std::uint32_t>(link->sll_halen, sizeof entry.Address);
        std::memcpy(entry.Address, link->sll_addr, entry.AddressLength);
        byIndex.emplace(static_cast<unsigned>(link->sll_ifindex), entry);
    }
    if (byIndex.empty())
        return AdapterStatus::NoData;

    const std::size_t needed = byIndex.size() * sizeof(AdapterEntry);
    if (*BufLen < needed) {
        *BufLen = static_cast<std::uint32_t>(needed);
        return AdapterStatus::BufferOverflow;
    }
    AdapterEntry* previous = nullptr;
    for (const auto& [index, entry] : byIndex) {
        AdapterEntry* slot = buffer++;
        *slot = entry;
        slot->Next = nullptr;
        if (previous)
            previous->Next = slot;
        previous = slot;
    }
    return AdapterStatus::Success;
}

} // namespace

std::string GetComputerNetName()
{
    char buffer[256] = {};
    // The name's bytes as the kernel holds them, valid UTF-8 or not.
    if (gethostname(buffer, sizeof buffer - 1) != 0)
        return {};
    return std::string(buffer, strnlen(buffer, sizeof buffer));
}

std::string GetSystemDisc()
{
    return "/";
}

std::string GetHDDID()
{
    std::uint32_t id = 0;
    struct statvfs volume {};
    // ext4 and btrfs derive the file-system id from the volume's UUID.
    if (statvfs(GetSystemDisc().c_str(), &volume) == 0)
        id = static_cast<std::uint32_t>(volume.f_fsid);
    return IntToHex(id, 8);
}

std::string GetFirstAdapterMacAddress()
{
    return FirstAdapterMacAddress<AdapterEntry>(LinuxAdaptersInfo);
}
