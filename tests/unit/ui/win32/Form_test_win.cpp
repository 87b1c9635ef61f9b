#include "ui/win32/Application.h"

#include <gtest/gtest.h>

#include <memory>

using namespace tarnik;

namespace {

// What a form's window went through.
struct Seen {
    int NcDestroys = 0;           // reached the form
    bool Destroyed = false;       // WM_DESTROY came
    const TForm* FormAtDestroy{}; // the form the window belonged to then
};

// A form with a message-only window, which needs no display. Its window is watched from outside
// the form: every WM_DESTROY says which form the window still belongs to.
class ProbeForm : public TForm {
public:
    explicit ProbeForm(Seen& into) : seen(into) {}

    void Construct() override
    {
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSW form{};
        form.lpfnWndProc = WindowProc;
        form.hInstance = instance;
        form.lpszClassName = L"ProbeForm";
        RegisterClassW(&form);
        CreateWindowExW(0, form.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, this);
        if (Handle()) {
            watched = &seen;
            formProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(Handle(), GWLP_WNDPROC,
                reinterpret_cast<LONG_PTR>(Watch)));
        }
    }

private:
    static LRESULT CALLBACK Watch(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_DESTROY) {
            watched->Destroyed = true;
            watched->FormAtDestroy = FromWindow(window);
        }
        return CallWindowProcW(formProc, window, message, wParam, lParam);
    }

    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_NCDESTROY)
            ++seen.NcDestroys;
        return DefWindowProcW(Handle(), message, wParam, lParam);
    }

    Seen& seen;
    static inline Seen* watched = nullptr;
    static inline WNDPROC formProc = nullptr;
};

TEST(FormTest, LetsGoOfTheWindowTheSystemDestroyed)
{
    Seen seen;
    ProbeForm form(seen);
    form.Construct();
    const HWND window = form.Handle();
    ASSERT_TRUE(window && IsWindow(window));
    // As the default procedure does on WM_CLOSE.
    DestroyWindow(window);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(seen.FormAtDestroy, &form);
    EXPECT_EQ(seen.NcDestroys, 1);
    EXPECT_EQ(form.Handle(), nullptr) << "the form still holds its destroyed window";
}

TEST(FormTest, DestroysItsWindowWhenItGoesWithoutCallingTheGoneForm)
{
    Seen seen;
    HWND window = nullptr;
    {
        auto form = std::make_unique<ProbeForm>(seen);
        form->Construct();
        window = form->Handle();
        ASSERT_TRUE(window && IsWindow(window));
    }
    EXPECT_FALSE(IsWindow(window)) << "the window outlived its form";
    EXPECT_TRUE(seen.Destroyed);
    EXPECT_EQ(seen.FormAtDestroy, nullptr) << "the window's messages still went to a form half destroyed";
    EXPECT_EQ(seen.NcDestroys, 0);
}

} // namespace
