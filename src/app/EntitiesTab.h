// The Entities tab: the class placed by Ctrl+double-click, the list of point entities (class, position,
// keys) and the selected entity's fields: position, height above the ground, angle and keys.
#pragma once

#include "common/Result.h"

#include <QWidget>

// Declares a panel that works on a document, an editor state and prompts owned elsewhere, which
// must outlive it. The owner calls reset() to refill everything and documentChanged() with change
// bits to refresh what they concern; user edits travel the other way, from the widgets to the
// document.
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;

namespace moraine {

class Document;
struct EditorState;
class Prompts;

class EntitiesTab : public QWidget {
    Q_OBJECT
public:
    EntitiesTab(Document& document, EditorState& editor, Prompts& prompts, QWidget* parent = nullptr);

    void reset();
    // The argument is a mask of kChange bits; several may be set at once.
    void documentChanged(unsigned changes);

    // These accessors hand out the live child widgets; the tab remains their owner.
    QComboBox* classBox() const { return m_class; }
    QListWidget* list() const { return m_list; }
    QDoubleSpinBox* xBox() const { return m_x; }
    QDoubleSpinBox* yBox() const { return m_y; }
    QDoubleSpinBox* heightBox() const { return m_height; }
    QDoubleSpinBox* angleBox() const { return m_angle; }
    QTableWidget* keyTable() const { return m_keys; }
    QLineEdit* keyEdit() const { return m_key; }
    QLineEdit* valueEdit() const { return m_value; }
    QPushButton* addButton() const { return m_add; }
    QPushButton* deleteButton() const { return m_delete; }
    QPushButton* setKeyButton() const { return m_setKey; }
    QPushButton* removeKeyButton() const { return m_removeKey; }

private:
    void fillClasses();
    void fillList();
    // Fills the fields from the selection, or disables them when there is none.
    void showSelected();
    void moveSelected();
    void report(const Result& result);

    Document& m_document;
    EditorState& m_editor;
    Prompts& m_prompts;
    // The widgets are children of the tab, so Qt deletes them with it.
    QComboBox* m_class;
    QListWidget* m_list;
    QDoubleSpinBox* m_x;
    QDoubleSpinBox* m_y;
    QDoubleSpinBox* m_height;
    QDoubleSpinBox* m_angle;
    QTableWidget* m_keys;
    QLineEdit* m_key;
    QLineEdit* m_value;
    QPushButton* m_add;
    QPushButton* m_delete;
    QPushButton* m_setKey;
    QPushButton* m_removeKey;
};

} // namespace moraine
