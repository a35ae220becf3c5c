// Prompts that answer from a script instead of a user, and remember what was asked.
#pragma once

#include "app/Prompts.h"

#include <QDialog>
#include <QStringList>
#include <deque>
#include <functional>

namespace moraine {

namespace testutil {

class FakePrompts : public moraine::Prompts {
public:
    QStringList messages;            // every message and question, in order
    std::deque<Answer> answers;      // the next answers to Ask; Cancel when none is left
    std::deque<QString> files;       // the next file or folder names chosen; cancelled when none is left
    std::deque<QColor> colours;      // the next colours chosen; cancelled when none is left
    std::function<void()> onMessage; // runs inside Message (e.g. to check the state at that moment)
    // The next dialogs shown: each handler fills in the dialog and returns its result (usually after
    // pressing a button, dialog.result()); a dialog with no handler left is cancelled.
    std::deque<std::function<int(QDialog&)>> dialogs;
    QStringList dialogTitles; // window titles of the dialogs shown, in order
    QStringList fileTitles;   // titles of the file and folder choosers shown, in order
    QStringList fileFilters;  // their filters (empty for folders)
    QStringList fileStarts;   // the folder or file each opened at

    void Message(QWidget*, const QString& text, Icon) override {
        messages << text;
        if (onMessage) onMessage();
    }
    Answer Ask(QWidget*, const QString& text, bool) override {
        messages << text;
        if (answers.empty()) return Answer::Cancel;
        Answer a = answers.front();
        answers.pop_front();
        return a;
    }
    std::optional<QColor> ChooseColour(QWidget*, const QColor&) override {
        if (colours.empty()) return std::nullopt;
        QColor c = colours.front();
        colours.pop_front();
        return c;
    }
    QString OpenFile(QWidget*, const QString& title, const QString& start, const QString& filter) override {
        fileStarts << start;
        fileTitles << title;
        fileFilters << filter;
        return next();
    }
    QString SaveFile(QWidget*, const QString& title, const QString& start, const QString& filter,
                     const QString&) override {
        fileStarts << start;
        fileTitles << title;
        fileFilters << filter;
        return next();
    }
    QString ChooseFolder(QWidget*, const QString& title, const QString& start) override {
        fileStarts << start;
        fileTitles << title;
        fileFilters << QString();
        return next();
    }
    // One name of files for several folders: the folders one a line.
    QStringList ChooseFolders(QWidget* parent, const QString& title, const QString& start) override {
        const QString chosen = ChooseFolder(parent, title, start);
        return chosen.isEmpty() ? QStringList() : chosen.split('\n');
    }
    int RunDialog(QDialog& dialog) override {
        dialogTitles << dialog.windowTitle();
        if (dialogs.empty()) return QDialog::Rejected;
        auto handler = std::move(dialogs.front());
        dialogs.pop_front();
        return handler(dialog);
    }

private:
    QString next() {
        if (files.empty()) return {};
        QString f = files.front();
        files.pop_front();
        return f;
    }
};

} // namespace testutil

} // namespace moraine
