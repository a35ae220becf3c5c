/*
 * Lets the user choose a terrain tool and edit its mode, Base sliders, placement, vertex drag step
 * and freehand brush. A widget's handler checks the input and calls a setter of the document;
 * documentChanged brings the state back through fillTools, showTool, showValues and showProblems.
 * Those refreshes use signal blockers where a widget's signal also fires on a change made by code,
 * or the refresh would come back as an edit. A row's index in the tool list is the tool's kind,
 * and m_shownKind holds the kind whose description is on show. Whether the brush is on lives in
 * the editor state, not in the document.
 */
#include "app/ModifierTab.h"

#include "view/EditorState.h"

#include "app/PanelControls.h"
#include "app/Prompts.h"
#include "document/Document.h"
#include "modifiers/EditTools.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <algorithm>
#include <cmath>

namespace moraine {

namespace {

// Sliders move in whole steps from 0; slidersMoved and valueBoxEdited convert between steps and
// the values shown.
QSlider* MakeSlider(QWidget* parent, const QString& name, int maximum) {
    auto* slider = Named(new QSlider(Qt::Horizontal, parent), name);
    slider->setRange(0, maximum);
    return slider;
}

QLineEdit* ValueBox(QWidget* parent, const QString& name) {
    return NumberEdit(parent, name, 44);
}

// The order is shared: these positions are the field numbers in toolFieldEdited and the places in
// the values array of showValues.
const char* const kToolFieldNames[] = {"Tool X", "Tool Y", "Tool radius", "Tool height", "Tool angle"};

} // namespace

ModifierTab::ModifierTab(Document& document, EditorState& editor, Prompts& prompts, QWidget* parent)
    : QWidget(parent), m_document(document), m_editor(editor), m_prompts(prompts) {
    setAccessibleName("Modifier tab");
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(3);

    m_tools = Named(new QComboBox(this), "Modifier");
    m_tools->setMaxVisibleItems(24);
    // Labelled, so that a screen reader names the box and not only the tool in it.
    auto* toolRow = new QHBoxLayout;
    auto* toolLabel = new QLabel("Modifier :", this);
    toolLabel->setBuddy(m_tools);
    toolRow->addWidget(toolLabel);
    toolRow->addWidget(m_tools, 1);
    grid->addLayout(toolRow, 0, 0, 1, 4);
    // activated comes from the user's pick and not from setCurrentIndex, so showTool can move the
    // list without choosing a tool.
    connect(m_tools, &QComboBox::activated, this, [this](int kind) {
        chooseTool(kind);
        emit choiceMade();
    });

    m_description = Named(new QPlainTextEdit(this), "Description");
    m_description->setReadOnly(true);
    m_description->setFixedHeight(96);
    grid->addWidget(m_description, 1, 0, 1, 4);

    const char* modes[] = {"Add", "Compare", "Replace"};
    // The button's position is the mode number given to the document, and also the bit tested in
    // showTool.
    for (int i = 0; i < 3; ++i) {
        m_modes[i] = Named(new QRadioButton(modes[i], this), modes[i]);
        grid->addWidget(m_modes[i], 2, i);
        connect(m_modes[i], &QRadioButton::clicked, this, [this, i] {
            m_document.SetToolMode(i);
            emit choiceMade();
        });
    }
    QPushButton* apply = Button(this, "Apply");
    connect(apply, &QPushButton::clicked, this, [this] {
        // A slow tool isn't applied here: the signal leaves it to the receiver to run in the
        // background. choiceMade follows in both cases, without waiting for a result.
        if (m_document.toolSlow())
            emit applyInBackground();
        else
            m_document.ApplyTool();
        emit choiceMade();
    });
    grid->addWidget(apply, 2, 3);

    m_noise = MakeSlider(this, "Base Noise", 100);
    m_smooth = MakeSlider(this, "Base Smooth", 10);
    m_scale = MakeSlider(this, "Base Scale", 200);
    m_noiseValue = ValueBox(this, "Base Noise value");
    m_smoothValue = ValueBox(this, "Base Smooth value");
    m_scaleValue = ValueBox(this, "Base Scale value");
    const QString labels[] = {"Base Noise", "Base Smooth", "Base Scale"};
    QSlider* sliders[] = {m_noise, m_smooth, m_scale};
    QLineEdit* values[] = {m_noiseValue, m_smoothValue, m_scaleValue};
    for (int i = 0; i < 3; ++i) {
        grid->addWidget(new QLabel(labels[i], this), 3 + i, 0);
        grid->addWidget(sliders[i], 3 + i, 1, 1, 2);
        grid->addWidget(values[i], 3 + i, 3);
        // valueChanged also fires when code calls setValue, so reset and chooseTool block it while
        // they put the sliders at their start.
        connect(sliders[i], &QSlider::valueChanged, this, &ModifierTab::slidersMoved);
        connect(values[i], &QLineEdit::editingFinished, this, [this, i] { valueBoxEdited(i); });
    }

    // Base over the whole terrain, or within the tool's disc with a soft rim.
    m_baseInDisc =
        Named(new QCheckBox("Base within the tool's radius", this), "Base within the tool's radius");
    grid->addWidget(m_baseInDisc, 6, 0, 1, 4);
    // toggled fires on setChecked as well, which is why showTool blocks it.
    connect(m_baseInDisc, &QCheckBox::toggled, this, [this](bool on) {
        m_document.SetBaseInDisc(on);
        emit choiceMade();
    });

    grid->addWidget(new QLabel("Vertex Drag Step ", this), 7, 0, 1, 2);
    m_dragStep = NumberEdit(this, "Vertex Drag Step", 44);
    grid->addWidget(m_dragStep, 7, 2);
    connect(m_dragStep, &QLineEdit::editingFinished, this, &ModifierTab::dragStepEdited);
    auto* spin = new QWidget(this);
    auto* spinLayout = new QGridLayout(spin);
    spinLayout->setContentsMargins(0, 0, 0, 0);
    spinLayout->setSpacing(0);
    auto* up = Named(new QToolButton(spin), "Vertex Drag Step up");
    up->setArrowType(Qt::UpArrow);
    auto* down = Named(new QToolButton(spin), "Vertex Drag Step down");
    down->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {up, down})
        b->setFixedSize(20, 12);
    spinLayout->addWidget(up, 0, 0);
    spinLayout->addWidget(down, 1, 0);
    grid->addWidget(spin, 7, 3, Qt::AlignLeft);
    // The arrows count from the document's step, not from the text in the box, so a half-typed
    // number has no effect on them.
    connect(up, &QToolButton::clicked, this,
            [this] { setVertexDragStep(int(m_document.settings().VertexDragStep) + 1); });
    connect(down, &QToolButton::clicked, this,
            [this] { setVertexDragStep(int(m_document.settings().VertexDragStep) - 1); });

