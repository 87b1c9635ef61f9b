#include "ui/qt/Clipboard.h"

#include "identifier/Errors.h"
#include "ui/qt/WaylandClipboard.h"

#include <QClipboard>
#include <QGuiApplication>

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
        return;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(text, QClipboard::Clipboard);
    // On X11 the text is only offered while this program owns the CLIPBOARD selection; Qt merely
    // warns when the server refuses it.
    if (!clipboard->ownsClipboard())
        throw Exception(NotTaken);
}
