/*
 * Implements the Alphamap tab and its drawn boxes. The boxes keep no copy of the palette: they
 * read it from the document when they paint, and changes go through the document's methods, whose
 * outcome comes back by documentChanged and showState. The boxes let mouse events through to the
 * tab, which turns a press and a release into select, swap, create or recolour; their keys arrive
 * as signals or direct selections instead. The paint radius is the exception to this path, as it
 * is written straight into the shared EditorState.
 */
#include "app/AlphamapTab.h"

#include "view/EditorState.h"

#include "alphamap/Texture.h"
#include "app/Accessible.h"
#include "app/PaintRulesDialog.h"
#include "app/PanelControls.h"
#include "app/Prompts.h"
#include "app/TextureWindow.h"
#include "common/ImageQt.h"
#include "document/Document.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <algorithm>

namespace moraine {

namespace {

// Red is in the lowest byte, then green, then blue; the top byte is ignored. 0xFF8040 gives red
// 64, green 128, blue 255.
QColor FromPacked(uint32_t c) {
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// The inverse of FromPacked; the alpha value is dropped and the top byte stays zero.
uint32_t ToPacked(const QColor& c) {
    return uint32_t(c.red()) | (uint32_t(c.green()) << 8) | (uint32_t(c.blue()) << 16);
}

// The position in this list is the show mode minus one, so the order must follow the palette's
// modes. Each range ends one below a square number, as 195 = 14 * 14 - 1 and 3 = 2 * 2 - 1.
const char* const kShowModes[] = {"( All )", "0..195", "0..143", "0..99", "0..63", "0..35", "0..15", "0..3"};

} // namespace

// --- Palette box ------------------------------------------------------------------------------------

PaletteBox::PaletteBox(Document& document, QWidget* parent) : QWidget(parent), m_document(document) {
    // Marked before anything can make Qt build and keep the widget's accessible interface.
    MarkPressable(this);
    setAccessibleName("Palette");
    // The cell rects are painted and hit-tested without scaling, so the widget must have exactly
    // the size the palette lays them out for.
    setFixedSize(CAlphamapMan::kBoxSize, CAlphamapMan::kBoxSize);
    // The tab handles the gestures, so a press elsewhere and a release here reach the same handler.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::StrongFocus);
}

void PaletteBox::moveCursor(int cell) {
    const CAlphamapMan& palette = m_document.palette();
    // The indices and the first free cell, within the cells shown.
    const int last = std::min(palette.GetCount(), palette.CellCount() - 1);
    // With 2 entries and 16 cells the cursor can reach 2, the first free cell; with 20 entries and
    // 16 cells it stops at 15. The inner max keeps the upper bound from falling below zero, since
    // clamp needs ordered bounds.
    m_cursor = std::clamp(cell, 0, std::max(0, last));
    // On the free cell there is no entry to select, so the earlier selection stays.
    if (m_cursor < palette.GetCount()) m_document.SelectPaletteEntry(m_cursor);
    update();
}

void PaletteBox::focusInEvent(QFocusEvent* event) {
    const int selected = m_document.palette().GetSelected();
    // The cursor starts at the selected index. Without a selection it keeps its old place, pulled
    // back to the first free cell if the palette has shrunk meanwhile.
    m_cursor = selected >= 0 ? selected : std::min(m_cursor, m_document.palette().GetCount());
    QWidget::focusInEvent(event);
    update();
}

void PaletteBox::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void PaletteBox::keyPressEvent(QKeyEvent* event) {
    const CAlphamapMan& palette = m_document.palette();
    // Up and Down move by one full row. moveCursor clamps the result, so Up from cell 1 with 4
    // cells a side asks for -3 and lands on 0.
    const int side = CAlphamapMan::CellsPerSide(palette.GetShowMode());
    switch (event->key()) {
    case Qt::Key_Left:
        moveCursor(m_cursor - 1);
        break;
    case Qt::Key_Right:
        moveCursor(m_cursor + 1);
        break;
    case Qt::Key_Up:
        moveCursor(m_cursor - side);
        break;
    case Qt::Key_Down:
        moveCursor(m_cursor + side);
        break;
    case Qt::Key_Home:
        moveCursor(0);
        break;
    case Qt::Key_End:
        // The count is the number of the first free cell; when that cell is not shown, moveCursor
        // stops at the last one that is.
        moveCursor(palette.GetCount());
        break;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_cursor >= palette.GetCount())
            emit createRequested();
        else
            m_document.SelectPaletteEntry(m_cursor);
        break;
    case Qt::Key_Delete:
        // The tab deletes the selected index, which differs from the cursor's cell while the
        // cursor is on the free one.
        emit deleteRequested();
        break;
    default:
        // The base class leaves the event ignored, so it travels on to the parent; returning here
        // avoids the accept below.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void PaletteBox::paintEvent(QPaintEvent*) {
    const CAlphamapMan& palette = m_document.palette();
    QPainter p(this);
    // The one-pixel gaps between cells show the tab's own background.
    p.fillRect(rect(), QWidget::palette().color(QPalette::Window).darker(130));
    for (int k = 0; k < palette.CellCount(); ++k) {
        const CCellRect& r = palette.GetCellRect(k);
        const QRect cell(r.left, r.top, r.right - r.left, r.bottom - r.top);
        const CTexture* texture = palette.GetTexture(k);
        // A cell without a texture falls back to its colour even while textures are shown.
        if (!palette.GetShowColours() && texture) {
            // A plain stretch, no smoothing.
            p.setRenderHint(QPainter::SmoothPixmapTransform, false);
            p.drawImage(cell, ToQImage(texture->GetThumbnail()));
        } else {
            p.fillRect(cell.adjusted(1, 1, -1, -1), FromPacked(palette.GetColour(k)));
        }
    }
    const int selected = palette.GetSelected();
    // A smaller show mode can leave the selected index outside the cells shown; it stays selected
    // but gets no frame.
    if (selected >= 0 && selected < palette.CellCount()) {
        const CCellRect& r = palette.GetCellRect(selected);
        // Two one-pixel magenta frames: on the cell and one pixel inside it.
        p.setPen(QColor(255, 0, 255));
        p.setBrush(Qt::NoBrush);
        // drawRect covers one pixel more than the width it is given, hence the - 1. For a cell 40
        // pixels wide from 0, the outer frame spans pixels 0 to 39 and the inner one, with width
        // 37, pixels 1 to 38.
        p.drawRect(r.left, r.top, r.right - r.left - 1, r.bottom - r.top - 1);
        p.drawRect(r.left + 1, r.top + 1, r.right - r.left - 3, r.bottom - r.top - 3);
    }
    // The keyboard cursor, dotted, while the box has the focus.
    if (hasFocus() && m_cursor >= 0 && m_cursor < palette.CellCount()) {
        const CCellRect& r = palette.GetCellRect(m_cursor);
        p.setPen(QPen(QWidget::palette().color(QPalette::Highlight), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r.left, r.top, r.right - r.left - 1, r.bottom - r.top - 1);
    }
}

// --- Colour and texture boxes -----------------------------------------------------------------------

SwatchBox::SwatchBox(Document& document, Kind kind, QWidget* parent)
    : QWidget(parent), m_document(document), m_kind(kind) {
    MarkPressable(this);
    setAccessibleName(kind == Colour ? "Color" : "Texture");
    setFixedSize(64, 64);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::StrongFocus);
}

void SwatchBox::keyPressEvent(QKeyEvent* event) {
    // The press action of a screen reader arrives here too, since MarkPressable delivers it as a
    // Space key.
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit activated();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SwatchBox::paintEvent(QPaintEvent*) {
    const CAlphamapMan& palette = m_document.palette();
    const int selected = palette.GetSelected();
    QPainter p(this);
    if (m_kind == Colour) {
        p.fillRect(rect(), FromPacked(palette.GetColour(selected)));
        if (hasFocus()) {
            p.setPen(QPen(QWidget::palette().color(QPalette::Highlight), 2));
            // A pen of 2 pixels reaches one pixel to either side of its line, so the inset of 1
            // keeps the whole frame inside the box.
            p.drawRect(rect().adjusted(1, 1, -1, -1));
        }
        return;
    }
    if (const CTexture* texture = palette.GetTexture(selected))
        p.drawImage(rect(), ToQImage(texture->GetThumbnail()));
    else
        p.fillRect(rect(), QWidget::palette().color(QPalette::Window).darker(130));
    if (hasFocus()) {
        p.setPen(QPen(QWidget::palette().color(QPalette::Highlight), 2));
        p.drawRect(rect().adjusted(1, 1, -1, -1));
    }
}

// --- The tab ---------------------------------------------------------------------------------------

AlphamapTab::AlphamapTab(Document& document, EditorState& editor, Prompts& prompts, QWidget* parent)
    : QWidget(parent), m_document(document), m_editor(editor), m_prompts(prompts) {
    setAccessibleName("Alphamap tab");
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(3);

    grid->addWidget(new QLabel("Palette :", this), 0, 0);
    m_show = Named(new QComboBox(this), "Show :");
    for (const char* mode : kShowModes)
        m_show->addItem(mode);
    auto* showRow = new QHBoxLayout;
    auto* showLabel = new QLabel("Show :", this);
    showLabel->setBuddy(m_show);
    showRow->addWidget(showLabel);
    showRow->addWidget(m_show);
    showRow->addStretch();
    grid->addLayout(showRow, 0, 1, 1, 3);
    // activated reports choices made by the user, not setCurrentIndex calls. Item 0, "( All )", is
    // show mode 1.
    connect(m_show, &QComboBox::activated, this,
            [this](int item) { m_document.SetPaletteShowMode(item + 1); });

    m_box = new PaletteBox(document, this);
    // Spans rows 1 to 4, which leaves columns 2 and 3 beside it for the label, the two swatches
    // and Delete.
    grid->addWidget(m_box, 1, 0, 4, 2, Qt::AlignTop | Qt::AlignLeft);
    connect(m_box, &PaletteBox::createRequested, this, &AlphamapTab::createEntry);
    connect(m_box, &PaletteBox::deleteRequested, this, &AlphamapTab::deleteSelected);

    m_selectedLabel = new QLabel(this);
    MarkReadableText(m_selectedLabel);
    grid->addWidget(m_selectedLabel, 1, 2, 1, 2);
    m_colour = new SwatchBox(document, SwatchBox::Colour, this);
    m_texture = new SwatchBox(document, SwatchBox::Texture, this);
    grid->addWidget(new QLabel("Color", this), 2, 2);
    grid->addWidget(new QLabel("Texture", this), 2, 3);
    grid->addWidget(m_colour, 3, 2, Qt::AlignTop);
    grid->addWidget(m_texture, 3, 3, Qt::AlignTop);
    connect(m_colour, &SwatchBox::activated, this, [this] {
        const int selected = m_document.palette().GetSelected();
        if (selected >= 0 && selected < m_document.palette().GetCount()) changeColour(selected);
    });
    connect(m_texture, &SwatchBox::activated, this, &AlphamapTab::chooseTexture);
    QPushButton* remove = Button(this, "Delete");
    connect(remove, &QPushButton::clicked, this, &AlphamapTab::deleteSelected);
    grid->addWidget(remove, 4, 2, 1, 2, Qt::AlignTop);

    m_showTexture = Named(new QCheckBox("Show texture if available", this), "Show texture if available");
    grid->addWidget(m_showTexture, 5, 0, 1, 4);
    // clicked is not emitted by setChecked, so showState can update the box without sending the
    // state back to the document. The box means the opposite of the palette's flag: checked is "do
    // not show colours".
    connect(m_showTexture, &QCheckBox::clicked, this,
            [this](bool checked) { m_document.SetPaletteShowColours(!checked); });

    auto* radiusRow = new QHBoxLayout;
    radiusRow->addWidget(new QLabel("Paint radius :", this));
    m_radius = Named(new QSlider(Qt::Horizontal, this), "Paint radius :");
    m_radius->setRange(0, 12);
    m_radius->setPageStep(1);
    radiusRow->addWidget(m_radius, 1);
    m_radiusValue = NumberEdit(this, "Paint radius", 32);
    m_radiusValue->setReadOnly(true);
    radiusRow->addWidget(m_radiusValue);
    grid->addLayout(radiusRow, 6, 0, 1, 4);
    // Runs for changes made by code as well as by the user, which keeps the shared radius and the
    // number beside the slider in step.
    connect(m_radius, &QSlider::valueChanged, this, [this](int value) {
        m_editor.paintRadius = value;
        m_radiusValue->setText(QString::number(value));
    });

    auto* levelsRow = new QHBoxLayout;
    levelsRow->addWidget(new QLabel("Lvls :", this));
    m_levels = NumberEdit(this, "Lvls :", 40);
    levelsRow->addWidget(m_levels);
    QPushButton* posterize = Button(this, "Posterize");
    connect(posterize, &QPushButton::clicked, this, &AlphamapTab::posterize);
    levelsRow->addWidget(posterize);
    m_keepTextures = Named(new QCheckBox("Keep textures", this), "Keep textures");
    levelsRow->addWidget(m_keepTextures);
    QPushButton* rules = Button(this, "Paint rules...", "Paint rules");
    connect(rules, &QPushButton::clicked, this, [this] {
        PaintRulesDialog dialog(m_document, m_editor, m_prompts, this);
        dialog.exec();
    });
    levelsRow->addWidget(rules);
    levelsRow->addStretch();
    grid->addLayout(levelsRow, 7, 0, 1, 4);

    auto* help = Named(new QLabel("Help: click on a black top-left box to create a palette index. Pick a "
                                  "color for it and then assign a texture by clicking one in the texture "
                                  "window.",
                                  this),
                       "Help");
    help->setWordWrap(true);
    help->setMaximumWidth(300);
    grid->addWidget(help, 8, 0, 1, 4);
    // Has to come last, as it writes to controls created above.
    reset();
}

void AlphamapTab::reset() {
    {
        const QSignalBlocker block(m_show);
        m_show->setCurrentIndex(m_document.palette().GetShowMode() - 1);
    }
    // Emits valueChanged only when the value really changes. A slider already at 0, as on
    // construction, stays silent, so the radius and its text are set directly as well.
    m_radius->setValue(0);
    m_editor.paintRadius = 0;
    m_radiusValue->setText("0");
    m_levels->clear();
    // Forgets a press still under way, whose cell number belongs to the palette as it was before
    // the reset.
    m_dragSource = -1;
    showState();
}

void AlphamapTab::documentChanged(unsigned changes) {
    // changes is a set of bits; other kinds of change do not touch what the tab shows.
    if (changes & (kChangePalette | kChangeTextures)) showState();
}

void AlphamapTab::showState() {
    const CAlphamapMan& palette = m_document.palette();
    if (m_show->currentIndex() != palette.GetShowMode() - 1) {
        const QSignalBlocker block(m_show);
        m_show->setCurrentIndex(palette.GetShowMode() - 1);
    }
    m_showTexture->setChecked(!palette.GetShowColours());
    // The label names the index it shows.
    const int selected = palette.GetSelected();
    const QString text = selected >= 0 ? QString("Selected\nindex : %1").arg(selected) : "Selected\nindex :";
    m_selectedLabel->setText(text);
    // The line break serves the narrow label; the accessible name gets a space there, as in
    // "Selected index : 5".
    m_selectedLabel->setAccessibleName(QString(text).replace('\n', ' '));
    // The three boxes read the palette while painting, so asking for a repaint is enough.
    m_box->update();
    m_colour->update();
    m_texture->update();
}

void AlphamapTab::toggleShowTexture() {
    m_showTexture->setChecked(!m_showTexture->isChecked());
    // setChecked emits no clicked signal, so the document is told here. The box already has its
    // new state: newly checked means colours off.
    m_document.SetPaletteShowColours(!m_showTexture->isChecked());
}

void AlphamapTab::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        toggleShowTexture();
        return;
    }
    if (event->button() == Qt::LeftButton) pressAt(event->position().toPoint());
}

void AlphamapTab::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) releaseAt(event->position().toPoint());
}

