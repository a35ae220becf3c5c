// The Grid tab: divisions, widths, cell widths and largest height of the terrain with their Apply
// buttons, the shape lock and alignment, and the terrain's origin in the map.
#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace moraine {

class Document;
class Prompts;

class GridTab : public QWidget {
    Q_OBJECT
public:
    GridTab(Document& document, Prompts& prompts, QWidget* parent = nullptr);

    // Controls back to their initial state, then the values of the terrain.
    void reset();
    void documentChanged(unsigned changes);
    // Divisions, widths, cell widths and largest height from the terrain.
    void showSizes();
    void showOrigin();

    void applyDivisions();
    void applyWidths();
    // False when the reshape to cellsX x cellsY crosses a limit of the map budget and the user declines.
    bool budgetAllows(int cellsX, int cellsY);
    void applyCellWidths();
    void applyMaxHeight();
    void setOrigin();
    void stepOrigin(int button);

signals:
    // The origin moved: the camera moves by this much so that the imported map stays put.
    void cameraMoveRequested(float dx, float dy, float dz);

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool lock() const;
    int alignX() const;
    int alignY() const;
    void report(const QString& text);

    Document& m_document;
    Prompts& m_prompts;
    QLineEdit *m_cellsX, *m_cellsY, *m_widthX, *m_widthY, *m_cellWidthX, *m_cellWidthY, *m_maxHeight;
    QLabel *m_curCellsX, *m_curCellsY, *m_curWidthX, *m_curWidthY, *m_curCellWidthX, *m_curCellWidthY,
        *m_curMaxHeight;
    QCheckBox* m_lock;
    QComboBox *m_alignX, *m_alignY;
    QLineEdit *m_originX, *m_originY, *m_originZ, *m_step;
};

} // namespace moraine
