// The yardsticks for start-up: the least a Qt 6 Widgets program does to show a window, and with
// WITH_TEXT the least one that shows a field and a caption like ours (same texts, fonts, sizes).
#include <QApplication>
#include <QWidget>
#ifdef WITH_TEXT
#include <QLabel>
#include <QLineEdit>
#endif

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Minimal Qt window"));
    window.resize(489, 58);
#ifdef WITH_TEXT
    QFont fieldFont(QStringLiteral("DejaVu Sans Condensed"));
    fieldFont.setPixelSize(30);
    fieldFont.setBold(true);
    auto* field = new QLineEdit(QStringLiteral("0123456789ABCDEF0123456789ABCDEF"), &window);
    field->setFont(fieldFont);
    field->setGeometry(0, 0, 489, 43);
    QFont captionFont(QStringLiteral("DejaVu Sans"));
    captionFont.setPixelSize(13);
    auto* caption = new QLabel(QString::fromUtf8("Скопировано в буфер обмена"), &window);
    caption->setFont(captionFont);
    caption->move(143, 43);
#endif
    window.show();
    return app.exec();
}
