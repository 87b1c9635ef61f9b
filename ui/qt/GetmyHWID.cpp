#include "ui/qt/GetmyHWID.h"

#include "ui/FontPolicy.h"
#include "ui/FormDesign.h"
#include "ui/qt/clipboard/Clipboard.h"
#include "ui/qt/Failure.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QContextMenuEvent>
#include <QEvent>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>
#include <string_view>

namespace tarnik {

TForm4* Form4 = nullptr;

namespace {

// X11 has no system metric for it; a thin border is one pixel at any resolution here.
constexpr int ThinBorder = 1;

bool Installed(std::string_view family)
{
    return QFontDatabase::hasFamily(QString::fromUtf8(family.data(), static_cast<int>(family.size())));
}

// Sizes are pixels, so the screen's DPI setting does not change them.
QFont MakeFont(const FontPolicy::Face& face, int pixelHeight)
{
    QFont font(QString::fromLatin1(face.Family));
    font.setPixelSize(pixelHeight);
    font.setWeight(face.Bold ? QFont::Bold : QFont::Normal);
    return font;
}

int WidestDigit(const QFont& font)
{
    const QFontMetrics metrics(font);
    int widest = 0;
    for (const char digit : std::string_view(FontPolicy::HexDigits))
        widest = std::max(widest, metrics.horizontalAdvance(QLatin1Char(digit)));
    return widest;
}

// Qt gives a plain QWidget the role of a client area (AT-SPI "filler") even as a top-level
// window; a screen reader announces a window only by the window role.
QAccessibleInterface* AccessibleWindow(const QString& className, QObject* object)
{
    if (className == QLatin1String(TForm4::staticMetaObject.className()) && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}

} // namespace

TForm4::TForm4()
{
    QAccessible::installFactory(AccessibleWindow);
    setObjectName(QStringLiteral("Form4"));
    // Caption bar with a close box only; the fixed size below takes away the sizing frame.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowCloseButtonHint);
    setWindowTitle(QString::fromUtf8(FormDesign::Caption));
    setFont(MakeFont(FontPolicy::Choose(FontPolicy::FormFaces, Installed), FormDesign::FormFontHeight));
    setFixedSize(FormDesign::ClientWidth, FormDesign::ClientHeight);

    // The caption first, then the field, as the window's design lists them.
    Label1 = new QLabel(QString::fromUtf8(FormDesign::LabelText), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(FormDesign::LabelLeft, FormDesign::LabelTop, FormDesign::LabelWidth, FormDesign::LabelHeight);
    Label1->setTextFormat(Qt::PlainText);
    Label1->setFocusPolicy(Qt::NoFocus);
    Label1->installEventFilter(this);

    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(FormDesign::EditLeft, FormDesign::EditTop, FormDesign::EditWidth, FormDesign::EditHeight);
    Edit1->setReadOnly(true);
    Edit1->setText(QString::fromLatin1(FormDesign::Placeholder));
    Edit1->setCursorPosition(0);
    const FontPolicy::Face editFace = FontPolicy::Choose(FontPolicy::EditFaces, Installed);
    QStyleOptionFrame option;
    option.initFrom(Edit1);
    option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, Edit1);
    // QLineEdit keeps two pixels on either side of its text, and one for the cursor.
    const int room = style()->subElementRect(QStyle::SE_LineEditContents, &option, Edit1).width() - 5;
    Edit1->setFont(MakeFont(editFace, FontPolicy::EditFontHeight(editFace, room,
        [&](int height) { return WidestDigit(MakeFont(editFace, height)); })));
    Edit1->installEventFilter(this);
    setFocusProxy(Edit1);
    // What a screen reader says of the field; the window is known by its title.
    Edit1->setAccessibleName(QString::fromUtf8(FormDesign::FieldName));

    AutoSizeEdit();
    AutoSizeLabel();

    Clipboard = std::make_unique<TextClipboard>(
        [this](const QString& message) { ReportFailure(message, isVisible() ? this : nullptr); });
}

TForm4::~TForm4() = default;

void TForm4::DoCreate()
{
    RunHandler(&TForm4::FormCreate, this);
    // The caption, or why there is no HWID, whichever way FormCreate ended.
    Edit1->setAccessibleDescription(QString::fromStdString(HWID.FieldDescription()));
}

void TForm4::FormCreate(QObject* /*Sender*/)
{
    Edit1->setText(QString::fromStdString(HWID.Compute()));
    Edit1->setCursorPosition(0);
    Edit1->move(0, 0);
    const FormLayout layout = LayoutAroundField(Edit1->width(), Edit1->height(), Label1->width(), Label1->height());
    // The window cannot be resized by the user; its client size is its fixed size.
    Form4->setFixedSize(layout.ClientWidth, layout.ClientHeight);
    Label1->move(layout.Label.Left, layout.Label.Top);
    Clipboard->Put(Edit1->text());
}

void TForm4::Edit1Click(QObject* /*Sender*/)
{
    PutHWIDOnClipboard();
}

void TForm4::Label1Click(QObject* /*Sender*/)
{
    PutHWIDOnClipboard();
}

void TForm4::Edit1Copy(QObject* /*Sender*/)
{
    HWID.Require();
    if (Edit1->hasSelectedText())
        Clipboard->Put(Edit1->selectedText());
}

QString TForm4::ClipboardText() const
{
    return Clipboard->Owned();
}

// Without a HWID the clipboard keeps what it has and the failure is shown again.
void TForm4::PutHWIDOnClipboard()
{
    HWID.Require();
    Clipboard->Put(Edit1->text());
}

void TForm4::RunHandler(void (TForm4::*handler)(QObject*), QObject* Sender)
{
    try {
        (this->*handler)(Sender);
    } catch (const std::exception& failure) {
        ReportFailure(FailureText(failure), isVisible() ? this : nullptr);
    } catch (...) {
        ReportFailure(QString::fromUtf8(FormDesign::UnexpectedFailure), isVisible() ? this : nullptr);
    }
}

// The field's height follows its font; the caption is as large as its text on one line.
void TForm4::AutoSizeEdit()
{
    const QFontMetrics metrics(Edit1->font());
    Edit1->resize(Edit1->width(), metrics.ascent() + metrics.descent() + FormDesign::EditFrameBorders * ThinBorder);
}

void TForm4::AutoSizeLabel()
{
    const QFontMetrics metrics(Label1->font());
    Label1->resize(metrics.horizontalAdvance(Label1->text()), metrics.ascent() + metrics.descent());
}

// The field without the mouse. Copying is ours, not QLineEdit's, which would put the text on the
// clipboard past the failure reports and the Wayland offer.
bool TForm4::Edit1Key(QEvent* event)
{
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->matches(QKeySequence::Copy)) {
        RunHandler(&TForm4::Edit1Copy, Edit1);
        return true;
    }
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    const bool copyKey = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space;
    if (copyKey && modifiers == Qt::NoModifier) {
        if (!key->isAutoRepeat())
            RunHandler(&TForm4::Edit1Click, Edit1);
        return true;
    }
    return false;
}

// The field's own menu, with its Copy going the way Ctrl+C goes.
void TForm4::Edit1ContextMenu(QEvent* event)
{
    QMenu* menu = Edit1->createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Known by its text, in the translation the menu itself uses: Qt 6.4 gives it no name.
    const QString copy = QLineEdit::tr("&Copy");
    for (QAction* action : menu->actions()) {
        if (action->text().startsWith(copy)) {
            disconnect(action, &QAction::triggered, Edit1, nullptr);
            connect(action, &QAction::triggered, this, [this] { RunHandler(&TForm4::Edit1Copy, Edit1); });
        }
    }
    menu->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
}

bool TForm4::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (watched == Edit1 && Edit1Key(event))
            return true;
        break;
    case QEvent::ContextMenu:
        if (watched == Edit1) {
            Edit1ContextMenu(event);
            return true;
        }
        break;
    case QEvent::MouseButtonRelease: {
        // A click is a left press and release on the control; Qt delivers the release to the
        // control that got the press.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        auto* control = static_cast<QWidget*>(watched);
        if (mouse->button() == Qt::LeftButton && control->rect().contains(mouse->position().toPoint())) {
            if (watched == Edit1)
                RunHandler(&TForm4::Edit1Click, Edit1);
            else if (watched == Label1)
                RunHandler(&TForm4::Label1Click, Label1);
        }
        break;
    }
    case QEvent::FocusIn:
        // Focus other than by a mouse press on the field selects the whole HWID, also when the
        // window becomes active; QLineEdit itself does so only for the Tab key.
        if (watched == Edit1 && static_cast<QFocusEvent*>(event)->reason() != Qt::MouseFocusReason) {
            Edit1->event(event);
            Edit1->selectAll();
            return true;
        }
        break;
    case QEvent::FontChange:
        if (watched == Edit1)
            AutoSizeEdit();
        else if (watched == Label1)
            AutoSizeLabel();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tarnik
