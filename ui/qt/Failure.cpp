#include "Failure.h"

#include "FormDesign.h"

#include <QMessageBox>
#include <QString>

void ReportFailure(const QString& message, QWidget* parent)
{
    // The application title, not the window caption: Qt's display name would be appended to every
    // window title on X11, so the title is given here instead.
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(FormDesign::AppTitle), message,
        QMessageBox::Ok, parent);
    box.exec();
}

QString FailureText(const std::exception& failure)
{
    QString text = QString::fromUtf8(failure.what());
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text;
}
