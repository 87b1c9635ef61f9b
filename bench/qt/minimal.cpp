// The yardsticks for start-up: the least a Qt 6 Widgets program does to show a window, and with
// WITH_TEXT the least one that shows a field and a caption like ours (same texts, fonts, sizes).
#include <QApplication>
#include <QWidget>
#ifdef WITH_TEXT
#include "ui/FontPolicy.h"

#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>

#include <string_view>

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

using namespace tarnik;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Minimal Qt window"));
    window.resize(489, 58);
#ifdef WITH_TEXT
    const QFont fieldFont = PolicyFont(FontPolicy::Choose(FontPolicy::EditFaces, Installed), 30);
    auto* field = new QLineEdit(QStringLiteral("0123456789ABCDEF0123456789ABCDEF"), &window);
    field->setFont(fieldFont);
    field->setGeometry(0, 0, 489, 43);
    const QFont captionFont = PolicyFont(FontPolicy::Choose(FontPolicy::FormFaces, Installed), 13);
    auto* caption = new QLabel(QString::fromUtf8("Скопировано в буфер обмена"), &window);
    caption->setFont(captionFont);
    caption->move(143, 43);
#endif
    window.show();
    return app.exec();
}
