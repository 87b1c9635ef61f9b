// The clipboard on Wayland. A compositor takes an offer only while one of the program's windows
// has the keyboard focus, and only with the serial of an input event the program received; Qt
// offers with the serial of the last pointer or key event, which at start-up is none, so its
// offer then is ignored without a word. Here the offer carries the serial of the latest keyboard
// focus, click or key; made before any window had the focus, it waits for the first focus. It
// counts as taken only once the compositor has made it the selection.
#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace tarnik {

class WaylandClipboard {
public:
    using Report = std::function<void(const QString& message)>;

    // Null unless the program runs on Wayland. `failed` is told of every offer the compositor did
    // not take, with `message`; it is called from the event loop, never from inside Put. The code
    // that speaks Wayland is a module of the package's own (TARNIK_WAYLAND_MODULE_NAME, beside
    // the holder), loaded only here: on X11 the program does not load libwayland-client at all.
    // Without the module every offer fails, and standard error says why.
    static std::unique_ptr<WaylandClipboard> Open(const QString& message, Report failed);
    virtual ~WaylandClipboard() = default;

    // Offers `text` as the selection, as text only, now or at the first keyboard focus.
    virtual void Put(const QString& text) = 0;

    // An offer was made and nothing has replaced it yet (as far as the compositor has said).
    virtual bool Owns() const = 0;
};

// The module's entry: the clipboard on the application's Wayland connection. The caller owns it.
using OpenWaylandClipboard = WaylandClipboard*(const QString& message, WaylandClipboard::Report failed);
inline constexpr char OpenWaylandClipboardName[] = "tarnik_wayland_clipboard_open";

} // namespace tarnik
