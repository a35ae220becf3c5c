/*
 * Offers eight ways of making one half of the terrain from the other as small drawn pictures, and
 * reports which one was picked. A single number from 0 to 7 runs through everything: its remainder
 * by 4 names the kept half, and values below 4 mean a rotation, the rest a mirror image. That
 * number is the place in the grid, the id in the button group and what a picture draws from, so
 * the order of halves must be the same in all of them. A click on a picture only checks its radio
 * button. The dialog changes no terrain itself; it is read through choice() and doubleGrid().
 */
#include "app/FlipMirrorDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cmath>

namespace moraine {

namespace {

// The order gives choice % 4 its meaning and has to match the names in choiceName(). North and
// South must stay the first two, because Transform() tests for them with <= South.
enum Half { North, South, East, West };

// Choice 6, for example, gives 6 % 4 = 2, the east half.
Half KeptHalf(int choice) {
    return static_cast<Half>(choice % 4);
}

// A point of the terrain square, (0,0) south-west, (1,1) north-east, to the other half.
QPointF Transform(int choice, QPointF p) {
    // Turning about the centre reaches the other half whichever one is kept, so the half is not
    // looked at: (0.25, 0.9) in the north goes to (0.75, 0.1) in the south.
    if (choice < 4) return {1 - p.x(), 1 - p.y()};            // rotated by 180 degrees
    // Choice 5 keeps the south: (0.25, 0.2) goes to (0.25, 0.8), with x untouched.
    if (KeptHalf(choice) <= South) return {p.x(), 1 - p.y()}; // across the east-west line
    return {1 - p.x(), p.y()};                                // across the north-south line
}

// A point given within the kept half (u, v in 0..1) on the terrain square.
QPointF InHalf(Half half, double u, double v) {
    // Only the direction across the dividing line is squeezed to half its length. The middle (0.5,
    // 0.5) of the north half becomes (0.5, 0.75); the default case is West.
    switch (half) {
    case North:
        return {u, 0.5 + 0.5 * v};
    case South:
        return {u, 0.5 * v};
    case East:
        return {0.5 + 0.5 * u, v};
    default:
        return {0.5 * u, v};
    }
}

} // namespace

FlipMirrorPicture::FlipMirrorPicture(int choice, QWidget* parent) : QWidget(parent), m_choice(choice) {
    setMinimumSize(72, 72);
    setCursor(Qt::PointingHandCursor);
}

void FlipMirrorPicture::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit clicked();
}

void FlipMirrorPicture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // At the smallest size of 72 the side is 58 and the origin (11, 61), so the square covers 11
    // to 69 across and 3 to 61 down. The shift by 4 leaves more room at the left and bottom, where
    // the axes are drawn.
    const double side = std::min(width(), height()) - 14.0;
    const QPointF origin((width() - side) / 2 + 4, (height() + side) / 2 - 4);
    // Terrain square coordinates to widget pixels (y upwards).
    auto map = [&](QPointF t) { return QPointF(origin.x() + t.x() * side, origin.y() - t.y() * side); };
    const QRectF square(map({0, 1}), map({1, 0}));
    p.fillRect(square, Qt::white);

    const Half half = KeptHalf(m_choice);
    QRectF kept(map(InHalf(half, 0, 1)), map(InHalf(half, 1, 0)));
    p.fillRect(kept.normalized(), QColor(190, 190, 190));

    // An asymmetric "F" in the kept half and what it becomes in the other one.
    static const double shape[][2] = {{0.25, 0.15}, {0.25, 0.85}, {0.75, 0.85}, {0.75, 0.68}, {0.43, 0.68},
                                      {0.43, 0.56}, {0.65, 0.56}, {0.65, 0.40}, {0.43, 0.40}, {0.43, 0.15}};
    QPolygonF source, result;
    for (const auto& pt : shape) {
        // The outline is placed in the kept half first and transformed afterwards, since
        // Transform() works on the whole square and not on coordinates within a half.
        const QPointF t = InHalf(half, pt[0], pt[1]);
        source << map(t);
        result << map(Transform(m_choice, t));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(110, 110, 110));
    p.drawPolygon(source);
    p.setBrush(Qt::black);
    p.drawPolygon(result);

    // The arrow from the kept half towards the other one.
    const QPointF from = map(InHalf(half, 0.5, 0.5));
    const QPointF to = map(Transform(m_choice, InHalf(half, 0.5, 0.5)));
    QLineF arrow(from, to);
    // setLength() keeps the start and pulls the tip back to 80 percent. The start is then taken at
    // 0.2 of the shortened line, so the drawn arrow runs from 16 to 80 percent of the way between
    // the two centres.
    arrow.setLength(arrow.length() * 0.8);
    const QPointF start = arrow.pointAt(0.2);
    p.setPen(QPen(QColor(30, 60, 200), 2));
    p.drawLine(start, arrow.p2());
    // The angle is measured in widget pixels, y downwards, as are the points of the head, so no
    // sign has to be turned. The two rear corners lie 6 pixels from the tip, 0.5 radians to either
    // side of the shaft.
    const double angle = std::atan2(arrow.dy(), arrow.dx());
    QPolygonF head;
    head << arrow.p2() << arrow.p2() - QPointF(std::cos(angle - 0.5) * 6, std::sin(angle - 0.5) * 6)
         << arrow.p2() - QPointF(std::cos(angle + 0.5) * 6, std::sin(angle + 0.5) * 6);
    p.setBrush(QColor(30, 60, 200));
    p.drawPolygon(head);

    // Without this the outline would be filled with the arrow's blue and cover the picture.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::black, 1));
    p.drawRect(square);
    // The axes from the south-west corner.
    p.setPen(QPen(Qt::red, 2));
    p.drawLine(origin, origin + QPointF(side * 0.45, 0));
    p.setPen(QPen(QColor(0, 170, 0), 2));
    p.drawLine(origin, origin - QPointF(0, side * 0.45));
}

