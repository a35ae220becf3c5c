// Help / About: the version and the list of mouse and key bindings of the editor.
#pragma once

#include <QDialog>
#include <QString>

namespace moraine {

// "%1.3f" with the trailing zeros taken off one by one (1.420 shows as 1.42).
QString FormatVersion(double version);

// The bindings, one per line, after the note on tabs and an empty line.
QString CommandListText();

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);
};

} // namespace moraine