    // Placed in rows 13 and 14, below the tool fields (8 to 10) and the brush (11 and 12) that are
    // added further down.
    m_problemsLabel = new QLabel("Definitions that failed", this);
    grid->addWidget(m_problemsLabel, 13, 0, 1, 4);
    m_problems = Named(new QPlainTextEdit(this), "Definitions that failed");
    m_problems->setReadOnly(true);
    m_problems->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_problems->setFixedHeight(96);
    grid->addWidget(m_problems, 14, 0, 1, 4);
    // The tool's placement typed in: X and Y, radius and height (Smooth: its strength), and the angle
    // of a scripted modifier.
    const QString fieldLabels[] = {"X", "Y", "Radius", "Height", "Angle"};
    for (int i = 0; i < 5; ++i) {
        m_toolFields[i] = NumberEdit(this, kToolFieldNames[i], 56);
        connect(m_toolFields[i], &QLineEdit::editingFinished, this, [this, i] { toolFieldEdited(i); });
    }
    // Two fields to a row, each with its label on the left: Height, i = 3, goes to row 9 with its
    // label in column 2 and its box in column 3.
    for (int i = 0; i < 4; ++i) {
        grid->addWidget(new QLabel(fieldLabels[i], this), 8 + i / 2, (i % 2) * 2);
        grid->addWidget(m_toolFields[i], 8 + i / 2, (i % 2) * 2 + 1);
    }
    grid->addWidget(new QLabel(fieldLabels[4], this), 10, 0);
    grid->addWidget(m_toolFields[4], 10, 1);

