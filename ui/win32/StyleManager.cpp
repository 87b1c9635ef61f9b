/*
 * Looks a visual style up by name among the executable's own resources and keeps a copy as the
 * active one. Each TrySetStyle call enumerates and parses those resources afresh, then searches
 * the result. Only a match replaces Active, so a failed call leaves an earlier style in force.
 * ActiveStyle returns null until the first match.
 */
#include "ui/win32/StyleManager.h"

#include "support/Text_win.h"
#include "ui/win32/Application.h"
#include "ui/win32/resource.h"

#include <windows.h>
#include <commctrl.h>

#include <optional>
#include <vector>

namespace tarnik {

namespace {

std::optional<VisualStyle> Active;

// A resource's bytes stay mapped for the life of the module: nothing to free.
std::string_view ResourceData(HMODULE module, const wchar_t* type, const wchar_t* name)
{
    const HRSRC info = FindResourceW(module, name, type);
    if (!info)
        return {};
    const HGLOBAL loaded = LoadResource(module, info);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data)
        return {};
    return {static_cast<const char*>(data), SizeofResource(module, info)};
}

BOOL CALLBACK AddCarriedStyle(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR param)
{
    auto& styles = *reinterpret_cast<std::vector<VisualStyle>*>(param);
    if (auto style = ParseVisualStyle(ResourceData(module, type, name)))
        styles.push_back(std::move(*style));
    // TRUE keeps the enumeration going, so data that does not parse is skipped and later resources
    // are still read.
    return TRUE;
}

std::vector<VisualStyle> CarriedStyles()
{
    std::vector<VisualStyle> styles;
    // Fails with ERROR_RESOURCE_TYPE_NOT_FOUND when the executable carries none.
    EnumResourceNamesW(GetModuleHandleW(nullptr), TEXT(IDR_STYLE_TYPE), AddCarriedStyle,
        reinterpret_cast<LONG_PTR>(&styles));
    return styles;
}

void ShowStyleNotFound(std::string_view name)
{
    const std::wstring text = Utf8ToWide(StyleNotFoundMessage(name));
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hInstance = GetModuleHandleW(nullptr);
    config.pszWindowTitle = Application.Title.c_str();
    config.pszMainIcon = TD_ERROR_ICON;
    config.pszContent = text.c_str();
    config.dwCommonButtons = TDCBF_CLOSE_BUTTON;
    // If the task dialog fails, a plain message box shows the same text.
    if (FAILED(TaskDialogIndirect(&config, nullptr, nullptr, nullptr)))
        MessageBoxW(nullptr, text.c_str(), Application.Title.c_str(), MB_ICONERROR | MB_OK);
}

} // namespace

bool TStyleManager::TrySetStyle(std::string_view name, bool showErrorDialog)
{
    const std::vector<VisualStyle> carried = CarriedStyles();
    // This program loads no styles of its own: only those it carries can match.
    if (const VisualStyle* style = FindVisualStyle(name, {}, carried)) {
        // The match is a pointer and the searched list dies on return, so Active takes a copy.
        Active = *style;
        return true;
    }
    if (showErrorDialog)
        ShowStyleNotFound(name);
    return false;
}

const VisualStyle* TStyleManager::ActiveStyle()
{
    // Points into Active itself: a later match is assigned in place, changing what earlier
    // callers' pointers show.
    return Active ? &*Active : nullptr;
}

} // namespace tarnik
