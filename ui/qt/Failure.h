// How the program tells the user that something failed.
#pragma once

#include <exception>

class QString;
class QWidget;

// A modal box with the critical icon, one OK button and the application title.
void ReportFailure(const QString& message, QWidget* parent = nullptr);

// The failure's own text; EOSError messages carry Windows line breaks.
QString FailureText(const std::exception& failure);
