/*
 * Shows the terrain's sizes and origin and hands edited values to the document. The Apply handlers
 * read their fields first, stop if one can't be read, call the document and report its message
 * when it refuses. Those that reshape the grid also ask about the map budget before the call.
 * Values flow back through showSizes() and showOrigin(), which documentChanged() calls after a
 * change of geometry. Moves of the origin additionally emit the vector returned by SetOrigin(), so
 * that the camera can follow.
 */
#include "app/GridTab.h"

#include "app/PanelControls.h"
#include "app/Prompts.h"
#include "document/Document.h"
#include "mapio/MapBudget.h"
#include "terrain/GridCommands.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

namespace moraine {

// The widget pointers have no initial values, so none may be used before the line here that
// creates it. That is why reset(), which writes to nearly all of them, comes last.
GridTab::GridTab(Document& document, Prompts& prompts, QWidget* parent)
    : QWidget(parent), m_document(document), m_prompts(prompts) {
    setAccessibleName("Grid tab");
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(3);
    grid->addWidget(new QLabel("( X )", this), 0, 1, Qt::AlignCenter);
    grid->addWidget(new QLabel("( Y )", this), 0, 2, Qt::AlignCenter);
    grid->addWidget(new QLabel("Current", this), 0, 4, 1, 2, Qt::AlignCenter);

    // One row per size: label, X and Y edits, Apply, the current X and Y.
    auto sizeRow = [&](int row, const QString& label, const QString& what, QLineEdit*& x, QLineEdit*& y,
                       QLabel*& curX, QLabel*& curY, void (GridTab::*apply)()) {
        grid->addWidget(new QLabel(label, this), row, 0);
        // x, y, curX and curY are references to the member pointers, so these assignments are what
        // fills in m_cellsX and its like.
        x = NumberEdit(this, what + " X");
        y = NumberEdit(this, what + " Y");
        grid->addWidget(x, row, 1);
        grid->addWidget(y, row, 2);
        QPushButton* button = Button(this, "Apply", "Apply " + what.toLower());
        connect(button, &QPushButton::clicked, this, apply);
        grid->addWidget(button, row, 3);
        curX = ReadOut(this, "Current " + what.toLower() + " X");
        curY = ReadOut(this, "Current " + what.toLower() + " Y");
        grid->addWidget(curX, row, 4);
        grid->addWidget(curY, row, 5);
    };
    sizeRow(1, "Divisions :", "Divisions", m_cellsX, m_cellsY, m_curCellsX, m_curCellsY,
            &GridTab::applyDivisions);
    sizeRow(2, "Widths :", "Widths", m_widthX, m_widthY, m_curWidthX, m_curWidthY, &GridTab::applyWidths);
    sizeRow(3, "Div.Widt.:", "Cell widths", m_cellWidthX, m_cellWidthY, m_curCellWidthX, m_curCellWidthY,
            &GridTab::applyCellWidths);

    grid->addWidget(new QLabel("Max Height :", this), 4, 0);
    m_maxHeight = NumberEdit(this, "Max Height");
    grid->addWidget(m_maxHeight, 4, 1);
    QPushButton* applyMax = Button(this, "Apply", "Apply max height");
    connect(applyMax, &QPushButton::clicked, this, &GridTab::applyMaxHeight);
    grid->addWidget(applyMax, 4, 3);
    m_curMaxHeight = ReadOut(this, "Current max height");
    grid->addWidget(m_curMaxHeight, 4, 4);

    m_lock = Named(new QCheckBox("Lock terrain shape (don't deform it)", this),
                   "Lock terrain shape (don't deform it)");
    grid->addWidget(m_lock, 5, 0, 1, 6);
    auto* alignXLabel = new QLabel("X align", this);
    grid->addWidget(alignXLabel, 6, 0);
    m_alignX = Named(new QComboBox(this), "X align");
    alignXLabel->setBuddy(m_alignX);
    // The position in the list is the value that goes to the document, through alignX(), and
    // reset() selects by kAlignCenter. Reordering the entries would change what they do; the same
    // holds for the Y list and kAlignMiddle.
    m_alignX->addItems({"Right", "Center", "Left"});
    grid->addWidget(m_alignX, 6, 1, 1, 2);
    auto* alignYLabel = new QLabel("Y align", this);
    grid->addWidget(alignYLabel, 7, 0);
    m_alignY = Named(new QComboBox(this), "Y align");
    alignYLabel->setBuddy(m_alignY);
    m_alignY->addItems({"Top", "Middle", "Bottom"});
    grid->addWidget(m_alignY, 7, 1, 1, 2);

    // The origin: three edits, Set / Get, and a step in each direction.
    auto* origin = Named(new QGroupBox("Origin", this), "Origin");
    auto* og = new QGridLayout(origin);
    og->setContentsMargins(4, 4, 4, 4);
    og->setHorizontalSpacing(4);
    og->setVerticalSpacing(3);
    const char* axes[] = {"x", "y", "z"};
    // Addresses of the members, so that the loop can store the new edits in them.
    QLineEdit** edits[] = {&m_originX, &m_originY, &m_originZ};
    for (int i = 0; i < 3; ++i) {
        og->addWidget(new QLabel(axes[i], origin), i, 0);
        *edits[i] = NumberEdit(origin, QString("Origin ") + axes[i], 64);
        og->addWidget(*edits[i], i, 1);
    }
    QPushButton* set = Button(origin, "Set ->", "Set origin");
    connect(set, &QPushButton::clicked, this, &GridTab::setOrigin);
    og->addWidget(set, 0, 2);
    QPushButton* get = Button(origin, "<- Get", "Get origin");
    connect(get, &QPushButton::clicked, this, &GridTab::showOrigin);
    og->addWidget(get, 1, 2);
    og->addWidget(new QLabel("Step :", origin), 2, 2);
    m_step = NumberEdit(origin, "Step", 48);
    og->addWidget(m_step, 2, 3);
    // In the order of the step buttons' ids: x-, x+, y+, y-, z+, z-.
    const char* steps[] = {"x-", "x+", "y+", "y-", "z+", "z-"};
    // Each QPoint holds row and column, in that order, not x and y: {1, 5} puts "y-" in the second
    // row, right below "y+" at {0, 5}.
    const QPoint cells[] = {{0, 3}, {0, 4}, {0, 5}, {1, 5}, {0, 6}, {1, 6}};
    for (int i = 0; i < 6; ++i) {
        QPushButton* b = Button(origin, steps[i], QString("Origin ") + steps[i]);
        b->setFixedWidth(30);
        // The index is captured by value and cast to OriginStep in stepOrigin(), so the order of
        // the buttons must follow that enum.
        connect(b, &QPushButton::clicked, this, [this, i] { stepOrigin(i); });
        og->addWidget(b, cells[i].x(), cells[i].y());
    }
    grid->addWidget(origin, 8, 0, 1, 6);
    reset();
}

void GridTab::reset() {
    m_lock->setChecked(true);
    m_alignX->setCurrentIndex(kAlignCenter);
    m_alignY->setCurrentIndex(kAlignMiddle);
    m_step->setText("64");
    // The edit starts empty, unlike the other sizes: showSizes() fills only the read-out of the
    // largest height.
    m_maxHeight->clear();
    showSizes();
    showOrigin();
}

bool GridTab::lock() const {
    return m_lock->isChecked();
}
int GridTab::alignX() const {
    return m_alignX->currentIndex();
}
int GridTab::alignY() const {
    return m_alignY->currentIndex();
}

void GridTab::report(const QString& text) {
    m_prompts.Message(this, text, Prompts::Icon::Information);
}

void GridTab::documentChanged(unsigned changes) {
    // A change of geometry rewrites the edits too, so text typed but not yet applied is replaced.
    // A change of heights alone touches just the one read-out, and only while the tab is visible;
    // showEvent() catches up on what was skipped.
    if (changes & kChangeGeometry) {
        showSizes();
        showOrigin();
    } else if ((changes & kChangeHeights) && isVisible()) {
        m_curMaxHeight->setText(WholeNumber(m_document.grid().GetMaxHeight()));
    }
}

// Reads the largest height again, because documentChanged() ignores changes of heights while the
// tab is hidden.
void GridTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_curMaxHeight->setText(WholeNumber(m_document.grid().GetMaxHeight()));
}

