// How the program tells the user that something failed.
#pragma once

#include <QMessageBox>

#include <exception>

class QString;
class QWidget;

namespace tarnik {

// A modal box titled with the application title, with `icon`, `text` and one `button`.
void ShowMessageBox(QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButton button,
    QWidget* parent = nullptr);

// A failure: the critical icon and one OK button.
void ReportFailure(const QString& message, QWidget* parent = nullptr);

// The failure's own text; its lines end in "\n", as Qt shows them.
QString FailureText(const std::exception& failure);

} // namespace tarnik
