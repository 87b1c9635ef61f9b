// The identifier window: the HWID in a large read-only field, a caption under it, and the HWID
// on the clipboard at creation and on every click on either.
#pragma once

#include "ui/ShownHWID.h"

#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;

namespace tarnik {

class TextClipboard;

class TForm4 : public QWidget {
    Q_OBJECT

public:
    // Builds the window with its designed properties; the creation handler runs in DoCreate.
    TForm4();
    ~TForm4() override;

    // Runs FormCreate once the window is fully built and Form4 refers to it; a failure is
    // reported and the window is still complete.
    void DoCreate();

    QLineEdit* Edit1;
    QLabel* Label1;

    void FormCreate(QObject* Sender);
    // Enter and Space in the field run Edit1Click too.
    void Edit1Click(QObject* Sender);
    void Label1Click(QObject* Sender);
    // Ctrl+C, Ctrl+Insert and the field's Copy command: the selection, put the way a click puts
    // the HWID, so that a failed put is reported and the placeholder is never copied.
    void Edit1Copy(QObject* Sender);

    // What the window still has on the clipboard as it closes (it puts nothing without a HWID).
    QString ClipboardText() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Runs a handler with every failure caught and reported here: none may reach the event loop.
    void RunHandler(void (TForm4::*handler)(QObject*), QObject* Sender);
    void AutoSizeEdit();
    void AutoSizeLabel();
    bool Edit1Key(QEvent* event);
    void Edit1ContextMenu(QEvent* event);
    void PutHWIDOnClipboard();

    ShownHWID HWID;
    std::unique_ptr<TextClipboard> Clipboard;
};

extern TForm4* Form4;

} // namespace tarnik
