// The walk over the adapter list GetAdaptersInfo gives, and the failures every platform reports
// the way it does. `Query` fills a buffer the way GetAdaptersInfo does: a chain of entries
// (IP_ADAPTER_INFO) linked by `Next`, each with `AddressLength` valid bytes in `Address`, and
// returns one of the result codes below, asking for a larger buffer with BufferOverflow.
// `onChosen` sees the entry whose address is taken, and its place in the chain counted from
// 0, while the buffer still exists.
#pragma once

#include "identifier/Converter.h"
#include "identifier/Errors.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace AdapterStatus {
constexpr std::uint32_t Success = 0;
constexpr std::uint32_t NotSupported = 50;    // ERROR_NOT_SUPPORTED
constexpr std::uint32_t BufferOverflow = 111; // ERROR_BUFFER_OVERFLOW
constexpr std::uint32_t NoData = 232;         // ERROR_NO_DATA
} // namespace AdapterStatus

constexpr std::uint32_t InitialAdapterBufLen = 15360;
// MAX_ADAPTER_ADDRESS_LENGTH: the list keeps no more of an address.
constexpr std::size_t MaxAdapterAddressLength = 8;
inline constexpr char NoAdapterMessage[] = "No network adapter on the local computer.";
inline constexpr char AdaptersNotSupportedMessage[] =
    "GetAdaptersInfo is not supported by the operating system running on the local computer.";

struct IgnoreChosenAdapter {
    template <class Entry>
    void operator()(const Entry&, std::size_t) const {}
};

template <class Entry, class Query, class OnChosen = IgnoreChosenAdapter>
std::string FirstAdapterMacAddress(Query&& query, OnChosen&& onChosen = {})
{
    std::string result;
    std::uint32_t BufLen = InitialAdapterBufLen;
    // operator new[] aligns for any entry type; the buffer goes with every way out.
    std::unique_ptr<unsigned char[]> pAdapterList(new unsigned char[BufLen]);
    for (;;) {
        const std::uint32_t Status = query(reinterpret_cast<Entry*>(pAdapterList.get()), &BufLen);
        if (Status == AdapterStatus::Success) {
            if (BufLen == 0)
                throw Exception(NoAdapterMessage);
            break;
        }
        if (Status == AdapterStatus::NotSupported)
            throw Exception(AdaptersNotSupportedMessage);
        if (Status == AdapterStatus::NoData)
            throw Exception(NoAdapterMessage);
        if (Status != AdapterStatus::BufferOverflow)
            RaiseLastOSError(Status);
        pAdapterList.reset(new unsigned char[BufLen]);
    }

    std::size_t position = 0;
    for (const Entry* pAdapter = reinterpret_cast<const Entry*>(pAdapterList.get()); pAdapter;
         pAdapter = pAdapter->Next, ++position) {
        if (pAdapter->AddressLength == 0)
            continue;
        // Never read past the address field, whatever length the list claims.
        const std::size_t length = std::min<std::size_t>(pAdapter->AddressLength, sizeof pAdapter->Address);
        result = StrToHex(std::string_view(reinterpret_cast<const char*>(pAdapter->Address), length));
        onChosen(*pAdapter, position);
        break;
    }
    return result;
}
