#include "HWIDInformation.h"

#include "AdapterList.h"
#include "Converter.h"
#include "Errors.h"
#include "ScopedWin.h"
#include "SystemLibrary.h"
#include "TextWin.h"

#include <windows.h>
#include <iphlpapi.h>

#include <cstring>
#include <cwchar>

namespace {

using GetAdaptersInfoFn = ULONG(WINAPI*)(PIP_ADAPTER_INFO, PULONG);
static_assert(sizeof IP_ADAPTER_INFO::Address == MaxAdapterAddressLength);

} // namespace

std::string GetComputerNetName()
{
    wchar_t buffer[256] = {};
    DWORD size = 256;
    if (!GetComputerNameW(buffer, &size))
        return {};
    return WideToUtf8(std::wstring_view(buffer, wcsnlen(buffer, 256)));
}

std::string GetSystemDisc()
{
    wchar_t buffer[260] = {};
    GetWindowsDirectoryW(buffer, 260);
    return WideToUtf8(std::wstring_view(buffer, wcsnlen(buffer, 260)).substr(0, 3));
}

std::string GetHDDID()
{
    DWORD id = 0; // stays 0 when the volume cannot be asked
    const std::wstring root = Utf8ToWide(GetSystemDisc());
    if (!root.empty()) {
        wchar_t label[256];
        DWORD maxComponentLength = 0;
        DWORD flags = 0;
        GetVolumeInformationW(root.c_str(), label, 256, &id, &maxComponentLength, &flags, nullptr, 0);
    }
    return IntToHex(id, 8);
}

std::string GetFirstAdapterMacAddress(AdapterDetails& details)
{
    details = AdapterDetails{};
    // Loaded for this one call.
    const UniqueModule iphlpapi(LoadSystemLibrary(L"iphlpapi.dll"));
    if (!iphlpapi)
        RaiseLastOSError(GetLastError());
    const auto getAdaptersInfo = reinterpret_cast<GetAdaptersInfoFn>(
        reinterpret_cast<void*>(GetProcAddress(iphlpapi.get(), "GetAdaptersInfo")));
    if (!getAdaptersInfo)
        throw Exception(AdaptersNotSupportedMessage);
    return FirstAdapterMacAddress<IP_ADAPTER_INFO>([&](IP_ADAPTER_INFO* list, std::uint32_t* BufLen) {
        ULONG length = *BufLen;
        const ULONG status = getAdaptersInfo(list, &length);
        *BufLen = length;
        return static_cast<std::uint32_t>(status);
    }, [&](const IP_ADAPTER_INFO& adapter, std::size_t) {
        details.Name = AnsiToUtf8(std::string_view(adapter.Description, strnlen(adapter.Description, sizeof adapter.Description)));
        details.Source = AddressSource::SystemOrder;
        details.Note = "the first adapter the system lists that has an address";
    });
}
