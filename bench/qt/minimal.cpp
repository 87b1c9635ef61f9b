// The yardsticks for start-up: the least a Qt 6 Widgets program does to show a window; with
// WITH_TEXT a field and a caption like ours (same texts, faces and sizes); with WITH_WORK as well
// the window's work, the HWID computed and put on the clipboard: the floor the window is held to.
#include <QApplication>
#include <QWidget>
#ifdef WITH_TEXT
#ifdef WITH_WORK
#include "identifier/HWIDInformation.h"

#include <QClipboard>
#endif
#include "ui/FontPolicy.h"

#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>

#include <string_view>

using namespace tarnik;

namespace {

// The faces the identifier window would take here, chosen the same way.
QFont PolicyFont(const FontPolicy::Face& face, int pixelSize)
{
    QFont font(QString::fromLatin1(face.Family));
    font.setPixelSize(pixelSize);
    font.setBold(face.Bold);
    return font;
}

bool Installed(std::string_view family)
{
    return QFontDatabase::hasFamily(QString::fromUtf8(family.data(), static_cast<int>(family.size())));
}

} // namespace
#endif

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Minimal Qt window"));
    window.resize(489, 58);
#ifdef WITH_TEXT
#ifdef WITH_WORK
    const QString hwid = QString::fromStdString(GetHWID());
#else
    const QString hwid = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
#endif
    const QFont fieldFont = PolicyFont(FontPolicy::Choose(FontPolicy::EditFaces, Installed), 30);
    auto* field = new QLineEdit(hwid, &window);
    field->setReadOnly(true);
    field->setFont(fieldFont);
    field->setGeometry(0, 0, 489, 43);
    const QFont captionFont = PolicyFont(FontPolicy::Choose(FontPolicy::FormFaces, Installed), 13);
    auto* caption = new QLabel(QString::fromUtf8("Скопировано в буфер обмена"), &window);
    caption->setFont(captionFont);
    caption->move(143, 43);
#ifdef WITH_WORK
    QGuiApplication::clipboard()->setText(hwid, QClipboard::Clipboard);
#endif
#endif
    window.show();
    return app.exec();
}
