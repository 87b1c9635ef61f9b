// Putting a text on the clipboard, offered as text only.
#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace tarnik {

class WaylandClipboard;

class TextClipboard {
public:
    // `failed` is told, from the event loop, of a put that turned out to fail after Put returned:
    // on Wayland the compositor answers later.
    explicit TextClipboard(std::function<void(const QString& message)> failed);
    ~TextClipboard();

    // Replaces the clipboard's content with `text`. Throws Exception when the clipboard cannot be
    // taken at once (X11).
    void Put(const QString& text);

    // The text last put, while this program still owns the clipboard with it; null before any put
    // and once another program has copied.
    QString Owned() const;

private:
    std::unique_ptr<WaylandClipboard> Wayland; // null on X11
    QString Last;
};

} // namespace tarnik
