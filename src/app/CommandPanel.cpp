/*
 * Switches between five tab widgets that share one top-left corner, with one visible at a time. A
 * button's toggle or click, a call from outside and resetTabs all end in showTab, which updates
 * the page, the checked button, the editor state and the document, then signals the new height.
 * Document notices go to all five tabs, shown or hidden. The tabs must exist before tab() or
 * documentChanged is used, which fixes the order of steps in the constructor.
 */
#include "app/CommandPanel.h"

#include "view/EditorState.h"

#include "app/AlphamapTab.h"
#include "app/EntitiesTab.h"
#include "app/GridTab.h"
#include "app/ModelsTab.h"
#include "app/ModifierTab.h"
#include "document/Document.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>

namespace moraine {

namespace {
constexpr int kMargin = 4;
const char* const kTabNames[] = {"Grid", "Modifier", "Alphamap", "Models", "Entities"};
constexpr int kTabCount = 5;
} // namespace

CommandPanel::CommandPanel(Document& document, EditorState& editor, Prompts& prompts, QWidget* parent)
    : QWidget(parent), m_document(document), m_editor(editor), m_prompts(prompts) {
    setAccessibleName("Command panel");
    m_radioRow = new QWidget(this);
    auto* row = new QHBoxLayout(m_radioRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    m_radios = new QButtonGroup(this);
    m_radios->setExclusive(true);
    for (int i = 0; i < kTabCount; ++i) {
        // Push-like radios: checkable buttons in one exclusive group.
        auto* button = new QPushButton(kTabNames[i], m_radioRow);
        button->setCheckable(true);
        button->setAccessibleName(kTabNames[i]);
        m_radios->addButton(button, i);
        row->addWidget(button);
    }
    // Checked before the signals are connected, so this first toggle does not reach the handlers
    // while the tabs are still null.
    m_radios->button(0)->setChecked(true);
    // A screen reader's action on a checkable button toggles it without a click: the page follows the
    // toggle, and the click that follows a toggle by the mouse does not show the page twice.
    connect(m_radios, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        // A switch also toggles the old button off, which is ignored here. When showTab itself
        // checks a button, m_currentTab already equals id, so the handler does not call back into
        // it.
        if (!checked || id == m_currentTab) return;
        m_toggledTo = id;
        showTab(id);
    });
    connect(m_radios, &QButtonGroup::idClicked, this, [this](int id) {
        const bool shown = id == m_toggledTo;
        m_toggledTo = -1;
        // A click on the button that is already checked causes no toggle, so m_toggledTo is -1 and
        // the page is shown again, with the document side of the switch.
        if (!shown) showTab(id);
    });

    m_grid = new GridTab(document, prompts, this);
    m_modifier = new ModifierTab(document, editor, prompts, this);
    m_alphamap = new AlphamapTab(document, editor, prompts, this);
    m_models = new ModelsTab(document, this);
    m_entities = new EntitiesTab(document, editor, prompts, this);
    placeTabs();
    connect(m_modifier, &ModifierTab::sizeChanged, this, [this] {
        if (m_currentTab == kTabModifier) emit panelHeightChanged(panelHeight());
    });
    // Subscribed once all five tabs exist, because documentChanged uses their pointers without a
    // null test.
    m_listener = m_document.Subscribe([this](const DocNotice& n) { documentChanged(n); });
    m_currentTab = 0;
    for (int i = 0; i < kTabCount; ++i)
        tab(i)->setVisible(i == 0);
    setMinimumWidth(sizeHint().width());
}

CommandPanel::~CommandPanel() {
    // The listener captures this, so it must not outlive the panel.
    m_document.Unsubscribe(m_listener);
}

QWidget* CommandPanel::tab(int i) const {
    switch (i) {
    case kTabGrid:
        return m_grid;
    case kTabModifier:
        return m_modifier;
    case kTabAlphamap:
        return m_alphamap;
    case kTabModels:
        return m_models;
    case kTabEntities:
        return m_entities;
    default:
        return nullptr;
    }
}

QAbstractButton* CommandPanel::radio(int i) const {
    return m_radios->button(i);
}

void CommandPanel::placeTabs() {
    // Every tab keeps its own size; the column is as wide as the widest.
    int width = m_radioRow->sizeHint().width();
    for (int i = 0; i < kTabCount; ++i) {
        tab(i)->resize(tab(i)->sizeHint());
        width = std::max(width, tab(i)->width());
    }
    // QRect::bottom() is y + height - 1, hence the + 1 below: a row 24 pixels high at y = 4 ends
    // at 27, and the tabs start at 27 + 1 + 4 = 32.
    m_radioRow->setGeometry(kMargin, kMargin, width, m_radioRow->sizeHint().height());
    // The placeholder: where every tab's top-left corner goes, under the radios.
    const QPoint corner(kMargin, m_radioRow->geometry().bottom() + 1 + kMargin);
    for (int i = 0; i < kTabCount; ++i)
        tab(i)->move(corner);
}

QSize CommandPanel::sizeHint() const {
    int width = m_radioRow->width();
    for (int i = 0; i < kTabCount; ++i)
        width = std::max(width, tab(i)->width());
    return {width + 2 * kMargin, panelHeight()};
}

int CommandPanel::panelHeight() const {
    return tab(m_currentTab)->geometry().bottom() + 1 + 4;
}

void CommandPanel::showTab(int index) {
    // tab() gives null for an index outside the five, and the call then changes nothing.
    if (!tab(index)) return;
    m_currentTab = index;
    for (int i = 0; i < kTabCount; ++i)
        tab(i)->setVisible(i == index);
    if (m_radios->checkedId() != index) m_radios->button(index)->setChecked(true);
    m_editor.activeTab = index;
    // Only the Modifier tab keeps a tool; the Models tab puts every placed model onto the terrain.
    if (index != kTabModifier) m_document.ClearTool();
    if (index == kTabModels) m_document.SettleModels();
    updateGeometry();
    emit panelHeightChanged(panelHeight());
    emit tabChanged(index);
}

void CommandPanel::resetTabs() {
    m_grid->reset();
    m_modifier->reset();
    m_alphamap->reset();
    m_models->reset();
    m_entities->reset();
    // Runs even with Grid already shown, so the tool is cleared and both signals go out.
    showTab(kTabGrid);
}

void CommandPanel::documentChanged(const DocNotice& notice) {
    m_grid->documentChanged(notice.changes);
    m_modifier->documentChanged(notice.changes);
    m_alphamap->documentChanged(notice.changes);
    m_models->documentChanged(notice.changes);
    m_entities->documentChanged(notice.changes);
}

} // namespace moraine