void GridTab::showSizes() {
    const CTerrainGrid& g = m_document.grid();
    m_cellsX->setText(QString::number(g.cellsX()));
    m_cellsY->setText(QString::number(g.cellsY()));
    m_curCellsX->setText(QString::number(g.cellsX()));
    m_curCellsY->setText(QString::number(g.cellsY()));
    // The edits and the read-outs are formatted differently: the edits take Decimal(), as their
    // text is read back by the Apply handlers, while the read-outs take WholeNumber() and are
    // never read.
    m_widthX->setText(Decimal(g.widthX()));
    m_widthY->setText(Decimal(g.widthY()));
    m_curWidthX->setText(WholeNumber(g.widthX()));
    m_curWidthY->setText(WholeNumber(g.widthY()));
    m_cellWidthX->setText(Decimal(g.cellWidthX()));
    m_cellWidthY->setText(Decimal(g.cellWidthY()));
    m_curCellWidthX->setText(WholeNumber(g.cellWidthX()));
    m_curCellWidthY->setText(WholeNumber(g.cellWidthY()));
    m_curMaxHeight->setText(WholeNumber(g.GetMaxHeight()));
}

// Also the handler of "<- Get", where it throws away whatever was typed into the three edits.
void GridTab::showOrigin() {
    const CVector3& o = m_document.grid().GetOrigin();
    m_originX->setText(Decimal(o.x));
    m_originY->setText(Decimal(o.y));
    m_originZ->setText(Decimal(o.z));
}

