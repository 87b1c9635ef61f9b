// GoogleTest's Notification uses std::mutex, which mingw's win32 thread model lacks; this one
// waits on a Win32 event instead. Force-included into GoogleTest and the tests.
#pragma once

#define GTEST_HAS_NOTIFICATION_ 1

#include "support/ScopedWin.h"

#include <windows.h>

namespace testing {
namespace internal {

class Notification {
public:
    Notification() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    void Notify() { SetEvent(event_.get()); }
    void WaitForNotification() { WaitForSingleObject(event_.get(), INFINITE); }

private:
    tarnik::UniqueKernelHandle event_;
};

} // namespace internal
} // namespace testing
