/*
 * Shows the program's settings as editable fields and writes them back on request. The constructor
 * reads a CSettings without changing it, and the browse buttons put the chosen paths into the
 * fields. OK runs accept, which parses the number fields into members, has the work folder checked
 * and closes the dialog. After that, apply copies the fields and the parsed members into a
 * CSettings. It has to follow an accepted dialog, because its numbers come from the last
 * readNumbers and not from the text. ColourBox is the clickable swatch that holds one colour until
 * then.
 */
#include "app/PreferencesDialog.h"

#include "app/DialogUtil.h"
#include "app/Prompts.h"
#include "common/Settings.h"
#include "document/WorkFolders.h"
#include "project/DemoMod.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace moraine {

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// The example above the work mod field, in the form of the system's paths.
#ifdef Q_OS_WIN
const char* const kWorkFolderExample = "(c:\\quake3\\baseq3)";
#else
const char* const kWorkFolderExample = "(~/.q3a/baseq3)";
#endif

// Red sits in the low byte: 0x336699 gives red 0x99 (153), green 0x66 (102) and blue 0x33 (51).
// PackColour has to use the same order, or a chosen colour would come back with red and blue
// swapped.
QColor Unpack(uint32_t c) {
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

} // namespace

// --- Colour box ----------------------------------------------------------------------------------------

ColourBox::ColourBox(Prompts& prompts, const QString& name, QWidget* parent)
    : QWidget(parent), m_prompts(prompts) {
    setAccessibleName(name);
    setMinimumSize(48, 22);
    setCursor(Qt::PointingHandCursor);
    // Lets the box take keyboard focus by Tab as well as by a click.
    setFocusPolicy(Qt::StrongFocus);
}

void ColourBox::setColour(uint32_t packed) {
    // Keeps the three colour bytes and drops the top one, so 0xFF336699 is held as 0x336699.
    m_colour = packed & 0xFFFFFF;
    update();
}

void ColourBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Unpack(m_colour));
    p.setPen(palette().color(QPalette::Dark));
    // A one pixel outline is drawn one pixel beyond the rectangle's width and height, so without
    // the adjustment the right and bottom edges would fall outside the widget and be clipped.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void ColourBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // An empty result means no colour was chosen, and the box keeps the one it has. A new colour
    // changes just this box; the settings get it in apply.
    if (std::optional<QColor> c = m_prompts.ChooseColour(this, Unpack(m_colour)))
        setColour(PackColour(c->red(), c->green(), c->blue()));
}

// --- Preferences ---------------------------------------------------------------------------------------