    // The freehand brush: Ctrl + Shift + left drag in the view while it is on.
    m_brushOn = Named(new QCheckBox("Brush", this), "Brush");
    m_brushKind = Named(new QComboBox(this), "Brush kind");
    m_brushKind->addItems({"Raise", "Lower", "Smooth", "Flatten", "Noise"});
    m_brushRadius = NumberEdit(this, "Brush radius", 56);
    m_brushStrength = NumberEdit(this, "Brush strength", 56);
    grid->addWidget(m_brushOn, 11, 0);
    grid->addWidget(m_brushKind, 11, 1, 1, 3);
    grid->addWidget(new QLabel("Radius", this), 12, 0);
    grid->addWidget(m_brushRadius, 12, 1);
    grid->addWidget(new QLabel("Strength", this), 12, 2);
    grid->addWidget(m_brushStrength, 12, 3);
    connect(m_brushOn, &QCheckBox::toggled, this, [this](bool on) {
        // Not an edit: the view redraws its ring as after a tool change.
        m_editor.brushActive = on;
        m_document.Notify(kChangeTool);
        emit choiceMade();
    });
    connect(m_brushKind, &QComboBox::activated, this, [this] {
        brushEdited();
        emit choiceMade();
    });
    connect(m_brushRadius, &QLineEdit::editingFinished, this, &ModifierTab::brushEdited);
    connect(m_brushStrength, &QLineEdit::editingFinished, this, &ModifierTab::brushEdited);

    // Both calls write into the widgets made above, so they stay at the end of the constructor.
    fillTools();
    reset();
}

// Lists the definitions that failed and those stopped for running too long, one to a line, and
// hides the box and its label when there are none.
void ModifierTab::showProblems() {
    const CModifierMan& library = m_document.modifiers();
    QStringList lines;
    // A failure reads "file:12: message"; a line number of 0 or less is left out, giving "file:
    // message".
    for (const CModifierFailure& failure : library.Failures())
        lines << QString::fromStdString(failure.file +
                                        (failure.line > 0 ? ":" + std::to_string(failure.line) : "") + ": " +
                                        failure.message);
    for (const std::string& name : library.Runaway())
        lines << QString::fromStdString(name + ": stopped, it runs too long (does it loop forever?)");
    m_problems->setPlainText(lines.join('\n'));
    const bool show = !lines.isEmpty();
    // Nothing needs to change when the box is hidden with no lines, or shown with some; both make
    // isHidden() differ from show. isVisible() wouldn't do here, as it is also false while the tab
    // itself isn't on show.
    if (m_problems->isHidden() != show) return;
    m_problems->setVisible(show);
    m_problemsLabel->setVisible(show);
    // The panel gives each tab the size it asked for when it was placed: the tab grows or shrinks with
    // the list itself, or the list would be squeezed over the rows above it.
    if (QLayout* grid = layout()) grid->activate();
    // activate() comes first so that sizeHint() counts the box just shown or hidden. The height
    // follows the hint both ways, while the width can only grow.
    resize(std::max(width(), sizeHint().width()), sizeHint().height());
    emit sizeChanged();
}

// Fills the placement and brush fields for the current tool, taking each value from wherever that
// tool keeps it, and enables the fields the tool uses.
void ModifierTab::showValues() {
    const ToolState& tool = m_document.tool();
    const CModifierMan& m = m_document.modifiers();
    const bool stamp = tool.toolKind == ToolStamp, erode = tool.toolKind == ToolErode;
    // The stamp has a radius, height and angle as the modifiers do; the erosion only a radius.
    const bool scripted = tool.toolKind >= ToolFirstModifier || stamp;
    const bool placed = tool.toolKind == ToolSmooth || scripted;
    const bool disc = (tool.toolKind == ToolBase && tool.baseInDisc) || erode;
    const StampSettings stampSettings = m_document.stampSettings();
    // The order of the tests matters: stamp and erosion are picked out first, and smoothRadius is
    // what remains for Smooth and for tools without a radius, whose field is disabled.
    const float radius = stamp                                ? stampSettings.radius
                         : erode                              ? m_document.erosionSettings().radius
                         : tool.toolKind >= ToolFirstModifier ? m.GetRadius()
                         : disc                               ? tool.baseRadius
                                                              : tool.smoothRadius;
    const float height = stamp ? stampSettings.height : scripted ? m.GetHeight() : tool.smoothHeight;
    const float values[] = {tool.toolX, tool.toolY, radius, height,
                            stamp      ? stampSettings.angle
                            : scripted ? m.angle
                                       : 0.0f};
    for (int i = 0; i < 5; ++i) {
        QLineEdit* edit = m_toolFields[i];
        // X and Y are on for every tool. Base within a disc and the erosion add the radius, Smooth
        // adds radius and height, and the stamp and the modifiers have all five.
        edit->setEnabled(i < 2 || (i == 2 && disc) || (i < 4 ? placed : scripted));
        // Typing sets the modified flag and setText clears it, so a refresh during typing leaves
        // the entry alone, and one after it writes the new value.
        if (edit->hasFocus() && edit->isModified()) continue; // being typed in
        edit->setText(Decimal(values[i]));
    }
    const BrushSettings& b = m_document.brush();
    {
        // Without the blocker setChecked would emit toggled, and its handler would notify the
        // document from within a refresh.
        const QSignalBlocker block(m_brushOn);
        m_brushOn->setChecked(m_editor.brushActive);
    }
    m_brushKind->setCurrentIndex(b.kind);
    // The same rule as for the tool fields: text being typed is kept.
    if (!m_brushRadius->isModified() || !m_brushRadius->hasFocus()) m_brushRadius->setText(Decimal(b.radius));
    if (!m_brushStrength->isModified() || !m_brushStrength->hasFocus())
        m_brushStrength->setText(Decimal(b.strength));
}

