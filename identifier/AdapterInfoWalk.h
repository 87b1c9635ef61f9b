// The walk over the chain of adapters GetAdaptersInfo gives, and the failures every platform
// reports the way it does. Written against the shape of IP_ADAPTER_INFO, not its header, and so
// platform-neutral on purpose: Windows walks the real list, the Linux build runs the unit tests
// over a fake one. `Query` fills a buffer the way GetAdaptersInfo does: a chain of entries linked
// by `Next`, each with `AddressLength` valid bytes in `Address`, and returns one of the result
// codes below, asking for a larger buffer with BufferOverflow.
#pragma once

#include "identifier/AdapterLimits.h"
#include "identifier/Converter.h"
#include "identifier/Errors.h"
#include "identifier/MachineFacts.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarnik {

namespace AdapterStatus {
constexpr std::uint32_t Success = 0;
constexpr std::uint32_t NotSupported = 50;    // ERROR_NOT_SUPPORTED
constexpr std::uint32_t BufferOverflow = 111; // ERROR_BUFFER_OVERFLOW
constexpr std::uint32_t NoData = 232;         // ERROR_NO_DATA
} // namespace AdapterStatus

constexpr std::uint32_t InitialAdapterBufLen = 15360;

// An entry's hardware address, never read past the field whatever length the list claims.
template <class Entry>
std::string EntryAddress(const Entry& entry)
{
    const std::size_t length = std::min<std::size_t>(entry.AddressLength, sizeof entry.Address);
    return StrToHex(std::string_view(reinterpret_cast<const char*>(entry.Address), length));
}

// The address of the first entry that has one; empty when none has. Every entry goes into
// `listed` in the system's order with its verdict, named by `nameOf`; `onTaken` sees the one taken
// while the buffer still exists.
template <class Entry, class Query, class NameOf, class OnTaken>
std::string FirstAdapterMacAddress(Query&& query, NameOf&& nameOf, std::vector<ListedAdapter>& listed, OnTaken&& onTaken)
{
    listed.clear();
    std::uint32_t BufLen = InitialAdapterBufLen;
    // operator new[] aligns for any entry type; the buffer goes with every way out.
    std::unique_ptr<unsigned char[]> pAdapterList(new unsigned char[BufLen]);
    for (;;) {
        const std::uint32_t Status = query(reinterpret_cast<Entry*>(pAdapterList.get()), &BufLen);
        if (Status == AdapterStatus::Success && BufLen != 0)
            break;
        // A success with nothing in the list is no adapter too.
        if (Status == AdapterStatus::Success || Status == AdapterStatus::NoData)
            throw Exception(FailureKind::NoAdapter, NoAdapterMessage);
        if (Status == AdapterStatus::NotSupported)
            throw Exception(FailureKind::NoAdapterApi, AdaptersNotSupportedMessage);
        if (Status != AdapterStatus::BufferOverflow)
            RaiseLastOSError(Status);
        pAdapterList.reset(new unsigned char[BufLen]);
    }

    std::string result;
    const Entry* taken = nullptr;
    for (const Entry* pAdapter = reinterpret_cast<const Entry*>(pAdapterList.get()); pAdapter; pAdapter = pAdapter->Next) {
        ListedAdapter entry{nameOf(*pAdapter), EntryAddress(*pAdapter)};
        if (taken) {
            entry.Verdict = AdapterVerdict::AfterInSystemList;
        } else if (pAdapter->AddressLength == 0) {
            entry.Verdict = AdapterVerdict::NoHardwareAddress;
        } else {
            taken = pAdapter;
            result = entry.Address;
            entry.Verdict = AdapterVerdict::Taken;
        }
        listed.push_back(std::move(entry));
    }
    if (taken)
        onTaken(*taken);
    return result;
}

} // namespace tarnik
