#include "app/ModifierTab.h"

#include "app/PanelControls.h"
#include "app/Prompts.h"
#include "document/Document.h"
#include "modifiers/EditTools.h"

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
#include <cmath>

namespace moraine {

namespace {

QSlider* MakeSlider(QWidget* parent, const QString& name, int maximum) {
    auto* slider = Named(new QSlider(Qt::Horizontal, parent), name);
    slider->setRange(0, maximum);
    return slider;
}

QLineEdit* ValueBox(QWidget* parent, const QString& name) {
    auto* edit = NumberEdit(parent, name, 44);
    edit->setReadOnly(true);
    return edit;
}

} // namespace

ModifierTab::ModifierTab(Document& document, Prompts& prompts, QWidget* parent)
    : QWidget(parent), m_document(document), m_prompts(prompts) {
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
    connect(m_tools, &QComboBox::activated, this, &ModifierTab::chooseTool);

    m_description = Named(new QPlainTextEdit(this), "Description");
    m_description->setReadOnly(true);
    m_description->setFixedHeight(96);
    grid->addWidget(m_description, 1, 0, 1, 4);

    const char* modes[] = {"Add", "Compare", "Replace"};
    for (int i = 0; i < 3; ++i) {
        m_modes[i] = Named(new QRadioButton(modes[i], this), modes[i]);
        grid->addWidget(m_modes[i], 2, i);
        connect(m_modes[i], &QRadioButton::clicked, this, [this, i] { m_document.SetToolMode(i); });
    }
    QPushButton* apply = Button(this, "Apply");
    connect(apply, &QPushButton::clicked, this, [this] { m_document.ApplyTool(); });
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
        connect(sliders[i], &QSlider::valueChanged, this, &ModifierTab::slidersMoved);
    }

    grid->addWidget(new QLabel("Vertex Drag Step ", this), 6, 0, 1, 2);
    m_dragStep = NumberEdit(this, "Vertex Drag Step", 44);
    grid->addWidget(m_dragStep, 6, 2);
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
    grid->addWidget(spin, 6, 3, Qt::AlignLeft);
    connect(up, &QToolButton::clicked, this,
            [this] { setVertexDragStep(int(m_document.settings().VertexDragStep) + 1); });
    connect(down, &QToolButton::clicked, this,
            [this] { setVertexDragStep(int(m_document.settings().VertexDragStep) - 1); });

    fillTools();
    reset();
}

void ModifierTab::fillTools() {
    const QSignalBlocker block(m_tools);
    m_tools->clear();
    m_tools->addItems({"(none)", "Smooth", "Base"});
    const CModifierMan& library = m_document.modifiers();
    for (int i = 0; i < library.GetDefinitionCount(); ++i)
        m_tools->addItem(" > " + QString::fromStdString(library.GetDefinition(i).name));
    m_shownKind = -1;
    showTool();
}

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
    if (changes & kChangeModifiers) fillTools();
    if (changes & kChangeTool) showTool();
}

void ModifierTab::chooseTool(int kind) {
    if (Result r = m_document.SelectTool(kind); !r) {
        m_prompts.Message(this, QString::fromStdString(r.message));
        return;
    }
    // Choosing Base puts the sliders at their start; the Base values change only when one moves.
    if (kind == ToolBase) {
        const QSignalBlocker b1(m_noise), b2(m_smooth), b3(m_scale);
        m_noise->setValue(0);
        m_smooth->setValue(0);
        m_scale->setValue(100);
    }
    showTool();
}

void ModifierTab::showTool() {
    const ToolState& tool = m_document.tool();
    const int kind = tool.toolKind;
    if (m_tools->currentIndex() != kind) {
        const QSignalBlocker block(m_tools);
        m_tools->setCurrentIndex(kind);
    }
    if (kind != m_shownKind) {
        m_shownKind = kind;
        QString text = QString::fromStdString(ToolDescription(m_document.modifiers(), kind));
        // An empty library is said plainly where the modifiers would be listed.
        if (kind == ToolNone && m_document.modifiers().GetDefinitionCount() == 0)
            text = "No modifiers found in " +
                   QString::fromStdString((m_document.dataFolder() / "modifiers").string());
        m_description->setPlainText(text.replace("\r\n", "\n"));
    }
    const uint32_t offered = kind >= ToolFirstModifier ? OfferedModes(m_document.modifiers(), kind) : 0;
    for (int i = 0; i < 3; ++i) {
        m_modes[i]->setEnabled(offered & (1u << i));
        const QSignalBlocker block(m_modes[i]);
        m_modes[i]->setAutoExclusive(false);
        m_modes[i]->setChecked(offered != 0 && tool.toolMode == i);
        m_modes[i]->setAutoExclusive(true);
    }
    const bool base = kind == ToolBase;
    for (QSlider* s : {m_noise, m_smooth, m_scale})
        s->setEnabled(base);
}

void ModifierTab::slidersMoved() {
    const int noise = m_noise->value(), smooth = m_smooth->value(), scale = m_scale->value();
    m_noiseValue->setText(Decimal(noise * 0.01));
    m_smoothValue->setText(QString::number(smooth));
    m_scaleValue->setText(Decimal(scale * 0.01));
    m_document.SetBaseSliders(noise, smooth, scale);
}

void ModifierTab::setVertexDragStep(int step) {
    if (step < kMinDragStep || step > kMaxDragStep) return;
    m_document.settings().VertexDragStep = float(step);
    m_dragStep->setText(QString::number(step));
}

void ModifierTab::dragStepEdited() {
    bool ok = false;
    const int step = m_dragStep->text().trimmed().toInt(&ok);
    const int old = int(m_document.settings().VertexDragStep);
    if (ok && step >= kMinDragStep && step <= kMaxDragStep) {
        setVertexDragStep(step);
        return;
    }
    if (m_dragStep->text().trimmed() == QString::number(old)) return;
    m_dragStep->setText(QString::number(old));
    m_prompts.Message(
        this, QString("Vertex Drag Step must be in the range %1..%2").arg(kMinDragStep).arg(kMaxDragStep));
}

} // namespace moraine
