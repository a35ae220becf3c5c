// The Alphamap tab: the palette box with its show modes and gestures (drag to swap, click the first
// free cell to create, click to select), the selected index's colour and texture, Delete, the paint
// radius and Posterize.
#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;

namespace moraine {

class Document;
struct EditorState;
class Prompts;

// The 160 x 160 palette box: every cell of the current show mode drawn from the palette. From the
// keyboard the arrows move a cursor over the indices and the first free cell (selecting the index
// under it), Space or Enter there does what a click does (the free cell creates an index), Delete
// deletes the selected index.
class PaletteBox : public QWidget {
    Q_OBJECT
public:
    PaletteBox(Document& document, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {160, 160}; }
    int cursor() const { return m_cursor; }

signals:
    void createRequested();
    void deleteRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void moveCursor(int cell);

    Document& m_document;
    int m_cursor = 0;
};

// A 64 x 64 box: the selected index's colour or its texture. Space or Enter activates it as a click.
class SwatchBox : public QWidget {
    Q_OBJECT
public:
    enum Kind { Colour, Texture };
    SwatchBox(Document& document, Kind kind, QWidget* parent = nullptr);

signals:
    void activated();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Document& m_document;
    Kind m_kind;
};

class AlphamapTab : public QWidget {
    Q_OBJECT
public:
    AlphamapTab(Document& document, EditorState& editor, Prompts& prompts, QWidget* parent = nullptr);

    void reset();
    void documentChanged(unsigned changes);

    PaletteBox* paletteBox() const { return m_box; }
    SwatchBox* colourBox() const { return m_colour; }
    // The gestures, in tab coordinates (what the mouse handlers call).
    void pressAt(const QPoint& pos);
    void releaseAt(const QPoint& pos);
    void toggleShowTexture();
    void deleteSelected();
    void posterize();
    // The texture box's action: the focus goes to the texture thumbnails to pick one.
    void chooseTexture();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void createEntry();
    void changeColour(int index);
    void showState();

    Document& m_document;
    EditorState& m_editor;
    Prompts& m_prompts;
    PaletteBox* m_box;
    QComboBox* m_show;
    SwatchBox* m_colour;
    SwatchBox* m_texture;
    QCheckBox* m_showTexture;
    QSlider* m_radius;
    QLineEdit* m_radiusValue;
    QLineEdit* m_levels;
    QCheckBox* m_keepTextures;
    QLabel* m_selectedLabel;
    int m_dragSource = -1;
};

} // namespace moraine
