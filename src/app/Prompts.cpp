/*
 * Puts Qt's message boxes and choosers behind the Prompts interface. The calls block in the
 * dialog's own event loop and hand the outcome back as a plain value, with a cancel told as an
 * empty string or list, no colour, or Answer::Cancel. The base class has defaults for RunDialog
 * and ChooseFolders; WidgetPrompts keeps the first, replaces the second and supplies the pure
 * virtual calls.
 */
#include "app/Prompts.h"

#include <QAbstractItemView>
#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

namespace moraine {

int Prompts::RunDialog(QDialog& dialog) {
    return dialog.exec();
}

// Goes through the virtual ChooseFolder, so an implementation that overrides just that one answers
// here too. A cancel gives an empty list, not a list holding one empty string.
QStringList Prompts::ChooseFolders(QWidget* parent, const QString& title, const QString& folder) {
    const QString chosen = ChooseFolder(parent, title, folder);
    return chosen.isEmpty() ? QStringList() : QStringList{chosen};
}

void WidgetPrompts::Message(QWidget* parent, const QString& text, Icon icon) {
    QMessageBox::Icon i = icon == Icon::Information ? QMessageBox::Information
                          : icon == Icon::Error     ? QMessageBox::Critical
                          : icon == Icon::Question  ? QMessageBox::Question
                                                    : QMessageBox::Warning;
    QMessageBox box(i, "Moraine", text, QMessageBox::Ok, parent);
    box.exec();
}

Prompts::Answer WidgetPrompts::Ask(QWidget* parent, const QString& text, bool withCancel) {
    QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No;
    if (withCancel) buttons |= QMessageBox::Cancel;
    QMessageBox box(QMessageBox::Question, "Moraine", text, buttons, parent);
    // Esc counts as Cancel when that button is there, and otherwise as No, which Qt then takes as
    // the escape button.
    switch (box.exec()) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    default:
        return Answer::Cancel;
    }
}

std::optional<QColor> WidgetPrompts::ChooseColour(QWidget* parent, const QColor& initial) {
    QColor c = QColorDialog::getColor(initial, parent, "Color");
    if (!c.isValid()) return std::nullopt;
    return c;
}

QString WidgetPrompts::OpenFile(QWidget* parent, const QString& title, const QString& folder,
                                const QString& filter) {
    return QFileDialog::getOpenFileName(parent, title, folder, filter);
}

QString WidgetPrompts::SaveFile(QWidget* parent, const QString& title, const QString& folder,
                                const QString& filter, const QString& defaultSuffix) {
    // Built by hand because the static getSaveFileName takes no default suffix: with "png", a
    // typed "hill" comes back as "hill.png".
    QFileDialog dialog(parent, title, folder, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(defaultSuffix);
    dialog.setFilter(dialog.filter() | QDir::Writable);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

QString WidgetPrompts::ChooseFolder(QWidget* parent, const QString& title, const QString& folder) {
    return QFileDialog::getExistingDirectory(parent, title, folder);
}

QStringList WidgetPrompts::ChooseFolders(QWidget* parent, const QString& title, const QString& folder) {
    // The system's folder chooser takes one folder: Qt's own one lets its views select several (Ctrl,
    // Shift), and then hands back every folder selected.
    QFileDialog dialog(parent, title, folder);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    // A native chooser would have no child views for the loop below to find.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // Qt's internal object names pick the two file views and leave the side bar alone. If neither
    // name matches, the chooser still runs but takes a single folder.
    for (QAbstractItemView* view : dialog.findChildren<QAbstractItemView*>())
        if (view->objectName() == "listView" || view->objectName() == "treeView")
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles();
}

} // namespace moraine
