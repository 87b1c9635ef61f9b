#include "Clipboard.h"

#include "Errors.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QString>

void PutOnClipboard(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(text, QClipboard::Clipboard);
    // On X11 the text is only offered while this program owns the CLIPBOARD selection; Qt merely
    // warns when the server refuses it.
    if (!clipboard->ownsClipboard())
        throw Exception("The HWID could not be put on the clipboard.");
}
