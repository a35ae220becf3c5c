/*
 * Builds the entity panel and keeps it in step with the document in both directions. Edits go out
 * through signal handlers that call the document, and report() shows the text of a failed Result.
 * Changes come back through documentChanged(), which refills the list and the selected entity's
 * fields from the document. The fills block the signals of the widgets whose handlers write to the
 * document or the editor state; without that a refresh would count as an edit. The selected index
 * lives in the document, the chosen class in EditorState.
 */
#include "app/EntitiesTab.h"

#include "view/EditorState.h"

#include "app/PanelControls.h"
#include "app/Prompts.h"
#include "document/Document.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>

namespace moraine {

namespace {

// One list row: class, x and y, then each key with its value in quotes, so a key light with value
// 300 adds light "300". Height and angle are left out.
QString EntityLine(const CPointEntity& e) {
    QString line = QString::fromStdString(e.classname) +
                   QString("  (%1, %2)").arg(Decimal(e.position.x)).arg(Decimal(e.position.y));
    // Both texts go in with one arg() call, which fills the places in a single pass, so a key that
    // itself contains %2 is kept as it stands.
    for (const auto& [key, value] : e.keys)
        line += QString("  %1 \"%2\"").arg(QString::fromStdString(key), QString::fromStdString(value));
    return line;
}

QDoubleSpinBox* NumberBox(QWidget* parent, const QString& name, double range, double step, int decimals) {
    auto* box = Named(new QDoubleSpinBox(parent), name);
    // The range is symmetric: 360 gives -360 to 360.
    box->setRange(-range, range);
    box->setDecimals(decimals);
    box->setSingleStep(step);
    // One change (and one undo step) per finished entry.
    box->setKeyboardTracking(false);
    // The line edit inside the spin box receives the typing, so it gets the same accessible name.
    if (auto* edit = box->findChild<QLineEdit*>()) edit->setAccessibleName(name);
    return box;
}

} // namespace

EntitiesTab::EntitiesTab(Document& document, EditorState& editor, Prompts& prompts, QWidget* parent)
    : QWidget(parent), m_document(document), m_editor(editor), m_prompts(prompts) {
    setAccessibleName("Entities tab");
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(3);
    int row = 0;

    m_class = Named(new QComboBox(this), "Class");
    m_class->setToolTip("The class Ctrl+double-click on the terrain places");
    auto* classLabel = new QLabel("Class :", this);
    classLabel->setBuddy(m_class);
    grid->addWidget(classLabel, row, 0);
    grid->addWidget(m_class, row++, 1, 1, 3);
    m_add = Button(this, "Add at player start", "Add at player start");
    m_delete = Button(this, "Delete", "Delete entity");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_add);
    buttons->addWidget(m_delete);
    buttons->addStretch(1);
    grid->addLayout(buttons, row++, 0, 1, 4);

    m_list = Named(new QListWidget(this), "Entities");
    m_list->setFixedHeight(150);
    m_list->setMinimumWidth(300);
    grid->addWidget(m_list, row++, 0, 1, 4);

    const double range = 1048576;
    m_x = NumberBox(this, "X", range, 16, 1);
    m_y = NumberBox(this, "Y", range, 16, 1);
    m_height = NumberBox(this, "Height above ground", 65536, 8, 1);
    m_angle = NumberBox(this, "Angle", 360, 45, 1);
    m_angle->setSuffix(QString::fromUtf8(" \u00b0"));
    // Puts a label and its field side by side in columns c and c + 1. The first call of a pair
    // passes row and the second row++, so X and Y share grid row 3, Height and Angle row 4.
    auto label = [&](const QString& text, QWidget* buddy, int r, int c) {
        auto* l = new QLabel(text, this);
        l->setBuddy(buddy);
        grid->addWidget(l, r, c);
        grid->addWidget(buddy, r, c + 1);
    };
    label("X :", m_x, row, 0);
    label("Y :", m_y, row++, 2);
    label("Height :", m_height, row, 0);
    label("Angle :", m_angle, row++, 2);