void GridTab::applyDivisions() {
    int x = 0, y = 0;
    if (!ReadInt(m_cellsX, m_prompts, this, x) || !ReadInt(m_cellsY, m_prompts, this, y)) return;
    // This must come before the estimate and the budget question, so that both work only on counts
    // CheckDivisions() has accepted.
    if (GridCommandResult check = CheckDivisions(x, y); !check) {
        report(QString::fromStdString(check.message));
        return;
    }
    // Two separate questions can follow, first about memory and then about the map budget. Any
    // answer but Yes to either one leaves the terrain as it is.
    const DivisionsMemory memory = EstimateDivisionsMemory(x, y, TotalPhysicalMemory());
    if (memory.askUser &&
        m_prompts.Ask(this, QString::fromStdString(memory.question), true) != Prompts::Answer::Yes)
        return;
    if (!budgetAllows(x, y)) return;
    if (Result r = m_document.ApplyDivisions(x, y, lock(), alignX(), alignY()); !r)
        report(QString::fromStdString(r.message));
}

bool GridTab::budgetAllows(int cellsX, int cellsY) {
    // A reshape clears the excluded triangles: the export then writes every cell's two.
    const std::string question = ReshapeBudgetQuestion(m_document.grid(), cellsX, cellsY);
    return question.empty() ||
           m_prompts.Ask(this, QString::fromStdString(question), false) == Prompts::Answer::Yes;
}

void GridTab::applyWidths() {
    float x = 0, y = 0;
    if (!ReadFloat(m_widthX, m_prompts, this, x) || !ReadFloat(m_widthY, m_prompts, this, y)) return;
    // The number of cells stays the same, but the question is still needed: triangles that were
    // excluded come back with the reshape and can raise the exported count.
    if (!budgetAllows(m_document.grid().cellsX(), m_document.grid().cellsY())) return;
    if (Result r = m_document.ApplyWidths(x, y, lock(), alignX(), alignY()); !r)
        report(QString::fromStdString(r.message));
}

void GridTab::applyCellWidths() {
    float x = 0, y = 0;
    if (!ReadFloat(m_cellWidthX, m_prompts, this, x) || !ReadFloat(m_cellWidthY, m_prompts, this, y)) return;
    if (!budgetAllows(m_document.grid().cellsX(), m_document.grid().cellsY())) return;
    Result r = m_document.ApplyCellWidths(x, y, lock(), alignX(), alignY());
    if (!r) {
        report(QString::fromStdString(r.message));
        return;
    }
    // The entered cell widths are shown as the current ones.
    m_cellWidthX->setText(Decimal(x));
    // Written after the call, so these values replace anything a refresh during it has put into
    // the fields. They stay until the next showSizes().
    m_cellWidthY->setText(Decimal(y));
    m_curCellWidthX->setText(WholeNumber(x));
    m_curCellWidthY->setText(WholeNumber(y));
}

// The one Apply that asks no budget question and passes neither the lock nor the alignment.
void GridTab::applyMaxHeight() {
    float h = 0;
    if (!ReadFloat(m_maxHeight, m_prompts, this, h)) return;
    if (Result r = m_document.ApplyMaxHeight(h); !r) report(QString::fromStdString(r.message));
}

// All three numbers are read before the document is touched, so a bad z can't leave a half-changed
// origin.
void GridTab::setOrigin() {
    float x = 0, y = 0, z = 0;
    if (!ReadFloat(m_originX, m_prompts, this, x) || !ReadFloat(m_originY, m_prompts, this, y) ||
        !ReadFloat(m_originZ, m_prompts, this, z))
        return;
    const CVector3 move = m_document.SetOrigin({x, y, z});
    emit cameraMoveRequested(move.x, move.y, move.z);
}

void GridTab::stepOrigin(int button) {
    float step = 0;
    if (!ReadFloat(m_step, m_prompts, this, step)) return;
    // Steps from the document's origin and not from the typed fields, which may hold values that
    // were never set. showOrigin() then overwrites those fields with the result.
    const CVector3 origin =
        SteppedOrigin(m_document.grid().GetOrigin(), static_cast<OriginStep>(button), step);
    const CVector3 move = m_document.SetOrigin(origin);
    showOrigin();
    emit cameraMoveRequested(move.x, move.y, move.z);
}

} // namespace moraine
