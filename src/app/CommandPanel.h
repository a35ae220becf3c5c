// The command panel above the texture window: five push-like radios (Grid, Modifier, Alphamap,
// Models, Entities) and the tab each shows.
#pragma once

#include <QWidget>

class QAbstractButton;
class QButtonGroup;

namespace moraine {

class AlphamapTab;
class EntitiesTab;
class Document;
struct EditorState;
class GridTab;
class ModelsTab;
class ModifierTab;
class Prompts;
struct DocNotice;

class CommandPanel : public QWidget {
    Q_OBJECT
public:
    CommandPanel(Document& document, EditorState& editor, Prompts& prompts, QWidget* parent = nullptr);
    ~CommandPanel() override;

    int currentTab() const { return m_currentTab; }
    // Shows tab i (0 Grid, 1 Modifier, 2 Alphamap, 3 Models, 4 Entities) with the document side of the
    // switch.
    void showTab(int tab);
    // File/New: every tab's controls back to their initial state, Grid shown.
    void resetTabs();

    QWidget* tab(int i) const;
    QAbstractButton* radio(int i) const;
    GridTab* gridTab() const { return m_grid; }
    ModifierTab* modifierTab() const { return m_modifier; }
    AlphamapTab* alphamapTab() const { return m_alphamap; }
    ModelsTab* modelsTab() const { return m_models; }
    EntitiesTab* entitiesTab() const { return m_entities; }

    // The width is that of the widest tab (the column keeps it); the height follows the shown tab.
    QSize sizeHint() const override;
    // The shown tab's bottom plus 4 pixels.
    int panelHeight() const;

signals:
    // After a switch; the frame adjusts the panel height (the tab's height + 4) and the column width.
    void tabChanged(int tab);
    void panelHeightChanged(int height);

private:
    void documentChanged(const DocNotice& notice);
    void placeTabs();

    Document& m_document;
    EditorState& m_editor;
    Prompts& m_prompts;
    int m_currentTab = 0;
    int m_toggledTo = -1; // the tab a button's toggle has just shown, until its click arrives
    int m_listener = 0;
    QButtonGroup* m_radios = nullptr;
    QWidget* m_radioRow = nullptr;
    GridTab* m_grid = nullptr;
    ModifierTab* m_modifier = nullptr;
    AlphamapTab* m_alphamap = nullptr;
    ModelsTab* m_models = nullptr;
    EntitiesTab* m_entities = nullptr;
};

} // namespace moraine
