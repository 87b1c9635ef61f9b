#include "ui/qt/Failure.h"

#include "ui/FormDesign.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QSpacerItem>
#include <QString>

namespace tarnik {

void ShowMessageBox(QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButton button, QWidget* parent)
{
    // The application title, not the window caption: Qt's display name would be appended to every
    // window title on X11, so the title is given here instead.
    const QString title = QString::fromUtf8(FormDesign::AppTitle);
    QMessageBox box(icon, title, text, button, parent);
    // A short text makes a box so narrow that window managers cut its title; room for the title
    // in a bold face, the window manager's buttons and margins keeps it whole.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        QFont bold = box.font();
        bold.setBold(true);
        const int width = QFontMetrics(bold).horizontalAdvance(title) * 5 / 4 + 140;
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
            grid->columnCount());
    }
    box.exec();
}

void ReportFailure(const QString& message, QWidget* parent)
{
    ShowMessageBox(QMessageBox::Critical, message, QMessageBox::Ok, parent);
}

QString FailureText(const std::exception& failure)
{
    return QString::fromUtf8(failure.what());
}

} // namespace tarnik
