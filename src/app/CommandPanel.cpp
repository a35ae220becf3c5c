#include "app/CommandPanel.h"

#include "document/Document.h"

namespace moraine {

CommandPanel::CommandPanel(Document& document, Prompts& prompts, QWidget* parent)
    : QWidget(parent), m_document(document), m_prompts(prompts) {
    setAccessibleName("Command panel");
    setMinimumSize(330, 200);
}

void CommandPanel::showTab(int tab) {
    m_currentTab = tab;
    m_document.activeTab = tab;
    emit tabChanged(tab);
}

void CommandPanel::resetTabs() {
    showTab(0);
}

} // namespace moraine
