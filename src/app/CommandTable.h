// The editor's commands, each defined once: what it does, when it can be used and whether it shows as
// on. Menus, toolbar buttons and keys all hold the same action, and one refresh sets every action's
// enabled and checked state from the predicates.
#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>
#include <functional>
#include <map>
#include <vector>

class QAction;
class QObject;
class QWidget;

namespace moraine {

struct Command {
    int id = 0;
    QString text;   // the menu text, with its & mnemonic
    QString prompt; // the status bar line while the menu item is highlighted
    QString tip;    // the tooltip; also the accessible name of its toolbar button
    QString icon;   // the icon's name under :/icons, or empty
    QList<QKeySequence> keys;
    // Single keys act only while the 3D view has the focus, never while typing in an edit.
    bool viewKey = false;
    std::function<void()> run;     // none: a listed command that does nothing
    std::function<bool()> enabled; // none: always enabled
    std::function<bool()> checked; // none: not a toggle
};

class CommandTable {
public:
    // Actions are owned by parent; keyed actions are added to window (or to view for view keys).
    CommandTable(QObject& parent, QWidget& window, QWidget& view);

    QAction* add(Command command);
    QAction* action(int id) const;
    const Command* find(int id) const;
    const std::vector<Command>& commands() const { return m_commands; }
    // What a screen reader calls the command: its tip, else its text without mnemonic and dots.
    static QString accessibleName(const Command& command);
    // Sets every action's enabled and checked state from its command's predicates.
    void refresh() const;

private:
    QObject& m_parent;
    QWidget& m_window;
    QWidget& m_view;
    std::vector<Command> m_commands;
    std::map<int, QAction*> m_actions;
};

} // namespace moraine