void ModifierTab::toolFieldEdited(int field) {
    QLineEdit* edit = m_toolFields[field];
    // editingFinished also comes when the focus merely leaves the field. Going on would replace
    // the exact value in the document with the rounded one on show.
    if (!edit->isModified()) return;
    // Cleared before the text is read: a second editingFinished, as when a message takes the
    // focus, then stops at the test above, and showValues may overwrite the field.
    edit->setModified(false);
    float value = 0;
    if (!ReadFloat(edit, m_prompts, this, value)) {
        showValues();
        return;
    }
    const ToolState& tool = m_document.tool();
    switch (field) {
    // The position is set as a pair, so the coordinate that wasn't edited comes from the document
    // and keeps its exact value.
    case 0:
        m_document.SetToolPosition(value, tool.toolY);
        break;
    case 1:
        m_document.SetToolPosition(tool.toolX, value);
        break;
    case 2:
        m_document.SetToolRadius(value);
        break;
    // Smooth's setter takes a difference: with a strength of 5 and 8 typed in, 3 is added. The
    // other tools take the height itself.
    case 3:
        // Smooth's height is its strength.
        if (tool.toolKind == ToolSmooth)
            m_document.AddToolHeight(value - tool.smoothHeight);
        else
            m_document.SetToolHeight(value);
        break;
    // Field 4, the angle.
    default:
        m_document.SetToolAngle(value);
        break;
    }
}

// Turns a typed Base value into a slider step. The slider stays the source of the value, so the
// text ends up rounded to a whole step.
void ModifierTab::valueBoxEdited(int slider) {
    QLineEdit* values[] = {m_noiseValue, m_smoothValue, m_scaleValue};
    QSlider* sliders[] = {m_noise, m_smooth, m_scale};
    QLineEdit* edit = values[slider];
    if (!edit->isModified()) return;
    edit->setModified(false);
    float value = 0;
    // Noise and scale are shown as fractions (0..1, 0..2), smooth as the slider's step.
    const float perStep = slider == 1 ? 1.0f : 0.01f;
    if (!ReadFloat(edit, m_prompts, this, value)) {
        slidersMoved(); // the box shows the slider's value again
        return;
    }
    // The limit comes from the slider's own range: 100 * 0.01 = 1 for noise, 10 * 1 = 10 for
    // smooth and 200 * 0.01 = 2 for scale.
    const float top = static_cast<float>(sliders[slider]->maximum()) * perStep;
    if (value < 0 || value > top) {
        // chopped(6) cuts " value" off the accessible name: "Base Noise value" is reported as
        // "Base Noise". Boxes using this handler need names with that ending.
        m_prompts.Message(this, QString("%1 must be in the range 0..%2")
                                    .arg(edit->accessibleName().chopped(6))
                                    .arg(Decimal(static_cast<double>(top))));
        slidersMoved();
        return;
    }
    // The sliders are enabled for Base alone, so a value typed under another tool chooses Base
    // first. This has to precede setValue, because chooseTool puts the sliders back at their
    // start.
    if (!sliders[slider]->isEnabled()) chooseTool(ToolBase);
    // Rounded and not cut, since 0.37 / 0.01 can come out just under 37 in floating point.
    sliders[slider]->setValue(static_cast<int>(std::lround(value / perStep)));
    // setValue emits nothing when the step stays the same. With the slider at 37 and 0.374 typed
    // in, this call is what puts 0.37 back in the box.
    slidersMoved();
}