void AlphamapTab::pressAt(const QPoint& pos) {
    // The box is a direct child of the tab, so subtracting its position turns tab coordinates into
    // box coordinates.
    const QPoint inBox = pos - m_box->pos();
    // A press outside the box stores -1, so that a later release over a cell does not count as a
    // drag from an older one.
    m_dragSource = m_box->rect().contains(inBox) ? m_document.palette().CellAt(inBox.x(), inBox.y()) : -1;
}

void AlphamapTab::releaseAt(const QPoint& pos) {
    const int source = m_dragSource;
    // Cleared before anything acts on it: the actions below can open dialogs, and the finished
    // drag must not still be pending while they run.
    m_dragSource = -1;
    const CAlphamapMan& palette = m_document.palette();
    const QPoint inBox = pos - m_box->pos();
    if (m_box->rect().contains(inBox)) {
        const int cell = palette.CellAt(inBox.x(), inBox.y());
        // The palette decides from the release cell and the press cell together. A release inside
        // the box ends here whatever the outcome and never reaches the colour swatch below.
        switch (palette.ClassifyRelease(cell, source)) {
        case CAlphamapMan::ReleaseAction::Swap:
            m_document.SwapPaletteEntries(cell, source);
            break;
        case CAlphamapMan::ReleaseAction::Create:
            createEntry();
            break;
        case CAlphamapMan::ReleaseAction::Select:
            m_document.SelectPaletteEntry(cell);
            break;
        case CAlphamapMan::ReleaseAction::None:
            break;
        }
        return;
    }
    // Reached for a release outside the palette box. The swatch reacts to the release alone,
    // wherever the press began, and only when an existing index is selected.
    const int selected = palette.GetSelected();
    if (m_colour->geometry().contains(pos) && selected >= 0 && selected < palette.GetCount())
        changeColour(selected);
}

