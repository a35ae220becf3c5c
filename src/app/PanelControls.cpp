/*
 * Builds the small labelled controls of the panel and converts between their text and numbers; the
 * two readers report bad text through Prompts and leave the caller's value untouched when they
 * return false.
 */
#include "app/PanelControls.h"

#include "app/Prompts.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>

namespace moraine {

QLineEdit* NumberEdit(QWidget* parent, const QString& name, int width) {
    auto* edit = Named(new QLineEdit(parent), name);
    edit->setFixedWidth(width);
    return edit;
}

QLabel* ReadOut(QWidget* parent, const QString& name) {
    auto* label = Named(new QLabel(parent), name);
    label->setMinimumWidth(40);
    label->setFrameShape(QFrame::StyledPanel);
    label->setFrameShadow(QFrame::Sunken);
    return label;
}

QPushButton* Button(QWidget* parent, const QString& text, const QString& name) {
    return Named(new QPushButton(text, parent), name.isEmpty() ? text : name);
}

bool ReadInt(const QLineEdit* edit, Prompts& prompts, QWidget* parent, int& value) {
    bool ok = false;
    const int v = edit->text().trimmed().toInt(&ok);
    if (!ok) {
        prompts.Message(parent, "Please enter an integer.");
        return false;
    }
    value = v;
    return true;
}

bool ReadFloat(const QLineEdit* edit, Prompts& prompts, QWidget* parent, float& value) {
    bool ok = false;
    const float v = edit->text().trimmed().toFloat(&ok);
    // toFloat accepts "inf" and "nan", which would otherwise pass as numbers.
    if (!ok || !std::isfinite(v)) {
        prompts.Message(parent, "Please enter a number.");
        return false;
    }
    value = v;
    return true;
}

QString WholeNumber(double value) {
    if (!std::isfinite(value)) return "0";
    // Cuts towards zero: 2.7 gives 2 and -2.7 gives -2.
    return QString::number(static_cast<long long>(std::trunc(value)));
}

QString Decimal(double value) {
    // Seven significant digits hide float noise: 0.1f widened to double shows as 0.1. Large values
    // turn to exponents: 12345678 gives 1.234568e+07.
    return QString::number(value, 'g', 7);
}

} // namespace moraine
