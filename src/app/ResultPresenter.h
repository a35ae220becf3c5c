// The one place the editor shows what an operation came to: a failure in a message box, and the notes and
// warnings (of a success or a failure) in the Messages window, a list that stays readable after the
// operation until the next one with something to tell. A cancel shows nothing: the user asked for it.
#pragma once

#include "common/Result.h"

#include <QDialog>
#include <QString>

class QLabel;
class QListWidget;

namespace moraine {

class Prompts;

// The list of the last operation's notes and warnings.
class MessagesDialog : public QDialog {
    Q_OBJECT
public:
    explicit MessagesDialog(QWidget* parent = nullptr);
    // Replaces the list: "what" heads it, warnings come first.
    void setMessages(const QString& what, const Result& result);
    QListWidget* list() const { return m_list; }
    QString heading() const;

private:
    QLabel* m_heading;
    QListWidget* m_list;
};

class ResultPresenter {
public:
    // parent: the window the message boxes and the list belong to.
    ResultPresenter(Prompts& prompts, QWidget* parent);
    ResultPresenter(const ResultPresenter&) = delete;
    ResultPresenter& operator=(const ResultPresenter&) = delete;

    // what names the operation ("Export", "Import", "Open"); empty for a plain command.
    void Show(const Result& result, const QString& what = {});
    // The Messages window (made on first use); it is shown by Show when there is something to list.
    MessagesDialog* messages();
    // Shows the Messages window with the last list (the View menu's command).
    void ShowMessages();

private:
    Prompts& m_prompts;
    QWidget* m_parent;
    MessagesDialog* m_messages = nullptr;
};

} // namespace moraine
