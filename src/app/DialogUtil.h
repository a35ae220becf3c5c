// Small helpers shared by the editor's dialogs.
#pragma once

#include <QString>
#include <QWidget>

namespace moraine {

// Gives a control its accessible name (its label, so screen readers and tests find it) and returns it.
template <class W> W* Named(W* widget, const QString& name) {
    widget->setAccessibleName(name);
    return widget;
}

// The child of a dialog with this accessible name, or null.
template <class W> W* FindNamed(const QWidget* parent, const QString& name) {
    for (W* w : parent->findChildren<W*>())
        if (w->accessibleName() == name) return w;
    return nullptr;
}

} // namespace moraine