void ModifierTab::brushEdited() {
    // Starts from the document's brush, so a number that wasn't typed in, or can't be read, keeps
    // its exact value. The kind is taken from the list each time.
    BrushSettings b = m_document.brush();
    b.kind = m_brushKind->currentIndex();
    float value = 0;
    if (m_brushRadius->isModified()) {
        m_brushRadius->setModified(false);
        if (ReadFloat(m_brushRadius, m_prompts, this, value)) b.radius = value;
    }
    if (m_brushStrength->isModified()) {
        m_brushStrength->setModified(false);
        if (ReadFloat(m_brushStrength, m_prompts, this, value)) b.strength = value;
    }
    m_document.SetBrush(b);
    // Shows what the document now holds, which also replaces text that couldn't be read.
    showValues();
}

void ModifierTab::fillTools() {
    const QSignalBlocker block(m_tools);
    m_tools->clear();
    // The library compiles while the editor starts: no tool until it is in.
    m_tools->setEnabled(!m_document.modifiersLoading());
    // While the library loads, the list has one placeholder row and is disabled, so no index can
    // be picked and taken for a tool kind.
    if (m_document.modifiersLoading()) {
        m_tools->addItem("(loading ...)");
        m_shownKind = -1;
        showTool();
        showProblems();
        return;
    }
    // Rows 0, 1 and 2 are the built-in kinds and definition i follows at row 3 + i. chooseTool
    // gets the row as the kind, so these entries must keep their order.
    m_tools->addItems({"(none)", "Smooth", "Base"});
    const CModifierMan& library = m_document.modifiers();
    for (int i = 0; i < library.GetDefinitionCount(); ++i)
        m_tools->addItem(" > " + QString::fromStdString(library.GetDefinition(i).name));
    // The same kind may now stand for another definition; -1 matches no row, so showTool writes
    // the description of a listed tool again.
    m_shownKind = -1;
    showTool();
    showProblems();
}

// Puts the widgets at their start without sending Base values to the document. The blockers keep
// slidersMoved from running, so the three boxes are filled by hand; scale starts at step 100, a
// factor of 1.
void ModifierTab::reset() {
    {
        const QSignalBlocker b1(m_noise), b2(m_smooth), b3(m_scale);
        m_noise->setValue(0);
        m_smooth->setValue(0);
        m_scale->setValue(100);
    }
    m_noiseValue->setText("0");
    m_smoothValue->setText("0");
    m_scaleValue->setText("1");
    m_dragStep->setText(QString::number(int(m_document.settings().VertexDragStep)));
    m_shownKind = -1;
    showTool();
}

void ModifierTab::documentChanged(unsigned changes) {
    // fillTools ends with showTool and showProblems, so this flag alone refreshes the whole tab
    // except the sliders and the drag step.
    if (changes & kChangeModifiers) fillTools();
    if (changes & kChangeTool) showTool();
    // A preview may have just found a definition that runs too long.
    if (changes & kChangePreview) showProblems();
}

void ModifierTab::chooseTool(int kind) {
    // If the document refuses the tool, its reason is shown and the sliders are left as they are.
    if (Result r = m_document.SelectTool(kind); !r) {
        m_prompts.Message(this, QString::fromStdString(r.message));
        return;
    }
    // Choosing Base puts the sliders at their start; the Base values change only when one moves.
    if (kind == ToolBase) {
        // Unblocked, each setValue that changes a slider would run slidersMoved and pass the start
        // positions on as new Base values.
        const QSignalBlocker b1(m_noise), b2(m_smooth), b3(m_scale);
        m_noise->setValue(0);
        m_smooth->setValue(0);
        m_scale->setValue(100);
    }
    showTool();
}

