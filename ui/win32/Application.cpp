#include "Application.h"

#include "TextWin.h"

#include <commctrl.h>

TApplication Application;

TForm::~TForm()
{
    if (Handle && IsWindow(Handle))
        DestroyWindow(Handle);
}

void TApplication::Initialize()
{
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
}

int TApplication::Run(int showCommand)
{
    if (!MainForm || !MainForm->Handle)
        return 0;
    const HWND main = MainForm->Handle;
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
