/*
 * Supplies Qt with accessible interfaces for widgets that carry a mark. The two Mark functions
 * install the factory and set a dynamic property on the widget; Factory reads that property when
 * Qt first asks for the widget's interface and picks the matching class. Qt keeps the interface it
 * gets, so a widget has to be marked before that first request.
 */
#include "app/Accessible.h"

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>

namespace moraine {

namespace {

const char* kReadableText = "moraineReadableText";
const char* kPressable = "morainePressable";

class ReadableLabel : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit ReadableLabel(QLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        // The text interface is the second base and lies at another address than the object, so
        // the cast must happen before the pointer becomes a void*.
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override {
        // Only the value is replaced; name and description still come from the widget's own
        // settings.
        if (t == QAccessible::Value) return label()->text();
        return QAccessibleWidget::text(t);
    }

    // Read only, one line, no selection.
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    // The end is exclusive: text(2, 5) gives the three characters at 2, 3 and 4.
    QString text(int start, int end) const override { return label()->text().mid(start, end - start); }
    int characterCount() const override { return int(label()->text().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    // Reports the whole text as a single run without attributes.
    QString attributes(int, int* start, int* end) const override {
        *start = 0;
        *end = characterCount();
        return {};
    }

private:
    // The cast holds because the constructor accepts nothing but a QLabel.
    QLabel* label() const { return static_cast<QLabel*>(widget()); }
};

class PressableWidget : public QAccessibleWidget {
public:
    explicit PressableWidget(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Button) {}

    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name != pressAction()) {
            QAccessibleWidget::doAction(name);
            return;
        }
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
        // sendEvent returns after the widget has handled the key, so the event can live on the
        // stack.
        QCoreApplication::sendEvent(widget(), &press);
    }
};

// Qt keeps and deletes the interfaces a factory returns.
QAccessibleInterface* Factory(const QString&, QObject* object) {
    // Null makes Qt go on to its other factories, so unmarked widgets keep their standard
    // interface.
    if (!object || !object->isWidgetType()) return nullptr;
    if (object->property(kReadableText).toBool())
        if (auto* label = qobject_cast<QLabel*>(object)) return new ReadableLabel(label);
    if (object->property(kPressable).toBool()) return new PressableWidget(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

void InstallAccessibility() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(Factory);
}

void MarkReadableText(QLabel* label) {
    InstallAccessibility();
    label->setProperty(kReadableText, true);
}

void MarkPressable(QWidget* widget) {
    InstallAccessibility();
    widget->setProperty(kPressable, true);
}

} // namespace moraine