// Brings the list, description, modes and sliders in line with the document's tool, then leaves
// the number fields to showValues.
void ModifierTab::showTool() {
    const ToolState& tool = m_document.tool();
    const int kind = tool.toolKind;
    // The stamp and the erosion are not in the list: it shows none of its tools for them.
    if (m_tools->currentIndex() != std::max(kind, -1)) {
        const QSignalBlocker block(m_tools);
        // Negative kinds become -1, the index with which a QComboBox shows no selection.
        m_tools->setCurrentIndex(std::max(kind, -1));
    }
    // The text is written only when the kind changes. setPlainText would otherwise send a scrolled
    // description back to its top on every tool change, such as each move of the tool.
    if (kind != m_shownKind) {
        m_shownKind = kind;
        QString text = QString::fromStdString(ToolDescription(m_document.modifiers(), kind));
        if (kind == ToolStamp)
            text = "Stamp: a grey image pressed into the terrain, white standing for the height.\n\n"
                   "Ctrl+drag moves it, Ctrl+right drag sets its height, Shift+right drag its radius; "
                   "Space or Apply stamps it, Esc drops it.";
        else if (kind == ToolErode)
            text = "Erosion within the tool's radius (Erode... sets its kind, iterations, strength and "
                   "seed).\n\nThe view shows the result before it is applied. Ctrl+drag moves it, "
                   "Shift+right drag sets its radius; Space or Apply erodes, Esc drops it.";
        // An empty library is said plainly where the modifiers would be listed.
        if (kind == ToolNone && m_document.modifiersLoading())
            text = "Loading the modifier library ...";
        else if (kind == ToolNone && m_document.modifiers().GetDefinitionCount() == 0)
            text = "No modifiers found in " +
                   QString::fromStdString((m_document.dataFolder() / "modifiers").string());
        m_description->setPlainText(text.replace("\r\n", "\n"));
    }
    // One bit for each mode: 7 offers all three, 5 would offer Add and Replace, and 0 disables
    // them all, as for Smooth and Base.
    const uint32_t offered = kind == ToolStamp           ? 7u
                             : kind >= ToolFirstModifier ? OfferedModes(m_document.modifiers(), kind)
                                                         : 0;
    for (int i = 0; i < 3; ++i) {
        m_modes[i]->setEnabled(offered & (1u << i));
        const QSignalBlocker block(m_modes[i]);
        // An auto-exclusive radio button that is checked can't be unchecked by code, so
        // exclusiveness is lifted for the change; otherwise a tool without modes would keep
        // showing the last one.
        m_modes[i]->setAutoExclusive(false);
        m_modes[i]->setChecked(offered != 0 && tool.toolMode == i);
        m_modes[i]->setAutoExclusive(true);
    }
    const bool base = kind == ToolBase;
    for (QSlider* s : {m_noise, m_smooth, m_scale})
        s->setEnabled(base);
    {
        // setChecked would emit toggled and send the value back to the document as an edit.
        const QSignalBlocker block(m_baseInDisc);
        m_baseInDisc->setChecked(tool.baseInDisc);
    }
    showValues();
}

// Writes the three positions into their boxes, step 37 of noise as 0.37, and hands all three to
// the document together. setText doesn't emit editingFinished, so valueBoxEdited isn't started by
// this.
void ModifierTab::slidersMoved() {
    const int noise = m_noise->value(), smooth = m_smooth->value(), scale = m_scale->value();
    m_noiseValue->setText(Decimal(noise * 0.01));
    m_smoothValue->setText(QString::number(smooth));
    m_scaleValue->setText(Decimal(scale * 0.01));
    m_document.SetBaseSliders(noise, smooth, scale);
}

void ModifierTab::setVertexDragStep(int step) {
    // A step outside the range is dropped without a message, so the arrows simply stop at either
    // end.
    if (step < kMinDragStep || step > kMaxDragStep) return;
    m_document.SetVertexDragStep(float(step));
    m_dragStep->setText(QString::number(step));
}

void ModifierTab::dragStepEdited() {
    bool ok = false;
    // ok stays false for an empty box or for text that isn't a whole number, such as "2.5"; both
    // are treated like a number out of range.
    const int step = m_dragStep->text().trimmed().toInt(&ok);
    const int old = int(m_document.settings().VertexDragStep);
    if (ok && step >= kMinDragStep && step <= kMaxDragStep) {
        setVertexDragStep(step);
        return;
    }
    // Reached with the text unchanged only if the document's own step lies outside the range;
    // leaving the box then raises no message.
    if (m_dragStep->text().trimmed() == QString::number(old)) return;
    // The old step is put back before the message opens. If the message takes the focus and
    // editingFinished comes again, it finds the document's own number and no second message
    // follows.
    m_dragStep->setText(QString::number(old));
    m_prompts.Message(
        this, QString("Vertex Drag Step must be in the range %1..%2").arg(kMinDragStep).arg(kMaxDragStep));
}

} // namespace moraine
