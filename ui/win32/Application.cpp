#include "ui/win32/Application.h"

#include "support/Text_win.h"

#include <commctrl.h>

namespace tarnik {

TApplication Application;

TForm::~TForm()
{
    // The derived form is gone already: from here on its window's messages go to the default
    // procedure, and the owner destroys the window if the system has not.
    if (Window)
        SetWindowLongPtrW(Window.get(), GWLP_USERDATA, 0);
}

TForm* TForm::FromWindow(HWND window) noexcept
{
    return window ? reinterpret_cast<TForm*>(GetWindowLongPtrW(window, GWLP_USERDATA)) : nullptr;
}

LRESULT CALLBACK TForm::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    TForm* self;
    if (message == WM_NCCREATE) {
        self = static_cast<TForm*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->Window = UniqueWindow(window);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    } else {
        self = FromWindow(window);
    }
    if (!self)
        return DefWindowProcW(window, message, wParam, lParam);
    const LRESULT result = [&]() -> LRESULT {
        try {
            return self->HandleMessage(message, wParam, lParam);
        } catch (const std::exception& failure) {
            Application.ShowException(window, failure);
        } catch (...) {
            Application.ShowException(window, Utf8ToWide(FormDesign::UnexpectedFailure));
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }();
    if (message == WM_NCDESTROY) {
        // The system has destroyed the window: the form lets it go without destroying it again.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        self->Window.release();
    }
    return result;
}

void TApplication::Initialize()
{
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
}

int TApplication::Run(int showCommand)
{
    if (!MainForm || !MainForm->Handle())
        return 0;
    const HWND main = MainForm->Handle();
    ShowWindow(main, showCommand);
    UpdateWindow(main);

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // Keyboard navigation the way dialogs have it (tab, focus).
        if (IsWindow(main) && IsDialogMessageW(main, &msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

void TApplication::ShowException(HWND owner, const std::exception& failure) const
{
    ShowException(owner, Utf8ToWide(WindowsLineBreaks(failure.what())));
}

void TApplication::ShowException(HWND owner, const std::wstring& message) const
{
    if (owner && !IsWindowVisible(owner))
        owner = nullptr;
    MessageBoxW(owner, message.c_str(), Title.c_str(), MB_ICONERROR | MB_OK);
}

} // namespace tarnik
