// Edit / Entire Flip | Mirror: which half of the terrain is kept and how the other half is made from it
// (rotated by 180 degrees or mirrored), optionally doubling the grid first.
#pragma once

#include <QDialog>
#include <QWidget>

class QButtonGroup;
class QCheckBox;

namespace moraine {

// One choice drawn: X axis red to the right, Y green upwards, the kept half grey, an arrow towards the
// other half and the result in black.
class FlipMirrorPicture : public QWidget {
    Q_OBJECT
public:
    FlipMirrorPicture(int choice, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {72, 72}; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    int m_choice;
};

class FlipMirrorDialog : public QDialog {
    Q_OBJECT
public:
    explicit FlipMirrorDialog(QWidget* parent = nullptr);

    // 0..3: the north, south, east or west half kept, the other half its copy rotated by 180 degrees;
    // 4..7: the same halves, the other half their mirror image.
    int choice() const;
    void setChoice(int choice);
    bool doubleGrid() const;

    // The accessible name of a choice's button.
    static QString choiceName(int choice);

private:
    QButtonGroup* m_group = nullptr;
    QCheckBox* m_double = nullptr;
};

} // namespace moraine
