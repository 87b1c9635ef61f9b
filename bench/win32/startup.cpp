// bench-startup RUNS PROGRAM...: starts each program RUNS times, in turn, and measures how long
// it takes from process start until the program's window is visible and painted (no update
// region left) and the clipboard holds 32 characters of Unicode text; also each one's peak
// working set. Prints one JSON object, the samples of each program in the order of the rounds.
//
// The clipboard is only watched (sequence number, format available), never opened while a
// program starts, so that the measuring cannot make the program's own put fail.
#include "support/ScopedWin.h"
#include "support/Text_win.h"

#include <windows.h>
#include <psapi.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace tarnik;

namespace {

struct Search {
    DWORD Pid;
    HWND Found;
};

BOOL CALLBACK FindVisible(HWND window, LPARAM param)
{
    auto& search = *reinterpret_cast<Search*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == search.Pid && IsWindowVisible(window) && !GetWindow(window, GW_OWNER)) {
        search.Found = window;
        return FALSE;
    }
    return TRUE;
}

bool ClipboardEmptied()
{
    const OpenedClipboard clipboard(nullptr, 2000);
    if (clipboard)
        EmptyClipboard();
    return static_cast<bool>(clipboard);
}

std::size_t ClipboardTextLength()
{
    std::size_t length = 0;
    if (const OpenedClipboard clipboard(nullptr); clipboard) {
        if (const HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
            if (const auto* text = static_cast<const wchar_t*>(GlobalLock(data))) {
                length = wcslen(text);
                GlobalUnlock(data);
            }
        }
    }
    return length;
}

struct Sample {
    double Milliseconds = -1;
    SIZE_T PeakWorkingSet = 0;
};

Sample Measure(const std::wstring& program)
{
    Sample sample;
    if (!ClipboardEmptied())
        return sample;
    const DWORD sequence = GetClipboardSequenceNumber();
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::wstring command = L"\"" + program + L"\"";
    QueryPerformanceCounter(&start);
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return sample;
    const UniqueKernelHandle thread(process.hThread), owned(process.hProcess);
    Search search{process.dwProcessId, nullptr};
    bool ready = false;
    for (int spin = 0; spin < 60000 && !ready; ++spin) { // a minute at most
        search.Found = nullptr;
        EnumWindows(FindVisible, reinterpret_cast<LPARAM>(&search));
        // Shown means painted: visible, and nothing of it left to paint.
        ready = search.Found && !GetUpdateRect(search.Found, nullptr, FALSE)
            && GetClipboardSequenceNumber() != sequence && IsClipboardFormatAvailable(CF_UNICODETEXT);
        if (!ready)
            Sleep(1);
    }
    QueryPerformanceCounter(&now);
    if (ready && ClipboardTextLength() == 32)
        sample.Milliseconds = 1000.0 * static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    if (GetProcessMemoryInfo(process.hProcess, &memory, sizeof memory))
        sample.PeakWorkingSet = memory.PeakWorkingSetSize;
    if (search.Found)
        PostMessageW(search.Found, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process.hProcess, 10000) != WAIT_OBJECT_0)
        TerminateProcess(process.hProcess, 1);
    return sample;
}

} // namespace

int main()
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc < 3) {
        std::fputs("usage: bench-startup RUNS PROGRAM...\n", stderr);
        return 2;
    }
    const int runs = std::max(1, _wtoi(argv[1]));
    std::vector<std::vector<Sample>> samples(static_cast<std::size_t>(argc - 2));
    // Each round starts with the next program, so that none always follows the same one, and
    // waits a little after each so that the last one's exit does not weigh on the next start.
    const int count = argc - 2;
    for (int p = 0; p < count; ++p)
        samples[static_cast<std::size_t>(p)].resize(static_cast<std::size_t>(runs));
    for (int run = 0; run < runs; ++run)
        for (int turn = 0; turn < count; ++turn) {
            const int p = (run + turn) % count;
            samples[static_cast<std::size_t>(p)][static_cast<std::size_t>(run)] = Measure(argv[p + 2]);
            Sleep(30);
        }

    std::string out = "{";
    for (int p = 2; p < argc; ++p) {
        std::string times, peaks;
        for (const Sample& s : samples[static_cast<std::size_t>(p - 2)]) {
            times += (times.empty() ? "" : ",") + std::to_string(s.Milliseconds);
            peaks += (peaks.empty() ? "" : ",") + std::to_string(s.PeakWorkingSet);
        }
        std::string name = WideToUtf8(argv[p]);
        for (char& c : name)
            if (c == '\\')
                c = '/';
        out += std::string(p > 2 ? "," : "") + "\"" + name + "\":{\"ms\":[" + times + "],\"peak_working_set\":[" + peaks + "]}";
    }
    std::puts((out + "}").c_str());
    return 0;
}
