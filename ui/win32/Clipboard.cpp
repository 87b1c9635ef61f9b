#include "ui/win32/Clipboard.h"

#include "identifier/Errors.h"
#include "support/ScopedWin.h"

#include <cstring>
#include <string>

namespace tarnik {

namespace {

// Another program that puts something on the clipboard holds it open for a moment (two of our
// windows started together do); such a hold is waited out in short steps. Longer holds fail.
constexpr DWORD OpenRetryStepMs = 10;
constexpr DWORD OpenRetryLimitMs = 500;

[[noreturn]] void Fail(const char* what)
{
    const DWORD code = GetLastError();
    std::string message = what;
    const std::string reason = code ? SysErrorMessage(code) : std::string();
    if (!reason.empty())
        message += ": " + reason;
    throw Exception(message + ".");
}

} // namespace

void PutClipboardText(HWND owner, std::wstring_view text)
{
    // The text's UTF-16 code units and one NUL, prepared before the clipboard is held.
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    // Movable memory for SetClipboardData, freed unless the clipboard takes it.
    UniqueGlobal memory(GlobalAlloc(GMEM_MOVEABLE, bytes));
    if (!memory)
        throw Exception("Not enough memory to put the identifier on the clipboard.");
    void* target = GlobalLock(memory.get());
    if (!target)
        Fail("Cannot put the identifier on the clipboard");
    std::memcpy(target, text.data(), text.size() * sizeof(wchar_t));
    static_cast<wchar_t*>(target)[text.size()] = L'\0';
    GlobalUnlock(memory.get());

    const OpenedClipboard clipboard(owner, OpenRetryLimitMs, OpenRetryStepMs);
    if (!clipboard)
        throw Exception("Cannot open the clipboard: another program is holding it open. "
                        "Click the identifier to copy it again.");
    if (!EmptyClipboard())
        Fail("Cannot empty the clipboard");
    if (!SetClipboardData(CF_UNICODETEXT, memory.get()))
        Fail("Cannot put the identifier on the clipboard");
    memory.release(); // the clipboard owns the memory now
}

} // namespace tarnik
