/*
 * Builds one QAction per command and keeps the two side by side: the actions in a map by id, the
 * commands in a vector in the order added. A command must go through add before action, find or
 * refresh can see it, and ids must be unique, since the map keeps one action per id.
 */
#include "app/CommandTable.h"

#include <QAction>
#include <QIcon>
#include <QWidget>

namespace moraine {

CommandTable::CommandTable(QObject& parent, QWidget& window, QWidget& view)
    : m_parent(parent), m_window(window), m_view(view) {}

QAction* CommandTable::add(Command command) {
    auto* action = new QAction(command.text, &m_parent);
    action->setObjectName(QString("command%1").arg(command.id));
    action->setData(command.id);
    if (!command.prompt.isEmpty()) action->setStatusTip(command.prompt);
    if (!command.tip.isEmpty()) action->setToolTip(command.tip);
    if (!command.icon.isEmpty()) action->setIcon(QIcon(":/icons/" + command.icon + ".svg"));
    action->setCheckable(static_cast<bool>(command.checked));
    // Tied to triggered, which setChecked does not emit, so refresh can set the check mark without
    // running the command.
    if (command.run) QObject::connect(action, &QAction::triggered, &m_parent, command.run);
    if (!command.keys.isEmpty()) {
        action->setShortcuts(command.keys);
        if (command.viewKey) {
            action->setShortcutContext(Qt::WidgetShortcut);
            m_view.addAction(action);
        } else {
            m_window.addAction(action);
        }
    }
    m_actions[command.id] = action;
    m_commands.push_back(std::move(command));
    return action;
}

QAction* CommandTable::action(int id) const {
    auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

// The pointer goes into the vector, so a later add may leave it dangling.
const Command* CommandTable::find(int id) const {
    for (const Command& c : m_commands)
        if (c.id == id) return &c;
    return nullptr;
}

// Without a tip, "&Save As..." becomes "Save As".
QString CommandTable::accessibleName(const Command& command) {
    if (!command.tip.isEmpty()) return command.tip;
    QString name = command.text;
    name.remove('&');
    if (name.endsWith("...")) name.chop(3);
    return name.trimmed();
}

void CommandTable::refresh() const {
    for (const Command& c : m_commands) {
        QAction* a = action(c.id);
        a->setEnabled(!c.enabled || c.enabled());
        if (c.checked) a->setChecked(c.checked());
    }
}

} // namespace moraine
