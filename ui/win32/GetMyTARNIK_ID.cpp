// GetMyTARNIK_ID: shows this computer's HWID in one window and puts it on the clipboard.

#include "support/Text_win.h"
#include "ui/FormDesign.h"
#include "ui/win32/Application.h"
#include "ui/win32/GetmyHWID.h"
#include "ui/win32/StyleManager.h"

#include <windows.h>

#include <exception>

using namespace tarnik;

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int showCommand)
{
    try {
        Application.Initialize();
        Application.Title = Utf8ToWide(FormDesign::AppTitle);
        TStyleManager::TrySetStyle(FormDesign::StyleName, true);
        // The main window is created unowned, so it and not a hidden one has the taskbar button.
        Application.CreateForm(Form4);
        return Application.Run(showCommand);
    } catch (const std::exception& failure) {
        // Only a window that cannot be made at all comes here.
        Application.ShowException(nullptr, failure);
        return 1;
    }
}
