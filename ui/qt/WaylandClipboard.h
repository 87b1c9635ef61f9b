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
    // not take, with `message`; it is called from the event loop, never from inside Put.
    static std::unique_ptr<WaylandClipboard> Open(const QString& message, Report failed);
    ~WaylandClipboard();

    // Offers `text` as the selection, as text only, now or at the first keyboard focus.
    void Put(const QString& text);

    // An offer was made and nothing has replaced it yet (as far as the compositor has said).
    bool Owns() const;

    struct Connection;

private:
    explicit WaylandClipboard(std::unique_ptr<Connection> connection);
    std::unique_ptr<Connection> Wayland;
};

} // namespace tarnik