PreferencesDialog::PreferencesDialog(const CSettings& s, Prompts& prompts, bool firstRun, QWidget* parent)
    : QDialog(parent), m_prompts(prompts) {
    setWindowTitle("Preferences");
    setAccessibleName("Preferences");
    // The edit is created as a child of the dialog; the layout it is later added to moves it to
    // its group box.
    auto edit = [this](const QString& name, const QString& text) {
        auto* e = Named(new QLineEdit(text, this), name);
        return e;
    };
    auto browseButton = [this](const QString& name) {
        auto* b = Named(new QPushButton("...", this), name);
        // A push button in a dialog is auto-default unless told otherwise and takes over Enter
        // while it has the focus. Turning that off leaves Enter to the OK button.
        b->setAutoDefault(false);
        b->setMaximumWidth(36);
        return b;
    };

    // 3D view colours
    m_background = new ColourBox(prompts, "Background color 3D", this);
    m_background->setColour(s.BackgroundColor3D);
    m_overlay = new ColourBox(prompts, "Overlay frame color 3D", this);
    m_overlay->setColour(s.OverlayFrameColor3D);
    // Anti-aliasing of the overlay frame's lines, said in words.
    m_aas = Named(new QCheckBox("Anti-aliased frame", this), "Anti-aliased frame");
    m_aas->setChecked(s.OverlayFrameAAS3D);
    auto* colours = new QGridLayout;
    colours->addWidget(new QLabel("Background color 3D", this), 0, 0);
    colours->addWidget(m_background, 0, 1);
    colours->addWidget(new QLabel("Overlay frame color 3D", this), 1, 0);
    colours->addWidget(m_overlay, 1, 1);
    colours->addWidget(m_aas, 1, 2);

    // Work mod folder
    auto* workGroup = new QGroupBox("Work mod", this);
    m_work = edit("Work mod", Q(s.GameBasePath));
    QPushButton* workBrowse = browseButton("Work mod browse");
    connect(workBrowse, &QPushButton::clicked, this, &PreferencesDialog::browseWorkFolder);
    auto* workLayout = new QGridLayout(workGroup);
    workLayout->addWidget(new QLabel(kWorkFolderExample, workGroup), 0, 0, 1, 2);
    workLayout->addWidget(m_work, 1, 0);
    workLayout->addWidget(workBrowse, 1, 1);
    // The base game beside the work folder is found by itself; another one is named here.
    m_baseGame = edit("Base game :", Q(s.BaseGameFolder));
    m_baseGame->setPlaceholderText("baseq3 or baseoa beside the work mod");
    QPushButton* baseBrowse = browseButton("Base game browse");
    connect(baseBrowse, &QPushButton::clicked, this, [this] {
        const QString folder =
            m_prompts.ChooseFolder(this, "Select the base game folder (ie baseq3)", m_baseGame->text());
        // An empty folder means the chooser was cancelled, so the text stays. Qt returns paths
        // with forward slashes; they are shown in the system's form.
        if (!folder.isEmpty()) m_baseGame->setText(QDir::toNativeSeparators(folder));
    });
    auto* baseLabel = new QLabel("Base game :", workGroup);
    baseLabel->setBuddy(m_baseGame);
    auto* baseRow = new QHBoxLayout;
    baseRow->addWidget(baseLabel);
    baseRow->addWidget(m_baseGame, 1);
    workLayout->addLayout(baseRow, 2, 0);
    workLayout->addWidget(baseBrowse, 2, 1);
    // These widgets take rows 3 and 4 of the group, below the work mod and base game rows, so the
    // layout is complete without them.
    if (firstRun) {
        // A newcomer without the game can start from a folder the program makes itself.
        auto* demo =
            Named(new QPushButton("Create a demo work folder...", workGroup), "Create a demo work folder");
        demo->setAutoDefault(false);
        connect(demo, &QPushButton::clicked, this, &PreferencesDialog::createDemo);
        workLayout->addWidget(
            new QLabel("No game at hand? Moraine can write a small work folder with its own "
                       "ground textures and a demo terrain.",
                       workGroup),
            3, 0, 1, 2);
        workLayout->addWidget(demo, 4, 0, 1, 2, Qt::AlignLeft);
    }

    // Bitmap folders
    auto folderRow = [&](QGroupBox* group, QLineEdit*& field, const std::string& value, const QString& name,
                         const QString& title) {
        // field refers to the dialog's member, which is set here. It must happen before the
        // connect below, whose lambda copies the pointer: captured earlier, it would hold whatever
        // the member contained before the edit existed.
        field = edit(name, Q(value));
        QPushButton* b = browseButton(name + " browse");
        connect(b, &QPushButton::clicked, this, [this, field, title] {
            const QString folder = m_prompts.ChooseFolder(this, title, field->text());
            if (!folder.isEmpty()) field->setText(QDir::toNativeSeparators(folder));
        });
        auto* row = new QHBoxLayout(group);
        row->addWidget(new QLabel("Bitmaps", group));
        row->addWidget(field, 1);
        row->addWidget(b);
    };
    auto* exportGroup = new QGroupBox("Export Folders", this);
    folderRow(exportGroup, m_export, s.BmpExportBasePath, "Export bitmaps",
              "Select base path to export bitmaps");
    auto* importGroup = new QGroupBox("Import Folders", this);
    folderRow(importGroup, m_import, s.BmpImportBasePath, "Import bitmaps",
              "Select base path to import bitmaps from");

    // The programs Compile and Run start
    auto* programs = new QGroupBox("Compile and run", this);
    auto* programLayout = new QGridLayout(programs);
    auto programRow = [&](int at, QLineEdit*& field, const std::string& value, const QString& name,
                          const QString& title) {
        // As in folderRow, the member is assigned before the click lambda copies its pointer. The
        // chooser here picks a file, not a folder.
        field = edit(name, Q(value));
        QPushButton* b = browseButton(name + " browse");
        connect(b, &QPushButton::clicked, this, [this, field, title] {
            const QString file = m_prompts.OpenFile(this, title, field->text(), "Programs (*)");
            if (!file.isEmpty()) field->setText(QDir::toNativeSeparators(file));
        });
        programLayout->addWidget(new QLabel(name, programs), at, 0);
        programLayout->addWidget(field, at, 1);
        programLayout->addWidget(b, at, 2);
    };
    programRow(0, m_q3map2, s.Q3Map2Path, "q3map2 :", "Choose the q3map2 program");
    programRow(1, m_engine, s.EnginePath, "Engine :", "Choose the game engine");
    m_q3map2->setPlaceholderText("q3map2 on the PATH");

    // Numbers and lists
    auto* values = new QGridLayout;
    // A label and its field share a row, and the call that adds the field moves on to the next. A
    // new pair therefore uses row in its first call and row++ in its second.
    int row = 0;
    values->addWidget(new QLabel("Player size :", this), row, 0);
    auto* playerRow = new QHBoxLayout;
    static const char* axes[] = {"Player size x", "Player size y", "Player size z"};
    for (int i = 0; i < 3; ++i) {
        // The text is parsed again in readNumbers, so the three edits must stay in x, y, z order
        // to match PlayerSize.
        m_player[i] = edit(axes[i], QString::number(s.PlayerSize[i]));
        m_player[i]->setMaximumWidth(60);
        playerRow->addWidget(m_player[i]);
    }
    playerRow->addStretch(1);
    values->addLayout(playerRow, row++, 1);
    m_filter = edit("Texture load filter :", Q(s.TextureFilterExt));
    values->addWidget(new QLabel("Texture load filter :", this), row, 0);
    values->addWidget(m_filter, row++, 1);
    m_slope = edit("Slope max", QString::number(double(s.SlopeMax)));
    values->addWidget(new QLabel("Slope max", this), row, 0);
    values->addWidget(m_slope, row++, 1);
    m_undo = edit("Undo", QString::number(s.Undo));
    auto* undoRow = new QHBoxLayout;
    undoRow->addWidget(m_undo);
    undoRow->addWidget(new QLabel("(only terrain mesh)", this));
    values->addWidget(new QLabel("Undo", this), row, 0);
    values->addLayout(undoRow, row++, 1);
    m_ignore = edit("Ignore brushes with shaders :", Q(s.WorldShadersIgnore));
    values->addWidget(new QLabel("Ignore brushes\n with shaders :", this), row, 0);
    values->addWidget(m_ignore, row++, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setAccessibleName("OK");
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    buttons->button(QDialogButtonBox::Cancel)->setAccessibleName("Cancel");
    // Goes to this class's accept, which can refuse and keep the dialog open. Cancel goes straight
    // to QDialog::reject, and no setting has been written by then.
    connect(buttons, &QDialogButtonBox::accepted, this, &PreferencesDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(workGroup);
    layout->addLayout(colours);
    layout->addWidget(exportGroup);
    layout->addWidget(importGroup);
    layout->addLayout(values);
    layout->addWidget(programs);
    layout->addWidget(buttons);
    // The width is fixed at the start, while the height follows the contents, which are taller on
    // a first run.
    resize(520, sizeHint().height());
}

void PreferencesDialog::browseWorkFolder() {
    const QString chosen = m_prompts.ChooseFolder(this, "Select mod base path (ie baseq3) :", m_work->text());
    if (chosen.isEmpty()) return;
    const QString path = QDir::toNativeSeparators(chosen);
    // A folder recognised as the Quake 3 root needs a confirmation; any answer but Yes leaves the
    // field as it was. A path typed by hand does not pass through here, but accept checks the work
    // folder again.
    if (IsQuake3Root(path.toStdString()) &&
        m_prompts.Ask(this, Q(Quake3RootQuestion(path.toStdString())), true) != Prompts::Answer::Yes)
        return;
    m_work->setText(path);
}

void PreferencesDialog::createDemo() {
    const QString parent =
        m_prompts.ChooseFolder(this, "Choose where to create the demo work folder", QDir::homePath());
    if (parent.isEmpty()) return;
    // The demo gets a subfolder of its own: choosing /home/me gives /home/me/moraine-demo, with
    // the project at /home/me/moraine-demo/maps/demo.mrn.
    const std::filesystem::path folder = std::filesystem::path(parent.toStdString()) / "moraine-demo";
    std::string error;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = WriteDemoMod(folder, 256, error);
    // Override cursors stack, so each set needs its restore. Doing it before the result is tested
    // covers both outcomes and shows the messages with the normal cursor.
    QApplication::restoreOverrideCursor();
    if (!ok) {
        m_prompts.Message(this, Q(error), Prompts::Icon::Error);
        return;
    }
    // The field and the demo project change after a successful write, so a failure leaves both as
    // they were.
    m_work->setText(Q(folder.string()));
    m_demoProject = Q((folder / "maps" / "demo.mrn").string());
    m_prompts.Message(this,
                      "The demo work folder has been written to\r\n\r\n" + Q(folder.string()) +
                          "\r\n\r\nIts demo terrain opens when you press OK.",
                      Prompts::Icon::Information);
}

// Parses the fields in order and stops at the first bad one, with a message and the focus on that
// field. Members read before it already hold their new values, which does no harm as accept then
// returns and the dialog stays open.
bool PreferencesDialog::readNumbers() {
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        m_playerSize[i] = m_player[i]->text().trimmed().toInt(&ok);
        if (!ok) {
            m_prompts.Message(this, "Please enter an integer.", Prompts::Icon::Warning);
            m_player[i]->setFocus();
            return false;
        }
    }
    bool ok = false;
    m_slopeMax = m_slope->text().trimmed().toFloat(&ok);
    // toFloat takes "inf" and "nan" as valid text, so finiteness is tested separately.
    if (!ok || !std::isfinite(m_slopeMax)) {
        m_prompts.Message(this, "Please enter a number.", Prompts::Icon::Warning);
        m_slope->setFocus();
        return false;
    }
    m_undoLevels = m_undo->text().trimmed().toInt(&ok);
    // Both bounds are allowed values. The first test also catches empty text and fractions such as
    // 2.5, which toInt refuses.
    if (!ok || m_undoLevels < CSettings::kMinUndo || m_undoLevels > CSettings::kMaxUndo) {
        m_prompts.Message(this,
                          QString("Please enter an integer between %1 and %2.")
                              .arg(CSettings::kMinUndo)
                              .arg(CSettings::kMaxUndo),
                          Prompts::Icon::Warning);
        m_undo->setFocus();
        return false;
    }
    return true;
}

void PreferencesDialog::accept() {
    // The numbers come first, so the user is not asked about folders while a field still has to be
    // corrected.
    if (!readNumbers()) return;
    const QString work = m_work->text().trimmed();
    // An empty work mod field is accepted and skips the check.
    if (!work.isEmpty()) {
        // The check asks its questions through this callback, which keeps CheckWorkFolders free of
        // dialogs; anything but Yes counts as no.
        Result r = CheckWorkFolders(work.toStdString(), [this](const std::string& question) {
            return m_prompts.Ask(this, Q(question), true) == Prompts::Answer::Yes;
        });
        if (!r) m_prompts.Message(this, Q(r.message), Prompts::Icon::Error);
        // Notes are shown one message at a time, whether or not the check succeeded.
        for (const std::string& note : r.notes)
            m_prompts.Message(this, Q(note), Prompts::Icon::Information);
    }
    QDialog::accept();
}

// Copies every setting this dialog edits and leaves the other fields of s alone, so the caller can
// pass its live settings.
void PreferencesDialog::apply(CSettings& s) const {
    s.BackgroundColor3D = m_background->colour();
    s.OverlayFrameColor3D = m_overlay->colour();
    s.OverlayFrameAAS3D = m_aas->isChecked();
    s.GameBasePath = m_work->text().trimmed().toStdString();
    s.BaseGameFolder = m_baseGame->text().trimmed().toStdString();
    // The bitmap folders, the texture filter and the shader list are stored exactly as typed; the
    // work, base game and program paths are trimmed.
    s.BmpExportBasePath = m_export->text().toStdString();
    s.BmpImportBasePath = m_import->text().toStdString();
    for (int i = 0; i < 3; ++i)
        s.PlayerSize[i] = m_playerSize[i];
    s.TextureFilterExt = m_filter->text().toStdString();
    s.SlopeMax = m_slopeMax;
    s.Undo = m_undoLevels;
    s.WorldShadersIgnore = m_ignore->text().toStdString();
    s.Q3Map2Path = m_q3map2->text().trimmed().toStdString();
    s.EnginePath = m_engine->text().trimmed().toStdString();
}

} // namespace moraine