    m_keys = Named(new QTableWidget(0, 2, this), "Keys");
    m_keys->setHorizontalHeaderLabels({"Key", "Value"});
    m_keys->horizontalHeader()->setStretchLastSection(true);
    m_keys->verticalHeader()->setVisible(false);
    m_keys->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_keys->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_keys->setSelectionMode(QAbstractItemView::SingleSelection);
    m_keys->setFixedHeight(110);
    // The table's corner button selects every row: named like every other control.
    for (QAbstractButton* corner : m_keys->findChildren<QAbstractButton*>())
        corner->setAccessibleName("Select all keys");
    grid->addWidget(m_keys, row++, 0, 1, 4);
    m_key = Named(new QLineEdit(this), "Key");
    m_value = Named(new QLineEdit(this), "Value");
    label("Key :", m_key, row, 0);
    label("Value :", m_value, row++, 2);
    m_setKey = Button(this, "Set key", "Set key");
    m_removeKey = Button(this, "Remove key", "Remove key");
    auto* keyButtons = new QHBoxLayout;
    keyButtons->addWidget(m_setKey);
    keyButtons->addWidget(m_removeKey);
    keyButtons->addStretch(1);
    grid->addLayout(keyButtons, row++, 0, 1, 4);
    grid->setColumnStretch(3, 1);

    // The item data is the bare class name, while the shown text may carry the group in front. An
    // empty name, as with no current item, leaves the choice alone.
    connect(m_class, &QComboBox::currentIndexChanged, this, [this](int) {
        const QString name = m_class->currentData().toString();
        if (!name.isEmpty()) m_editor.entityClassChoice = name.toStdString();
    });
    connect(m_add, &QPushButton::clicked, this, [this] {
        report(m_document.AddEntity(m_editor.entityClassChoice, m_document.playerPos().x,
                                    m_document.playerPos().y));
    });
    connect(m_delete, &QPushButton::clicked, this,
            [this] { report(m_document.DeleteEntity(m_document.selectedEntity())); });
    // The comparison keeps a row that the document already has selected from being selected again.
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int r) {
        if (r != m_document.selectedEntity()) m_document.SelectEntity(r);
    });
    for (QDoubleSpinBox* box : {m_x, m_y, m_height})
        connect(box, &QDoubleSpinBox::valueChanged, this, [this](double) { moveSelected(); });
    connect(m_angle, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        report(m_document.SetEntityAngle(m_document.selectedEntity(), static_cast<float>(v)));
    });
    // Copies the picked row into the edit fields, ready to be changed or removed. Row -1 means no
    // current cell, and a cell without an item gives null, hence the tests.
    connect(m_keys, &QTableWidget::currentCellChanged, this, [this](int r, int, int, int) {
        if (r < 0) return;
        if (auto* key = m_keys->item(r, 0)) m_key->setText(key->text());
        if (auto* value = m_keys->item(r, 1)) m_value->setText(value->text());
    });
    connect(m_setKey, &QPushButton::clicked, this, [this] {
        report(m_document.SetEntityKey(m_document.selectedEntity(), m_key->text().toStdString(),
                                       m_value->text().toStdString()));
    });
    // Enter in the value field goes through the button, so it does nothing while the button is
    // disabled.
    connect(m_value, &QLineEdit::returnPressed, m_setKey, &QPushButton::click);
    connect(m_removeKey, &QPushButton::clicked, this, [this] {
        report(m_document.RemoveEntityKey(m_document.selectedEntity(), m_key->text().toStdString()));
    });
    // The handlers are connected by now, so these first fills rely on their signal blockers to
    // leave the document untouched.
    fillClasses();
    fillList();
    showSelected();
}

// Silent on success; a failure shows its text over this tab.
void EntitiesTab::report(const Result& result) {
    if (!result) m_prompts.Message(this, QString::fromStdString(result.Text()));
}

