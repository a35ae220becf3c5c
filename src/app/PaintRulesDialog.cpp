/*
 * Edits the editor's list of paint rules in a table, one rule to a row, and can paint the whole
 * terrain by them. The constructor fills the table from the shared EditorState; OK and Apply both
 * go through readRules, which checks the table and stores it back once every row is valid. OK then
 * also stores the paint-with-the-rules switch and closes, while Apply runs the stored rules on the
 * document and stays open. Rules stored by Apply therefore remain after Cancel.
 */
#include "app/PaintRulesDialog.h"

#include "view/EditorState.h"

#include "app/DialogUtil.h"
#include "app/Prompts.h"
#include "document/Document.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace moraine {

namespace {
// The order is shared by addRow's values, readRules' v[] and the fields of PaintRule, so a column
// moved here must move in all of them.
const char* const kColumns[] = {"Palette index", "Slope from", "Slope to", "Height from", "Height to"};
} // namespace

PaintRulesDialog::PaintRulesDialog(Document& document, EditorState& editor, Prompts& prompts, QWidget* parent)
    : QDialog(parent), m_document(document), m_editor(editor), m_prompts(prompts) {
    setWindowTitle("Paint rules");
    setAccessibleName("Paint rules");
    auto* layout = new QVBoxLayout(this);
    auto* help = Named(new QLabel("Each rule paints its palette index where the slope (in degrees, as the "
                                  "unclimbable-slope display measures it) and the height lie within its "
                                  "ranges. Rules apply in order: a later rule that matches wins. Vertices no "
                                  "rule matches keep their index.",
                                  this),
                       "Help");
    help->setWordWrap(true);
    layout->addWidget(help);

    m_table = Named(new QTableWidget(0, 5, this), "Rules");
    for (int c = 0; c < 5; ++c)
        m_table->setHorizontalHeaderItem(c, new QTableWidgetItem(kColumns[c]));
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->setMinimumWidth(460);
    layout->addWidget(m_table);
    for (const PaintRule& r : m_editor.paintRules)
        addRow(r.index, r.slopeMin, r.slopeMax, r.heightMin, r.heightMax);

    auto* rowButtons = new QHBoxLayout;
    auto* add = Named(new QPushButton("Add rule", this), "Add rule");
    auto* remove = Named(new QPushButton("Remove rule", this), "Remove rule");
    rowButtons->addWidget(add);
    rowButtons->addWidget(remove);
    rowButtons->addStretch();
    layout->addLayout(rowButtons);
    connect(add, &QPushButton::clicked, this, [this] {
        const int selected = m_document.palette().GetSelected();
        // With no palette entry selected (a negative index) the new rule starts at index 0. The
        // top height is at least 1, so a terrain whose maximum is 0 still gets the range 0 to 1
        // rather than an empty one.
        addRow(selected >= 0 ? selected : 0, 0, 90, 0, std::max(1.0f, m_document.grid().GetMaxHeight()));
    });
    connect(remove, &QPushButton::clicked, this, [this] {
        const int row = m_table->currentRow();
        // currentRow is -1 while no cell is current.
        if (row >= 0) m_table->removeRow(row);
    });

    m_paintWith =
        Named(new QCheckBox("Paint with the rules (Ctrl + Shift + left drag, within the paint radius)", this),
              "Paint with the rules");
    m_paintWith->setChecked(m_editor.paintByRules);
    layout->addWidget(m_paintWith);

    auto* buttons = new QDialogButtonBox(this);
    auto* apply = Named(buttons->addButton("Apply to the whole terrain", QDialogButtonBox::ApplyRole),
                        "Apply to the whole terrain");
    auto* ok = Named(buttons->addButton(QDialogButtonBox::Ok), "OK");
    auto* cancel = Named(buttons->addButton(QDialogButtonBox::Cancel), "Cancel");
    layout->addWidget(buttons);
    connect(apply, &QPushButton::clicked, this, &PaintRulesDialog::applyToTerrain);
    connect(ok, &QPushButton::clicked, this, [this] {
        if (!readRules()) return;
        // Tested after readRules has replaced the list, so a ticked box with an empty table still
        // leaves painting by rules off.
        m_editor.paintByRules = m_paintWith->isChecked() && !m_editor.paintRules.empty();
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void PaintRulesDialog::addRow(int index, float slopeMin, float slopeMax, float heightMin, float heightMax) {
    // New rules go to the end, where they take precedence over the rows above.
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    const double values[] = {double(index), slopeMin, slopeMax, heightMin, heightMax};
    for (int c = 0; c < 5; ++c)
        m_table->setItem(row, c, new QTableWidgetItem(QString::number(values[c])));
}

bool PaintRulesDialog::readRules() {
    // Collected apart from the editor's list, so a refusal halfway through leaves the old rules in
    // force.
    std::vector<PaintRule> rules;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        float v[5];
        for (int c = 0; c < 5; ++c) {
            const QTableWidgetItem* item = m_table->item(row, c);
            bool ok = false;
            v[c] = item ? item->text().trimmed().toFloat(&ok) : 0.0f;
            // An empty or missing cell leaves ok false. The palette index must also be whole: 2.5
            // becomes 2 as an int, 2 differs from 2.5, and the row is refused.
            if (!ok || (c == 0 && v[c] != static_cast<float>(static_cast<int>(v[c])))) {
                m_prompts.Message(this,
                                  QString("Rule %1: \"%2\" must be a number.").arg(row + 1).arg(kColumns[c]));
                return false;
            }
        }
        rules.push_back({static_cast<int>(v[0]), v[1], v[2], v[3], v[4]});
    }
    // An empty table skips the check and clears the editor's rules.
    if (!rules.empty()) {
        const std::string error = CheckPaintRules(rules, m_document.palette().GetCount());
        if (!error.empty()) {
            m_prompts.Message(this, QString::fromStdString(error));
            return false;
        }
    }
    m_editor.paintRules = std::move(rules);
    return true;
}

void PaintRulesDialog::applyToTerrain() {
    if (!readRules()) return;
    const Result r = m_document.AutoPaint(m_editor.paintRules);
    if (!r)
        m_prompts.Message(this, QString::fromStdString(r.message));
    else if (!r.notes.empty())
        m_prompts.Message(this, QString::fromStdString(r.notes.front()), Prompts::Icon::Information);
}

} // namespace moraine
