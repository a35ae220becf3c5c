// The Alphamap tab's paint rules: "palette index N where the slope lies between A and B degrees and the
// height between H1 and H2", edited in a table, applied to the whole terrain or painted with in the view.
#pragma once

#include <QDialog>

class QCheckBox;
class QTableWidget;

namespace moraine {

class Document;
struct EditorState;
class Prompts;

class PaintRulesDialog : public QDialog {
    Q_OBJECT
public:
    PaintRulesDialog(Document& document, EditorState& editor, Prompts& prompts, QWidget* parent = nullptr);

    QTableWidget* table() const { return m_table; }
    // The table read back; false after telling the user when a cell is not a number.
    bool readRules();
    // Applies the rules to the whole terrain (one undo step) and says how many vertices changed.
    void applyToTerrain();

private:
    void addRow(int index, float slopeMin, float slopeMax, float heightMin, float heightMax);

    Document& m_document;
    EditorState& m_editor;
    Prompts& m_prompts;
    QTableWidget* m_table;
    QCheckBox* m_paintWith;
};

} // namespace moraine
