// What the adapter walks of both platforms share: how much of an address the list keeps, and the
// words of the list's own failures (their kinds, FailureKind, are what callers tell apart).
#pragma once

#include <cstddef>

namespace tarnik {

// MAX_ADAPTER_ADDRESS_LENGTH: GetAdaptersInfo keeps no more of an address, and Linux keeps as much.
constexpr std::size_t MaxAdapterAddressLength = 8;
// GetAdaptersInfo's ERROR_NO_DATA, and Linux's list with nothing but loopback.
inline constexpr char NoAdapterMessage[] = "No network adapter on the local computer.";
// GetAdaptersInfo missing or refusing (Windows).
inline constexpr char AdaptersNotSupportedMessage[] =
    "GetAdaptersInfo is not supported by the operating system running on the local computer.";

} // namespace tarnik