void AlphamapTab::createEntry() {
    // The chooser opens again after each refusal, until a new colour or Cancel.
    while (std::optional<QColor> colour = m_prompts.ChooseColour(this, Qt::black)) {
        Result r = m_document.AddPaletteColour(ToPacked(*colour));
        if (r) {
            // The new colour is the last entry, so its index is the count after adding minus one:
            // the third colour is selected as index 2.
            m_document.SelectPaletteEntry(m_document.palette().GetCount() - 1);
            return;
        }
        m_prompts.Message(this, QString::fromStdString(r.message), Prompts::Icon::Information);
        // A full palette would refuse any further colour, so the loop ends here instead of opening
        // the chooser again.
        if (m_document.palette().GetCount() >= CAlphamapMan::kMaxEntries) return;
    }
}

void AlphamapTab::changeColour(int index) {
    // Ends when a colour is accepted or the chooser is cancelled. No check for a full palette is
    // needed, since the number of entries stays the same.
    while (std::optional<QColor> colour = m_prompts.ChooseColour(this, Qt::black)) {
        Result r = m_document.ChangePaletteColour(index, ToPacked(*colour));
        if (r) return;
        m_prompts.Message(this, QString::fromStdString(r.message), Prompts::Icon::Information);
    }
}

void AlphamapTab::deleteSelected() {
    const int selected = m_document.palette().GetSelected();
    // The button and the Delete key both lead here whether or not anything is selected, so the
    // index is checked before the question is asked.
    if (selected < 0 || selected >= m_document.palette().GetCount()) return;
    if (m_prompts.Ask(this, "Delete selected index ?", false) != Prompts::Answer::Yes) return;
    if (Result r = m_document.DeletePaletteEntry(selected); !r) {
        m_prompts.Message(this, QString::fromStdString(r.message));
        return;
    }
    // -1 stands for no selection. A refused deletion has returned above and does not get this far.
    m_document.SelectPaletteEntry(-1);
}

