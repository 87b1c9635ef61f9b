#include "identifier/AdapterChoice.h"

#include "identifier/AdapterLimits.h"
#include "identifier/Converter.h"
#include "identifier/Errors.h"

#include <algorithm>

namespace tarnik {

namespace {

constexpr int RandomAddress = 1; // NET_ADDR_RANDOM

bool IsSet(const HardwareAddress& address)
{
    // False for an empty address too, so a missing address and one of all zeros count alike.
    return std::any_of(address.begin(), address.end(), [](unsigned char b) { return b != 0; });
}

AdapterCandidate PhysicalCandidate(const InterfaceRecord& i)
{
    // Starts with no address and no source, and stays so when neither address is set. The
    // candidate is still returned, so that it can be listed with the reason it was passed over.
    AdapterCandidate c{i.Name, {}, AddressSource::None, {}, i.DevicePath};
    // Drivers without a permanent address report zeros for it.
    if (IsSet(i.PermanentAddress)) {
        c.Address = i.PermanentAddress;
        c.Source = AddressSource::Permanent;
        c.Note = "its permanent address; the first physical adapter on the bus that has an address";
    } else if (IsSet(i.CurrentAddress)) {
        c.Address = i.CurrentAddress;
        c.Source = AddressSource::Current;
        c.Note = "its current address, as it has no permanent one; the first physical adapter on the bus that has an address";
        // The assignment type describes the current address, so it has no bearing on a permanent
        // one and is looked at just in this branch.
        if (i.AddressAssignType == RandomAddress)
            c.Note += ". Its driver drew this address at random: it may change at the next boot";
    }
    return c;
}

AdapterVerdict VirtualVerdict(const InterfaceRecord& i)
{
    return i.AddressAssignType == RandomAddress && !i.CurrentAddress.empty() ? AdapterVerdict::VirtualRandomAddress
                                                                             : AdapterVerdict::Virtual;
}

ListedAdapter PassedOver(const std::string& name, const HardwareAddress& address, AdapterVerdict verdict)
{
    return {name, AddressHex(address), verdict};
}

AdapterDetails Describe(const AdapterOrder& order, std::size_t chosen)
{
    AdapterDetails details;
    const std::size_t count = order.List.size();
    for (std::size_t i = 0; i < count; ++i) {
        const AdapterCandidate& c = order.List[i];
        if (i == chosen) {
            details.Name = c.Name;
            details.Source = c.Source;
            details.Note = c.Note;
            details.DevicePath = c.DevicePath;
            details.Listed.push_back({c.Name, AddressHex(c.Address), AdapterVerdict::Taken});
            continue;
        }
        // Those before the one taken, or all when none is, lack an address.
        const AdapterVerdict verdict = chosen >= count || i < chosen
            ? (order.Fallback ? AdapterVerdict::NoLinkLayerAddress : AdapterVerdict::PhysicalWithoutAddress)
            : (order.Fallback ? AdapterVerdict::AfterByIndex : AdapterVerdict::AfterOnBus);
        details.Listed.push_back(PassedOver(c.Name, c.Address, verdict));
    }
    details.Listed.insert(details.Listed.end(), order.Left.begin(), order.Left.end());
    return details;
}

} // namespace

std::string AddressHex(const HardwareAddress& address)
{
    // The length is passed along because an address may hold zero bytes, as one that starts 00155D
    // does; a C string would end there.
    return StrToHex(std::string_view(reinterpret_cast<const char*>(address.data()), address.size()));
}

AdapterOrder OrderAdapters(std::vector<InterfaceRecord> interfaces)
{
    std::stable_sort(interfaces.begin(), interfaces.end(),
        [](const InterfaceRecord& a, const InterfaceRecord& b) { return a.Index < b.Index; });

    std::vector<const InterfaceRecord*> physical;
    for (const InterfaceRecord& i : interfaces)
        if (i.Physical && !i.Loopback)
            physical.push_back(&i);
    // The device's place on the bus does not change between boots; interface indexes do.
    std::stable_sort(physical.begin(), physical.end(), [](const InterfaceRecord* a, const InterfaceRecord* b) {
        return a->DevicePath != b->DevicePath ? a->DevicePath < b->DevicePath : a->Name < b->Name;
    });

    AdapterOrder order;
    for (const InterfaceRecord* i : physical)
        order.List.push_back(PhysicalCandidate(*i));
    const bool anyAddress = std::any_of(order.List.begin(), order.List.end(),
        [](const AdapterCandidate& c) { return !c.Address.empty(); });

    if (anyAddress) {
        for (const InterfaceRecord& i : interfaces) {
            if (i.Loopback)
                order.Left.push_back(PassedOver(i.Name, i.CurrentAddress, AdapterVerdict::Loopback));
            else if (!i.Physical)
                order.Left.push_back(PassedOver(i.Name, i.CurrentAddress, VirtualVerdict(i)));
        }
        return order;
    }

    // Containers and virtual machines without a bus device have no place on a bus to sort by:
    // every interface by index, with the address it has now.
    order.Fallback = true;
    order.List.clear();
    for (const InterfaceRecord& i : interfaces) {
        if (i.Loopback) {
            order.Left.push_back(PassedOver(i.Name, i.CurrentAddress, AdapterVerdict::Loopback));
            continue;
        }
        order.List.push_back({i.Name, i.CurrentAddress, AddressSource::Fallback,
            "no physical adapter has an address, so the first interface by index that has one", i.DevicePath});
    }
    return order;
}

std::string ChooseAdapter(const std::function<std::vector<InterfaceRecord>()>& interfaces, AdapterDetails& details)
{
    details = AdapterDetails{};
    const AdapterOrder order = OrderAdapters(interfaces());
    const auto chosen = std::find_if(order.List.begin(), order.List.end(),
        [](const AdapterCandidate& c) { return !c.Address.empty(); });
    details = Describe(order, static_cast<std::size_t>(chosen - order.List.begin()));
    // Only loopback, or nothing at all: the failure GetAdaptersInfo reports with ERROR_NO_DATA.
    if (order.List.empty())
        throw Exception(FailureKind::NoAdapter, NoAdapterMessage);
    if (chosen == order.List.end())
        return {};
    // GetAdaptersInfo keeps no more than the first bytes of a longer address.
    const std::size_t length = std::min(chosen->Address.size(), MaxAdapterAddressLength);
    return StrToHex(std::string_view(reinterpret_cast<const char*>(chosen->Address.data()), length));
}

} // namespace tarnik
