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
class Prompts;

// The 160 x 160 palette box: every cell of the current show mode drawn from the palette.
class PaletteBox : public QWidget {
    Q_OBJECT
public:
    PaletteBox(Document& document, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {160, 160}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Document& m_document;
};

// A 64 x 64 box: the selected index's colour or its texture.
class SwatchBox : public QWidget {
    Q_OBJECT
public:
    enum Kind { Colour, Texture };
    SwatchBox(Document& document, Kind kind, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Document& m_document;
    Kind m_kind;
};

class AlphamapTab : public QWidget {
    Q_OBJECT
public:
    AlphamapTab(Document& document, Prompts& prompts, QWidget* parent = nullptr);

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

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void createEntry();
    void changeColour(int index);
    void showState();

    Document& m_document;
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
    int m_dragSource = -1;
};

} // namespace moraine
