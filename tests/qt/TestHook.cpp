// Linked into the test builds only: reports what the tests cannot read through X, as JSON lines on
// stdout. Each message box is reported when it shows; the line "dump" on stdin reports the
// identifier window's widgets, "repaint" asks the window to paint and reports when it did, the
// line "close" closes it; "hang-at-exit" makes the application object's end never return, as Qt's
// Wayland connection at times does. Qt runs it when the application object is made, so the program's
// own start-up is the same as the product's.
#include "ui/qt/GetmyHWID.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QStyle>

#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>

using namespace tarnik;

namespace {

void Emit(const QJsonObject& object)
{
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fflush(stdout);
}

QJsonObject Rect(const QWidget* widget)
{
    return {{"left", widget->x()}, {"top", widget->y()}, {"width", widget->width()}, {"height", widget->height()}};
}

QJsonObject Font(const QFont& font)
{
    const QFontMetrics metrics(font);
    return {{"family", QFontInfo(font).family()}, {"pixelSize", font.pixelSize()}, {"stretch", font.stretch()},
        {"ascent", metrics.ascent()}, {"descent", metrics.descent()}};
}

void Dump()
{
    QJsonObject out{{"event", "dump"}, {"style", QApplication::style()->objectName()},
        {"platform", QGuiApplication::platformName()}};
    if (Form4) {
        out["caption"] = Form4->windowTitle();
        out["client"] = Rect(Form4);
        out["minimum"] = QJsonObject{{"width", Form4->minimumWidth()}, {"height", Form4->minimumHeight()}};
        out["maximum"] = QJsonObject{{"width", Form4->maximumWidth()}, {"height", Form4->maximumHeight()}};
        out["active"] = Form4->isActiveWindow();
        QJsonObject edit = Rect(Form4->Edit1);
        edit["text"] = Form4->Edit1->text();
        edit["selected"] = Form4->Edit1->selectedText();
        edit["readOnly"] = Form4->Edit1->isReadOnly();
        edit["focus"] = Form4->Edit1->hasFocus();
        edit["font"] = Font(Form4->Edit1->font());
        QJsonObject label = Rect(Form4->Label1);
        label["text"] = Form4->Label1->text();
        label["font"] = Font(Form4->Label1->font());
        label["advance"] = QFontMetrics(Form4->Label1->font()).horizontalAdvance(Form4->Label1->text());
        out["edit"] = edit;
        out["label"] = label;
    }
    Emit(out);
}

bool PaintAsked = false;

// Goes with the application object, and keeps it from going.
class Hang : public QObject {
public:
    using QObject::QObject;
    ~Hang() override
    {
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    }
};

class Observer : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && PaintAsked && watched == Form4) {
            PaintAsked = false;
            Emit({{"event", "painted"}});
        }
        if (event->type() == QEvent::Show) {
            if (auto* box = qobject_cast<QMessageBox*>(watched)) {
                QJsonArray buttons;
                for (QAbstractButton* button : box->buttons())
                    buttons.append(box->standardButton(button) == QMessageBox::Ok ? "OK"
                            : box->standardButton(button) == QMessageBox::Close   ? "Close"
                                                                                  : button->text());
                Emit({{"event", "message"}, {"title", box->windowTitle()}, {"text", box->text()},
                    {"critical", box->icon() == QMessageBox::Critical}, {"buttons", buttons},
                    {"style", QApplication::style()->objectName()}});
            }
        }
        return false;
    }
};

void InstallTestHook()
{
    qApp->installEventFilter(new Observer(qApp));
    auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, qApp);
    QObject::connect(input, &QSocketNotifier::activated, qApp, [input] {
        char buffer[256];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            input->setEnabled(false);
            return;
        }
        const QByteArray command(buffer, static_cast<int>(got));
        if (command.contains("dump"))
            Dump();
        if (command.contains("hang-at-exit"))
            new Hang(qApp);
        if (command.contains("repaint") && Form4) {
            PaintAsked = true;
            Form4->update();
        }
        // Closed as a window manager closes it, where the test cannot reach one (weston's kiosk shell).
        if (command.contains("close") && Form4)
            Form4->close();
    });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallTestHook)
