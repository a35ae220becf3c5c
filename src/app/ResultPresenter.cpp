/*
 * Turns a Result into what the user sees. Show drops a cancelled result, hands notes and warnings
 * to the one MessagesDialog the presenter keeps, and sends a failure's text through Prompts. The
 * dialog is not modal and is refilled in place, so its contents last until a later result brings
 * notes or warnings.
 */
#include "app/ResultPresenter.h"

#include "app/DialogUtil.h"
#include "app/Prompts.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace moraine {

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

MessagesDialog::MessagesDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Messages");
    setAccessibleName("Messages");
    m_heading = Named(new QLabel(this), "Messages of");
    m_heading->setWordWrap(true);
    m_list = Named(new QListWidget(this), "Messages");
    m_list->setWordWrap(true);
    m_list->setTextElideMode(Qt::ElideNone);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setAccessibleName("Close");
    // Close has the reject role, and reject hides the window without deleting it, so the
    // presenter's pointer and the list stay usable.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_heading);
    layout->addWidget(m_list, 1);
    layout->addWidget(buttons);
    resize(640, 320);
}

QString MessagesDialog::heading() const {
    return m_heading->text();
}

void MessagesDialog::setMessages(const QString& what, const Result& result) {
    m_list->clear();
    for (const std::string& warning : result.warnings)
        m_list->addItem("Warning: " + Q(warning));
    for (const std::string& note : result.notes)
        m_list->addItem(Q(note));
    // Counted after both loops, so warnings and notes are summed: a failed "Import" with two
    // warnings and one note reads "Import failed with 3 messages:".
    const int count = m_list->count();
    QString text = what.isEmpty() ? QString("The last operation") : what;
    text += result.ok ? " finished" : " failed";
    text += count == 1 ? QString(" with 1 message:") : QString(" with %1 messages:").arg(count);
    m_heading->setText(text);
}

ResultPresenter::ResultPresenter(Prompts& prompts, QWidget* parent) : m_prompts(prompts), m_parent(parent) {}

MessagesDialog* ResultPresenter::messages() {
    // The parent window owns the dialog as its Qt child, so m_messages holds good as long as that
    // window lives.
    if (!m_messages) m_messages = new MessagesDialog(m_parent);
    return m_messages;
}

void ResultPresenter::ShowMessages() {
    MessagesDialog* dialog = messages();
    dialog->show();
    dialog->raise();
}

void ResultPresenter::Show(const Result& result, const QString& what) {
    if (result.cancelled) return;
    // The list first, so it is there to read once the message box is closed.
    if (!result.notes.empty() || !result.warnings.empty()) {
        messages()->setMessages(what, result);
        ShowMessages();
    }
    // A failure without notes or warnings leaves the older list as it was and gives just this box.
    if (!result.ok) m_prompts.Message(m_parent, Q(result.Text()), Prompts::Icon::Error);
}

} // namespace moraine
