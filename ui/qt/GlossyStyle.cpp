/*
 * Draws windows in the colours of one VisualStyle. The painting methods derive their colours from
 * the stored style through ColorsOf, draw the parts they know and pass the rest to the Fusion
 * base. Polishing a top-level window installs the style as its event filter, and that filter
 * paints the gradient ahead of the window's own painting. TrySetStyle looks a name up among Qt's
 * styles and those in the resources, and builds a GlossyStyle only for the latter.
 */
#include "ui/qt/GlossyStyle.h"

#include "ui/GlossyPalette.h"
#include "ui/qt/Failure.h"

#include <QApplication>
#include <QDirIterator>
#include <QEvent>
#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

#include <vector>

namespace tarnik {

namespace {

QColor ToQColor(std::uint32_t rgb)
{
    return QColor(static_cast<QRgb>(rgb));
}

QColor Mix(const QColor& from, const QColor& to, int step, int steps)
{
    // rgb() carries the alpha in its top byte, 0xFF for an opaque colour, so the mask cuts
    // 0xFF336699 down to 0x336699, the form ToQColor starts from.
    return ToQColor(MixColors(from.rgb() & 0xFFFFFF, to.rgb() & 0xFFFFFF, step, steps));
}

// The palette's colours as Qt takes them.
struct Colors {
    QColor BackgroundTop, BackgroundBottom, GlossTop, GlossBottom;
    QColor FieldBackground, FieldText, FieldBorder, CaptionText;
    int GlossPercent;
};

Colors ColorsOf(const VisualStyle& s)
{
    const GlossyPalette p = GlossyPalette::From(s);
    // The values are matched to the fields of Colors by position, so the two orders must change
    // together.
    return Colors{ToQColor(p.BackgroundTop), ToQColor(p.BackgroundBottom), ToQColor(p.GlossTop), ToQColor(p.GlossBottom),
        ToQColor(p.FieldBackground), ToQColor(p.FieldText), ToQColor(p.FieldBorder), ToQColor(p.CaptionText), p.GlossPercent};
}

// A glass surface: the gloss band in its upper part over the style's gradient.
void PaintGlass(QPainter* painter, const QRectF& rect, const Colors& c, bool pressed)
{
    QLinearGradient body(rect.topLeft(), rect.bottomLeft());
    body.setColorAt(0, pressed ? c.BackgroundBottom : c.BackgroundTop);
    body.setColorAt(1, pressed ? c.BackgroundTop : c.BackgroundBottom);
    painter->fillRect(rect, body);
    if (pressed)
        return;
    // The band's height is a share of the whole: with GlossPercent at 40, a surface 200 high gets
    // a band of 80. It is painted last because it lies over the gradient.
    const QRectF band(rect.left(), rect.top(), rect.width(), rect.height() * c.GlossPercent / 100.0);
    QLinearGradient gloss(band.topLeft(), band.bottomLeft());
    gloss.setColorAt(0, c.GlossTop);
    gloss.setColorAt(1, c.GlossBottom);
    painter->fillRect(band, gloss);
}

} // namespace

GlossyStyle::GlossyStyle(const VisualStyle& style) : QProxyStyle(QStringLiteral("Fusion")), Style(style)
{
    setObjectName(QString::fromStdString(style.Name));
}

QPalette GlossyStyle::standardPalette() const
{
    const Colors c = ColorsOf(Style);
    const QColor window = Mix(c.BackgroundTop, c.BackgroundBottom, 1, 2);
    QPalette palette(c.GlossBottom, window);
    palette.setColor(QPalette::WindowText, c.CaptionText);
    palette.setColor(QPalette::ButtonText, c.CaptionText);
    palette.setColor(QPalette::Base, c.FieldBackground);
    palette.setColor(QPalette::AlternateBase, Mix(c.FieldBackground, c.GlossBottom, 1, 2));
    palette.setColor(QPalette::Text, c.FieldText);
    palette.setColor(QPalette::Highlight, c.FieldBorder.darker(125));
    palette.setColor(QPalette::HighlightedText, c.FieldBackground);
    palette.setColor(QPalette::ToolTipBase, c.FieldBackground);
    palette.setColor(QPalette::ToolTipText, c.FieldText);
    palette.setColor(QPalette::PlaceholderText, c.FieldBorder);
    // setColor without a group writes all groups, so the disabled colours must come after the
    // general ones or they would be overwritten.
    palette.setColor(QPalette::Disabled, QPalette::Text, c.FieldBorder);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, c.FieldBorder);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, c.FieldBorder);
    return palette;
}

void GlossyStyle::polish(QPalette& palette)
{
    palette = standardPalette();
}

void GlossyStyle::polish(QWidget* widget)
{
    QProxyStyle::polish(widget);
    if (widget->isWindow())
        widget->installEventFilter(this);
}

void GlossyStyle::unpolish(QWidget* widget)
{
    if (widget->isWindow())
        widget->removeEventFilter(this);
    QProxyStyle::unpolish(widget);
}

