/*
 * Builds the About dialog and the two texts it shows. FormatVersion makes the version number
 * readable, and CommandListText joins the table of bindings into one string. The constructor
 * splits that string into lines again and sets names and keys in two columns inside a read-only
 * list. The table is plain text with no link to the code that handles the keys, so a changed
 * binding has to be changed here as well.
 */
#include "app/AboutDialog.h"

#include "app/DialogUtil.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace moraine {

namespace {
constexpr double kVersion = 1.42;
} // namespace

QString FormatVersion(double version) {
    QString text = QString::asprintf("%1.3f", version);
    // Stops at the first character that is not a zero, at the latest the decimal point, so zeros
    // before the point survive: "1.420" loses one character, while "1.305" loses none.
    while (text.endsWith('0'))
        text.chop(1);
    return text;
}

QString CommandListText() {
    // Every binding the editor has: the view's gestures and keys and the keys of the command table.
    // Entries end with "."; each "." becomes a line break.
    static const char* const entries[] = {
        "note: Grid,Modifier,Alphamap,Models and Entities commands work only when the specified TAB is "
        "active..",
        "AlphamapPaint\t\tCTRL+SHIFT+LeftClk.",
        "AlphamapGet\t\tSHIFT+LeftClk.",
        "CameraLookUp\t\tA.",
        "CameraLookDown\t\tZ.",
        "CameraUp\t\tD.",
        "CameraDown\t\tC.",
        "CameraTerrain\t\tPGDN.",
        "CameraSky\t\tPGUP.",
        "CameraAlign\t\tEND.",
        "CameraAlignZ\t\tHOME.",
        "CameraStrafeLeft\t\tcomma.",
        "CameraStrafeRight\t\tdot.",
        "CameraMove\t\tArrows.",
        "EntityDeleteSelected\tBackspace.",
        "EntityMove\t\tSHIFT+LeftClk on it, then drag.",
        "EntityPlace\t\tCTRL+LeftDblClk.",
        "EntitySelect\t\tSHIFT+LeftClk.",
        "EntitySelectNone\t\tESC.",
        "MD3Insert\t\tCTRL+LeftDblClk.",
        "MD3Select\t\tSHIFT+LeftClk.",
        "MD3SelectNone\t\tESC.",
        "MD3MoveSelected\t\tSHIFT+RightClk.",
        "MD3DeleteSelected\tBackspace.",
        "ModifierPlace\t\tCTRL+LeftDblClk.",
        "ModifierMove\t\tCTRL+LeftClk.",
        "ModifierHeight\t\tCTRL+RightClk.",
        "ModifierHeightGet\t\tCTRL+RightDblClk.",
        "ModifierRadius\t\tSHIFT+RightClk.",
        "ModifierApply\t\tSPACEBAR.",
        "ModifierNone\t\tESC.",
        "ModifierHide/Show\t\tH.",
        "PlayerPlace\t\tSHIFT+LeftDblClk (in every tab).",
        "Preferences\t\tP.",
        "Redo\t\t\tCTRL+Y, CTRL+SHIFT+Z.",
        "SwapTris\t\t\tCTRL+LeftClk.",
        "ToggleAxis\t\tX.",
        "ToggleWorld\t\tW.",
        "TriangleExclude\t\tSHIFT+LeftClk.",
        "TextureNatural\t\tKP_*.",
        "TextureZoomUP\t\tKP_PLUS.",
        "TextureZoomDN\t\tKP_MINUS.",
        "Undo\t\t\tCTRL+Z.",
        "VertexRaise\t\tCTRL+SHIFT+LeftClk.",
        "ViewRotate\t\tLeftClk.",
        "ViewPan\t\t\tRightClk.",
        "ViewRaise\t\tLeftClk+RightClk.",
        "ViewJump\t\tLeftDblClk.",
    };
    QString text;
    for (const char* entry : entries)
        text += entry;
    // The last entry already ends its own line, so this extra full stop closes the text with an
    // empty line.
    text += ".";
    // Replaces every full stop, wherever it stands, so an entry must not use one inside its text;
    // this is why the strafe keys are spelled "comma" and "dot". The two stops after the note give
    // the empty line below it.
    return text.replace(".", "\n");
}

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle("About Moraine");
    setAccessibleName(windowTitle());
    auto* icon = new QLabel(this);
    icon->setPixmap(QIcon(":/icons/moraine.svg").pixmap(64, 64));
    auto* name = new QLabel("<b>Moraine</b><br>Terrain editor for Quake III Arena maps", this);
    auto* version = Named(new QLineEdit(FormatVersion(kVersion), this), "Version");
    version->setReadOnly(true);
    // The tabs of the list were set for another font: the bindings are lined up in a column instead.
    QStringList lines = CommandListText().split('\n');
    for (QString& line : lines) {
        const int tab = line.indexOf('\t');
        // Pads the name before the first tab to 22 characters and drops all the tabs: "Undo",
        // three tabs and "CTRL+Z" become "Undo", 18 spaces and "CTRL+Z". The longest name has 20
        // characters; one above 22 would not be cut but would push its keys out of the column.
        // Lines without a tab, such as the note, stay as they are.
        if (tab > 0) line = line.left(tab).leftJustified(22) + line.mid(tab).remove('\t');
    }
    auto* list = Named(new QPlainTextEdit(lines.join('\n'), this), "Command List :");
    list->setReadOnly(true);
    // The padding counts characters, so the columns line up only in a fixed-width font.
    list->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    list->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setAccessibleName("OK");
    // Without this the version field, created earlier, would come first for the keyboard focus.
    buttons->button(QDialogButtonBox::Ok)->setFocus();
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    auto* text = new QVBoxLayout;
    text->addWidget(name);
    auto* versionRow = new QHBoxLayout;
    versionRow->addWidget(new QLabel("Version", this));
    versionRow->addWidget(version, 1);
    text->addLayout(versionRow);
    top->addLayout(text, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(new QLabel("Command List :", this));
    layout->addWidget(list, 1);
    layout->addWidget(buttons);
    resize(480, 560);
}

} // namespace moraine
