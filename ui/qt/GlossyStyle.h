// Our carried visual styles as Qt styles, and the start-up step that applies one by name.
#pragma once

#include "ui/VisualStyle.h"

#include <QProxyStyle>

namespace tarnik {

// Paints a VisualStyle over Fusion: every top-level window gets the style's gradient with a gloss
// band over its upper part, captions are engraved, fields framed in the style's colours and
// buttons glassy.
class GlossyStyle : public QProxyStyle {
    Q_OBJECT

public:
    explicit GlossyStyle(const VisualStyle& style);

    QPalette standardPalette() const override;
    void polish(QPalette& palette) override;
    void polish(QWidget* widget) override;
    void unpolish(QWidget* widget) override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
        const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
        const QWidget* widget = nullptr) const override;
    void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette, bool enabled,
        const QString& text, QPalette::ColorRole textRole = QPalette::NoRole) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
        QStyleHintReturn* returnData = nullptr) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PaintWindow(QWidget* window) const;

    VisualStyle Style;
};

// Makes the style called `name` the application's style. The name is compared without regard to
// case, first with the styles Qt has (QStyleFactory), then with the styles carried as resources
// under ":/styles", each known by the name its data declares. Without a match the user is told
// and the default look stays. Returns whether a style was applied.
bool TrySetStyle(const char* name);

} // namespace tarnik