bool GlossyStyle::eventFilter(QObject* watched, QEvent* event)
{
    // Qt has no primitive for a window's background; the gradient is painted under the window's
    // own painting, which follows this filter.
    if (event->type() == QEvent::Paint && watched->isWidgetType()) {
        auto* window = static_cast<QWidget*>(watched);
        // A widget that was a window when it was polished may have been given a parent since, so
        // this is asked again.
        if (window->isWindow())
            PaintWindow(window);
    }
    return QProxyStyle::eventFilter(watched, event);
}

void GlossyStyle::PaintWindow(QWidget* window) const
{
    // The painter ends with this method, before the window's own painting begins: a widget can
    // have only one active painter.
    QPainter painter(window);
    PaintGlass(&painter, window->rect(), ColorsOf(Style), false);
}

void GlossyStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
    const QWidget* widget) const
{
    const Colors c = ColorsOf(Style);
    switch (element) {
    case PE_PanelLineEdit: {
        // The fill comes from the option's palette and not from the style, so a disabled field or
        // one with its own palette is filled in its own colour.
        painter->fillRect(option->rect, option->palette.base());
        // A field without a frame reports a line width of 0 and gets only the fill; an option of
        // another type makes the cast null, with the same result.
        if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option); frame && frame->lineWidth > 0)
            drawPrimitive(PE_FrameLineEdit, option, painter, widget);
        return;
    }
    case PE_FrameLineEdit: {
        // A crisp outer line in the border colour and a soft inner one between it and the field.
        const QRect r = option->rect;
        painter->save();
        painter->setBrush(Qt::NoBrush);
        painter->setPen(Mix(c.FieldBorder, c.FieldBackground, 3, 4));
        // drawRect with a one-pixel pen reaches one pixel past the width it is given. For a field
        // 100 wide the outer rectangle is 99 wide and covers columns 0 to 99, the inner one is 97
        // wide and covers columns 1 to 98.
        painter->drawRect(r.adjusted(1, 1, -2, -2));
        painter->setPen(option->state & State_HasFocus ? c.FieldBorder.darker(130) : c.FieldBorder);
        painter->drawRect(r.adjusted(0, 0, -1, -1));
        painter->restore();
        return;
    }
    default:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
}

void GlossyStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
    const QWidget* widget) const
{
    if (element == CE_PushButtonBevel) {
        const Colors c = ColorsOf(Style);
        const bool pressed = option->state & (State_Sunken | State_On);
        const bool hovered = option->state & State_MouseOver;
        // Half a pixel inwards, the one-pixel border lies on whole pixels: on a button 80 wide its
        // centre line runs from 0.5 to 79.5, so the stroke stays within 0 to 80.
        const QRectF r = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(r, 3, 3);
        painter->setClipPath(shape);
        PaintGlass(painter, r, c, pressed);
        // The border is stroked along the clip's edge, so the clip must be off or the outer half
        // of the line would be lost.
        painter->setClipping(false);
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        const bool isDefault = button && (button->features & QStyleOptionButton::DefaultButton);
        QColor border = c.FieldBorder;
        if (hovered || isDefault)
            border = border.darker(125);
        painter->setPen(QPen(border, 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(shape);
        painter->restore();
        return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void GlossyStyle::drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette, bool enabled,
    const QString& text, QPalette::ColorRole textRole) const
{
    // Captions are engraved in the glass: a light copy one pixel lower, then the text.
    if (enabled && textRole == QPalette::WindowText && !text.isEmpty()) {
        // Only a copy of the palette is changed, as the second call needs the real text colour.
        QPalette light = palette;
        light.setColor(QPalette::WindowText, ColorsOf(Style).GlossTop);
        QProxyStyle::drawItemText(painter, rect.translated(0, 1), flags, light, enabled, text, textRole);
    }
    QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, textRole);
}

int GlossyStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
    QStyleHintReturn* returnData) const
{
    // Message box buttons carry words only, as on Windows.
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
        return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

bool TrySetStyle(const char* name)
{
    std::vector<VisualStyle> loaded;
    for (const QString& key : QStyleFactory::keys())
        loaded.push_back(VisualStyle{key.toStdString(), {}});

    std::vector<VisualStyle> carried;
    QDirIterator resources(QStringLiteral(":/styles"), QDir::Files);
    while (resources.hasNext()) {
        QFile file(resources.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray data = file.readAll();
        if (auto style = ParseVisualStyle(std::string_view(data.constData(), static_cast<std::size_t>(data.size()))))
            carried.push_back(std::move(*style));
    }

    // The result points into one of the two vectors, so neither may grow or go while it is in use.
    const VisualStyle* found = FindVisualStyle(name, loaded, carried);
    if (!found) {
        ShowMessageBox(QMessageBox::Critical, QString::fromStdString(StyleNotFoundMessage(name)), QMessageBox::Close);
        return false;
    }
    // Comparing addresses tells which list the match came from; one of Qt's own styles is made
    // from its factory name.
    for (const VisualStyle& style : loaded)
        if (&style == found)
            return QApplication::setStyle(QString::fromStdString(style.Name)) != nullptr;
    // QApplication takes ownership of the new style, which holds its own copy of the data, so the
    // vectors may go when this returns.
    QApplication::setStyle(new GlossyStyle(*found));
    return true;
}

} // namespace tarnik
