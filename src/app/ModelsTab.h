// The Models tab: the model library as a list, and front and side outlines of the chosen model.
#pragma once

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QDoubleSpinBox;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;
class QPushButton;

namespace moraine {

class CMd3Model;
struct CModelKeys;

class Document;

// A 96 x 96 outline of the chosen model seen from the front (X, Z) or the side (Y, Z), framed by a
// one-pixel black line just outside it.
class ModelPreview : public QWidget {
    Q_OBJECT
public:
    enum View { Front, Side };
    static constexpr int kSize = 96;
    ModelPreview(Document& document, View view, QWidget* parent = nullptr);

    // The outline alone, as drawn inside the frame (tests look at it pixel by pixel).
    static void DrawOutline(QPainter& painter, const CMd3Model* model, View view);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Document& m_document;
    View m_view;
};

class ModelsTab : public QWidget {
    Q_OBJECT
public:
    ModelsTab(Document& document, QWidget* parent = nullptr);

    void reset();
    void documentChanged(unsigned changes);
    // Lists the library again: a tree of its folders, mapobjects first, folders before models.
    void fillModels();
    // Shows only the models whose name (folders included) holds the text, in any case, with their
    // folders open; an empty filter shows every model.
    void setFilter(const QString& text);

    QTreeWidget* list() const { return m_list; }
    QLineEdit* filterBox() const { return m_filter; }
    // The row of a library model in the tree, or null.
    QTreeWidgetItem* itemOf(const CMd3Model* model) const;
    ModelPreview* frontView() const { return m_front; }
    ModelPreview* sideView() const { return m_side; }
    QDoubleSpinBox* angleBox() const { return m_angle; }
    QDoubleSpinBox* scaleBox() const { return m_scale; }
    QCheckBox* keepHeightBox() const { return m_keepHeight; }
    QPushButton* scatterButton() const { return m_scatter; }

signals:
    // Scatter... was clicked: the main window asks for the rules and scatters the chosen model.
    void scatterRequested();

private:
    // The selected placed model's keys into the fields (disabled without a selection).
    void showKeys();
    void changeKeys(const std::function<void(CModelKeys&)>& change);

    Document& m_document;
    QLineEdit* m_filter;
    QTreeWidget* m_list;
    ModelPreview* m_front;
    ModelPreview* m_side;
    QDoubleSpinBox* m_angle;
    QDoubleSpinBox* m_scale;
    QCheckBox* m_keepHeight;
    QPushButton* m_scatter;
    std::vector<std::string> m_listed; // the paths listed, to notice a reloaded library
};

} // namespace moraine
