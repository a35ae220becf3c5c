// The command panel above the texture window: four push-like radios (Grid, Modifier, Alphamap,
// Models) and the tab each shows.
#pragma once

#include <QWidget>

namespace moraine {

class Document;
class Prompts;

class CommandPanel : public QWidget {
    Q_OBJECT
public:
    CommandPanel(Document& document, Prompts& prompts, QWidget* parent = nullptr);

    int currentTab() const { return m_currentTab; }
    // Shows tab i (0 Grid, 1 Modifier, 2 Alphamap, 3 Models) with the document side of the switch.
    void showTab(int tab);
    // File/New: every tab's controls back to their initial state, Grid shown.
    void resetTabs();

signals:
    // After a switch; the frame adjusts the panel height (the tab's height + 4) and the column width.
    void tabChanged(int tab);
    void panelHeightChanged(int height);

private:
    Document& m_document;
    Prompts& m_prompts;
    int m_currentTab = 0;
};

} // namespace moraine
