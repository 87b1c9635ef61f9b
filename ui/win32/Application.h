// The application object: title, main window, failure reports and the message loop.
#pragma once

#include "support/ScopedWin.h"
#include "support/Text_win.h"
#include "ui/FormDesign.h"

#include <windows.h>

#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace tarnik {

// A top-level window of the program; the application owns it. The form owns its window: the
// window's user data points at the form from WM_NCCREATE until WM_NCDESTROY, when the system has
// destroyed it and the form lets it go; a window still there when the form goes is destroyed.
class TForm {
public:
    TForm() = default;
    TForm(const TForm&) = delete;
    TForm& operator=(const TForm&) = delete;
    virtual ~TForm();

    HWND Handle() const noexcept { return Window.get(); }

    // Builds the window and its controls, then runs its creation handler. Called once the
    // caller's reference already points at this object.
    virtual void Construct() = 0;

protected:
    // The window procedure of every form's class; CreateWindowExW takes the form as its parameter.
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // The form a window belongs to, or null before WM_NCCREATE, after WM_NCDESTROY and once the
    // form is being destroyed.
    static TForm* FromWindow(HWND window) noexcept;
    // The window's messages from WM_NCCREATE to WM_NCDESTROY, during which Handle() is still the window.
    virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;

private:
    UniqueWindow Window;
};

class TApplication {
public:
    // Common controls of the manifest's version 6 (the task dialog, themed controls).
    void Initialize();

    // Captions every failure report.
    std::wstring Title;

    // Creates a window of class TFormClass and makes `reference` point at it before the window
    // is built, so that its creation handler can use the reference. The first window created is
    // the main window: unowned, so it carries the taskbar button.
    template <class TFormClass>
    void CreateForm(TFormClass*& reference)
    {
        auto form = std::make_unique<TFormClass>();
        reference = form.get();
        Forms.push_back(std::move(form));
        reference->Construct();
        if (!MainForm)
            MainForm = reference;
    }

    // Shows the main window in `showCommand` and dispatches messages until it is closed.
    int Run(int showCommand);

    // The failure report: error icon, OK, the title as caption, the failure's message as text.
    // `owner` is the window the report is modal to, or null before any window is visible.
    void ShowException(HWND owner, const std::exception& failure) const;
    void ShowException(HWND owner, const std::wstring& message) const;

private:
    std::vector<std::unique_ptr<TForm>> Forms;
    TForm* MainForm = nullptr;
};

extern TApplication Application;

// Runs `handler`; a failure it raises is reported with `owner` and goes no further, so that no
// exception ever crosses a window procedure.
template <class Handler>
void RunHandler(HWND owner, Handler&& handler) noexcept
{
    try {
        handler();
    } catch (const std::exception& failure) {
        Application.ShowException(owner, failure);
    } catch (...) {
        Application.ShowException(owner, Utf8ToWide(FormDesign::UnexpectedFailure));
    }
}

} // namespace tarnik