void EntitiesTab::fillClasses() {
    // Adding the first item to an empty combo box makes it current. Unblocked, that would
    // overwrite entityClassChoice with the first class before it is looked up below.
    const QSignalBlocker block(m_class);
    m_class->clear();
    for (const CEntityClass& c : m_document.entityClasses().Classes()) {
        const QString name = QString::fromStdString(c.name);
        m_class->addItem(c.group.empty() ? name : QString::fromStdString(c.group) + " : " + name, name);
    }
    // findData() gives -1 for a class that is not in the list. The first class is then shown and
    // also stored as the choice, so the box and EditorState agree; with no classes at all the
    // stored choice stays.
    const int chosen = m_class->findData(QString::fromStdString(m_editor.entityClassChoice));
    m_class->setCurrentIndex(chosen >= 0 ? chosen : 0);
    if (chosen < 0 && m_class->count() > 0)
        m_editor.entityClassChoice = m_class->currentData().toString().toStdString();
}

void EntitiesTab::fillList() {
    const QSignalBlocker block(m_list);
    const auto& entities = m_document.entities();
    // With an unchanged number of entities only the texts are rewritten, which keeps the items and
    // the scroll position. A different number rebuilds the list.
    if (m_list->count() != static_cast<int>(entities.size())) {
        m_list->clear();
        for (const CPointEntity& e : entities)
            m_list->addItem(EntityLine(e));
    } else {
        for (size_t i = 0; i < entities.size(); ++i)
            m_list->item(static_cast<int>(i))->setText(EntityLine(entities[i]));
    }
    // An index of -1 clears the current row. The blocker still holds here, so this does not go
    // back to the document as a selection.
    m_list->setCurrentRow(m_document.selectedEntity());
}

void EntitiesTab::showSelected() {
    const int index = m_document.selectedEntity();
    const bool has = index >= 0;
    // A negative index means no selection, and a default-constructed entity then feeds the fields.
    // Any other index must lie within entities().
    const CPointEntity entity = has ? m_document.entities()[static_cast<size_t>(index)] : CPointEntity();
    {
        // Without the blockers the boxes would edit the entity while being filled: going from (0,
        // 0) to one at (64, 32), setting X would call moveSelected() with (64, 0) before Y is set.
        const QSignalBlocker bx(m_x), by(m_y), bh(m_height), ba(m_angle);
        m_x->setValue(entity.position.x);
        m_y->setValue(entity.position.y);
        m_height->setValue(entity.position.z);
        m_angle->setValue(entity.angle);
    }
    // setItem() takes ownership of the new item and deletes the one it replaces, so the rows can
    // be refilled without clearing the table.
    m_keys->setRowCount(static_cast<int>(entity.keys.size()));
    for (size_t i = 0; i < entity.keys.size(); ++i) {
        m_keys->setItem(static_cast<int>(i), 0,
                        new QTableWidgetItem(QString::fromStdString(entity.keys[i].first)));
        m_keys->setItem(static_cast<int>(i), 1,
                        new QTableWidgetItem(QString::fromStdString(entity.keys[i].second)));
    }
    // The class box, the list and the add button stay enabled, as they work without a selection.
    for (QWidget* w : std::initializer_list<QWidget*>{m_x, m_y, m_height, m_angle, m_keys, m_key, m_value,
                                                      m_setKey, m_removeKey, m_delete})
        w->setEnabled(has);
}

// Reads all three boxes whichever one changed, since the document takes a whole position; the
// height goes in as z.
void EntitiesTab::moveSelected() {
    const CVector3 to(static_cast<float>(m_x->value()), static_cast<float>(m_y->value()),
                      static_cast<float>(m_height->value()));
    report(m_document.MoveEntity(m_document.selectedEntity(), to));
}

// Refills everything without conditions, the class list included.
void EntitiesTab::reset() {
    fillClasses();
    fillList();
    showSelected();
}

void EntitiesTab::documentChanged(unsigned changes) {
    // Changes with neither of these two bits cannot affect what the tab shows and are skipped.
    if (!(changes & (kChangeEntities | kChangeGeometry))) return;
    // The number of classes is the test for a changed class list; reset() refills it without that
    // test.
    if (m_class->count() != static_cast<int>(m_document.entityClasses().Classes().size())) fillClasses();
    fillList();
    showSelected();
}

} // namespace moraine
