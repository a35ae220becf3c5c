// Every question the editor asks a user (message boxes, file, folder and colour choosers) goes through
// this interface, so that tests can answer them without a window popping up.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <optional>

class QDialog;
class QWidget;

namespace moraine {

class Prompts {
public:
    enum class Icon { Information, Warning, Error, Question };
    enum class Answer { Yes, No, Cancel };

    virtual ~Prompts() = default;
    // A message with an OK button; the window title is "Moraine".
    virtual void Message(QWidget* parent, const QString& text, Icon icon = Icon::Warning) = 0;
    // Yes / No (and Cancel when withCancel).
    virtual Answer Ask(QWidget* parent, const QString& text, bool withCancel) = 0;
    virtual std::optional<QColor> ChooseColour(QWidget* parent, const QColor& initial) = 0;
    // Empty when cancelled.
    virtual QString OpenFile(QWidget* parent, const QString& title, const QString& folder,
                             const QString& filter) = 0;
    virtual QString SaveFile(QWidget* parent, const QString& title, const QString& folder,
                             const QString& filter, const QString& defaultSuffix) = 0;
    virtual QString ChooseFolder(QWidget* parent, const QString& title, const QString& folder) = 0;
    // Several folders at once; empty when cancelled. By default the one folder ChooseFolder gives.
    virtual QStringList ChooseFolders(QWidget* parent, const QString& title, const QString& folder);
    // Runs one of the editor's own dialogs modally: QDialog::Accepted or QDialog::Rejected. Tests fill in
    // the dialog's controls and press its buttons instead.
    virtual int RunDialog(QDialog& dialog);
};

// The real dialogs.
class WidgetPrompts : public Prompts {
public:
    void Message(QWidget* parent, const QString& text, Icon icon) override;
    Answer Ask(QWidget* parent, const QString& text, bool withCancel) override;
    std::optional<QColor> ChooseColour(QWidget* parent, const QColor& initial) override;
    QString OpenFile(QWidget* parent, const QString& title, const QString& folder,
                     const QString& filter) override;
    QString SaveFile(QWidget* parent, const QString& title, const QString& folder, const QString& filter,
                     const QString& defaultSuffix) override;
    QString ChooseFolder(QWidget* parent, const QString& title, const QString& folder) override;
    QStringList ChooseFolders(QWidget* parent, const QString& title, const QString& folder) override;
};

} // namespace moraine