void AlphamapTab::chooseTexture() {
    // The search starts at the top-level window and goes through all its descendants; if no
    // thumbnail canvas is among them, nothing happens. The texture itself is then picked there.
    if (auto* thumbnails = window()->findChild<TextureCanvas*>()) thumbnails->setFocus(Qt::OtherFocusReason);
}

void AlphamapTab::posterize() {
    const QString text = m_levels->text().trimmed();
    if (text.isEmpty()) {
        m_prompts.Message(this, alphamap_text::kLevelsMissing, Prompts::Icon::Information);
        return;
    }
    bool ok = false;
    const int levels = text.toInt(&ok);
    // toInt clears ok for text that is not a whole number, such as "12a". "2" and "255" are the
    // outermost values accepted.
    if (!ok || levels < 2 || levels > 255) {
        m_prompts.Message(this, alphamap_text::kLevelsRange, Prompts::Icon::Information);
        return;
    }
    // Asked after the input checks, so the warning appears only when the command can go ahead; any
    // answer but Yes leaves palette and alphamap untouched.
    if (m_prompts.Ask(this,
                      "This command will destroy current palette and alphamap.\r\n\r\nDo you wish to "
                      "continue ?",
                      false) != Prompts::Answer::Yes)
        return;
    if (Result r = m_document.Posterize(levels, m_keepTextures->isChecked()); !r)
        m_prompts.Message(this, QString::fromStdString(r.message));
}

} // namespace moraine
