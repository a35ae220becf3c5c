// Small helpers the command panel's tabs share: named controls and number fields read the way the
// tabs expect (C locale, refusal when the text is not a number).
#pragma once

#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace moraine {

class Prompts;

// A widget's accessible name and object name, so screen readers and tests find it by its label.
template <class W> W* Named(W* widget, const QString& name) {
    widget->setAccessibleName(name);
    widget->setObjectName(name);
    return widget;
}

QLineEdit* NumberEdit(QWidget* parent, const QString& name, int width = 56);
QLabel* ReadOut(QWidget* parent, const QString& name);
QPushButton* Button(QWidget* parent, const QString& text, const QString& name = {});

// The edit's number; false after telling the user when the text is not one.
bool ReadInt(const QLineEdit* edit, Prompts& prompts, QWidget* parent, int& value);
bool ReadFloat(const QLineEdit* edit, Prompts& prompts, QWidget* parent, float& value);
// "%d" of a value with its fraction cut off.
QString WholeNumber(double value);
// A float as the edits show it: no trailing zeros.
QString Decimal(double value);

} // namespace moraine
