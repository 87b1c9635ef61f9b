#include "support/ScopedWin.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace tarnik;

namespace {

// The clipboard is open for a window (Wine lets any thread open it while it is open for none):
// each thread opens it for a message-only window of its own.
UniqueWindow OwnWindow()
{
    return UniqueWindow(CreateWindowW(L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr));
}

// Whether another thread can open the clipboard now (and closes it again at once).
bool FreeForOthers()
{
    struct Attempt {
        static DWORD WINAPI Run(LPVOID)
        {
            const UniqueWindow window = OwnWindow();
            if (!window || !OpenClipboard(window.get()))
                return 0;
            CloseClipboard();
            return 1;
        }
    };
    const UniqueKernelHandle thread(CreateThread(nullptr, 0, Attempt::Run, nullptr, 0, nullptr));
    DWORD opened = 0;
    if (!thread || WaitForSingleObject(thread.get(), 10000) != WAIT_OBJECT_0 || !GetExitCodeThread(thread.get(), &opened))
        ADD_FAILURE() << "the other thread did not run";
    return opened == 1;
}

TEST(OpenedClipboardTest, HeldWhileTheOwnerLivesAndClosedWhenItGoes)
{
    const UniqueWindow window = OwnWindow();
    ASSERT_TRUE(window);
    {
        const OpenedClipboard clipboard(window.get());
        ASSERT_TRUE(clipboard);
        EXPECT_FALSE(FreeForOthers());
    }
    EXPECT_TRUE(FreeForOthers());
}

// Another thread holds the clipboard for a while: a hold shorter than the patience is waited out.
TEST(OpenedClipboardTest, WaitsOutAShortHoldButNotALongOne)
{
    struct Hold {
        DWORD Ms;
        HANDLE Held;
        static DWORD WINAPI Run(LPVOID parameter)
        {
            const auto* hold = static_cast<const Hold*>(parameter);
            const UniqueWindow window = OwnWindow();
            if (!window || !OpenClipboard(window.get()))
                return 0;
            SetEvent(hold->Held);
            Sleep(hold->Ms);
            CloseClipboard();
            return 1;
        }
    };
    const UniqueWindow window = OwnWindow();
    ASSERT_TRUE(window);
    for (const auto& [holdMs, patienceMs, opens] : {std::tuple{300u, 5000u, true}, std::tuple{3000u, 100u, false}}) {
        const UniqueKernelHandle held(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        Hold hold{holdMs, held.get()};
        const UniqueKernelHandle holder(CreateThread(nullptr, 0, Hold::Run, &hold, 0, nullptr));
        ASSERT_TRUE(held && holder);
        ASSERT_EQ(WaitForSingleObject(held.get(), 10000), WAIT_OBJECT_0) << "the other thread did not take the clipboard";
        {
            const OpenedClipboard clipboard(window.get(), patienceMs);
            EXPECT_EQ(static_cast<bool>(clipboard), opens) << "held for " << holdMs << " ms, patience " << patienceMs;
        }
        WaitForSingleObject(holder.get(), 10000);
    }
}

} // namespace