QString FlipMirrorDialog::choiceName(int choice) {
    static const char* halves[] = {"north", "south", "east", "west"};
    return QString(choice < 4 ? "Mirror & Flip" : "Mirror") + ", " + halves[choice % 4] + " half kept";
}

FlipMirrorDialog::FlipMirrorDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Flip | Mirror entire terrain");
    setAccessibleName(windowTitle());
    m_group = new QButtonGroup(this);
    auto* grid = new QGridLayout;
    for (int row = 0; row < 2; ++row) {
        auto* label = new QLabel(row == 0 ? "Mirror & Flip" : "Mirror", this);
        grid->addWidget(label, row * 2, 0, 2, 1);
        for (int col = 0; col < 4; ++col) {
            // Row 1, column 2 is choice 6: mirrored, east half kept.
            const int choice = row * 4 + col;
            auto* picture = new FlipMirrorPicture(choice, this);
            picture->setAccessibleName(choiceName(choice) + " picture");
            auto* radio = new QRadioButton(this);
            radio->setAccessibleName(choiceName(choice));
            radio->setToolTip(choiceName(choice));
            // The id is the choice itself, which lets choice() return checkedId() without a table.
            m_group->addButton(radio, choice);
            connect(picture, &FlipMirrorPicture::clicked, radio, [radio] { radio->setChecked(true); });
            grid->addWidget(picture, row * 2, col + 1, Qt::AlignCenter);
            grid->addWidget(radio, row * 2 + 1, col + 1, Qt::AlignHCenter);
        }
    }
    // The group is exclusive, so with one button checked here there is a checked id from the
    // start; otherwise choice() would give -1.
    m_group->button(0)->setChecked(true);
    m_double =
        new QCheckBox("Double the grid in the desired direction\n( keep this unchecked if you have an half "
                      "of the terrain ready to be overwritten with the mirror | flip of the other one )",
                      this);
    m_double->setAccessibleName("Double the grid in the desired direction");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setAccessibleName("OK");
    buttons->button(QDialogButtonBox::Cancel)->setAccessibleName("Cancel");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(m_double);
    layout->addWidget(buttons);
}

int FlipMirrorDialog::choice() const {
    return m_group->checkedId();
}

void FlipMirrorDialog::setChoice(int choice) {
    // An id outside 0..7 finds no button and leaves the selection as it was.
    if (QAbstractButton* b = m_group->button(choice)) b->setChecked(true);
}

bool FlipMirrorDialog::doubleGrid() const {
    return m_double->isChecked();
}

} // namespace moraine
