#include "ui/qt/clipboard/Clipboard.h"

#include "identifier/Errors.h"
#include "ui/qt/clipboard/WaylandClipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace tarnik {

namespace {
constexpr char NotTaken[] = "The HWID could not be put on the clipboard.";
}

TextClipboard::TextClipboard(std::function<void(const QString& message)> failed)
    : Wayland(WaylandClipboard::Open(QString::fromLatin1(NotTaken), std::move(failed)))
{
}

TextClipboard::~TextClipboard() = default;

void TextClipboard::Put(const QString& text)
{
    if (Wayland) {
        Wayland->Put(text);
        Last = text;
        return;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(text, QClipboard::Clipboard);
    // On X11 the text is only offered while this program owns the CLIPBOARD selection; Qt merely
    // warns when the server refuses it.
    if (!clipboard->ownsClipboard()) {
        Last.clear();
        throw Exception(NotTaken);
    }
    Last = text;
}

QString TextClipboard::Owned() const
{
    if (Last.isEmpty())
        return {};
    if (Wayland)
        return Wayland->Owns() ? Last : QString();
    return QGuiApplication::clipboard()->ownsClipboard() ? Last : QString();
}

} // namespace tarnik
