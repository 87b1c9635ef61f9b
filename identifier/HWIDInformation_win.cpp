#include "identifier/HWIDInformation.h"

#include "identifier/AdapterInfoWalk.h"
#include "identifier/Converter.h"
#include "identifier/Errors.h"
#include "identifier/SystemQueries.h"
#include "support/ScopedWin.h"
#include "support/SystemLibrary.h"
#include "support/Text_win.h"

#include <windows.h>
#include <iphlpapi.h>

#include <cstring>
#include <cwchar>

namespace tarnik {

namespace {

using GetAdaptersInfoFn = ULONG(WINAPI*)(PIP_ADAPTER_INFO, PULONG);
static_assert(sizeof IP_ADAPTER_INFO::Address == MaxAdapterAddressLength);

std::string Description(const IP_ADAPTER_INFO& adapter)
{
    return AnsiToUtf8(std::string_view(adapter.Description, strnlen(adapter.Description, sizeof adapter.Description)));
}

} // namespace

bool ReadComputerName(std::string& name)
{
    name.clear();
    wchar_t buffer[256] = {};
    DWORD size = 256;
    if (!GetComputerNameW(buffer, &size))
        return false;
    name = WideToUtf8(std::wstring_view(buffer, wcsnlen(buffer, 256)));
    return true;
}

std::string GetSystemDisc()
{
    wchar_t buffer[260] = {};
    GetWindowsDirectoryW(buffer, 260);
    // Keeps the drive root with its backslash, which GetVolumeInformationW requires: "C:\Windows"
    // becomes "C:\". An empty buffer gives an empty string, which ReadVolumeSerial turns into
    // false.
    return WideToUtf8(std::wstring_view(buffer, wcsnlen(buffer, 260)).substr(0, 3));
}

bool ReadVolumeSerial(std::uint32_t& serial)
{
    serial = 0;
    const std::wstring root = Utf8ToWide(GetSystemDisc());
    if (root.empty())
        return false;
    wchar_t label[256];
    DWORD id = 0;
    DWORD maxComponentLength = 0;
    DWORD flags = 0;
    if (!GetVolumeInformationW(root.c_str(), label, 256, &id, &maxComponentLength, &flags, nullptr, 0))
        return false;
    serial = id;
    return true;
}

std::string ReadFirstAdapterAddress(AdapterDetails& details)
{
    details = AdapterDetails{};
    // Loaded for this one call.
    const UniqueModule iphlpapi(LoadSystemLibrary(L"iphlpapi.dll"));
    if (!iphlpapi)
        RaiseLastOSError(GetLastError());
    const auto getAdaptersInfo = reinterpret_cast<GetAdaptersInfoFn>(
        reinterpret_cast<void*>(GetProcAddress(iphlpapi.get(), "GetAdaptersInfo")));
    if (!getAdaptersInfo)
        throw Exception(FailureKind::NoAdapterApi, AdaptersNotSupportedMessage);
    return FirstAdapterMacAddress<IP_ADAPTER_INFO>([&](IP_ADAPTER_INFO* list, std::uint32_t* BufLen) {
        ULONG length = *BufLen;
        const ULONG status = getAdaptersInfo(list, &length);
        *BufLen = length;
        return static_cast<std::uint32_t>(status);
    }, Description, details.Listed, [&](const IP_ADAPTER_INFO& adapter) {
        details.Name = Description(adapter);
        details.Source = AddressSource::SystemOrder;
        details.Note = "the first adapter the system lists that has an address";
        details.Wireless = adapter.Type == IF_TYPE_IEEE80211;
    });
}

} // namespace tarnik
