/*
 * Two dialogs for exporting: one collects the export options, the other shows the generated
 * metashader for editing by hand. ExportOptionsDialog keeps its state in m_options: showFields()
 * copies it to the widgets and readFields() copies it back, and handlers read the fields before
 * they use the options. Choosing a template or changing the shader folder or name regenerates the
 * text held by the preview dialog, and changes that affect the map's size refresh the budget
 * label. Continue closes the dialog only when the options pass their check.
 */
#include "app/ExportDialogs.h"

#include "app/DialogUtil.h"
#include "app/Prompts.h"
#include "common/Settings.h"
#include "document/Document.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>

namespace moraine {

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

QCheckBox* Check(const QString& text, QWidget* parent) {
    // "&&" shows one ampersand; the accessible name is the text as read.
    auto* box = new QCheckBox(text, parent);
    box->setAccessibleName(QString(text).replace("&&", "&"));
    return box;
}

// The work folder as the location checks compare it, as an initial folder for the file choosers.
QString WorkSubFolder(const std::string& gameBasePath, const char* sub) {
    // An empty sub is skipped because appending an empty path would add a trailing separator.
    // lexically_normal() works on the text alone, so the folder need not exist: base/./scripts
    // becomes base/scripts.
    std::filesystem::path folder(gameBasePath);
    if (sub[0]) folder /= sub;
    return Q(folder.lexically_normal().string());
}

// A file chooser's start: the folder, and in it a file named after the project when it has a name.
QString ProjectNamed(const QString& folder, const std::string& project, const char* extension) {
    // A project called hills with extension .shader gives hills.shader in the folder. Without a
    // name only the folder is offered.
    if (project.empty()) return folder;
    return Q((std::filesystem::path(folder.toStdString()) / (project + extension)).string());
}

// The rejected-location notes go where the settings file lives: beside the executable when that folder
// is writable, otherwise in the user's configuration folder.
std::filesystem::path NoteFolder(const CSettings& settings) {
    return settings.SettingsPath().parent_path();
}

} // namespace

// --- Metashader preview --------------------------------------------------------------------------------

MetashaderPreviewDialog::MetashaderPreviewDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Metashader Preview");
    setAccessibleName("Metashader Preview");
    m_edit = Named(new QPlainTextEdit(this), "Metashader");
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(10);
    m_edit->setFont(font);
    m_edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Tabs are four spaces wide, measured in the edit's own font, so the font has to be set before
    // this line.
    m_edit->setTabStopDistance(m_edit->fontMetrics().horizontalAdvance(' ') * 4);
    m_find = Named(new QLineEdit(this), "Find");
    m_replace = Named(new QLineEdit(this), "Replace with");
    auto* replaceAllButton = Named(new QPushButton("Replace All", this), "Replace All");
    // Push buttons in a dialog are auto-default, so Enter in the Find or Replace field could
    // otherwise press this one.
    replaceAllButton->setAutoDefault(false);
    connect(replaceAllButton, &QPushButton::clicked, this, &MetashaderPreviewDialog::replaceAll);

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Find", this));
    row->addWidget(m_find, 1);
    row->addWidget(new QLabel("Replace with", this));
    row->addWidget(m_replace, 1);
    row->addWidget(replaceAllButton);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setAccessibleName("OK");
    buttons->button(QDialogButtonBox::Cancel)->setAccessibleName("Cancel");
    // accept() is virtual, so this connection reaches the override below, which stores the edited
    // text before closing.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_edit, 1);
    layout->addLayout(row);
    layout->addWidget(buttons);
    resize(760, 560);
}

// m_text is the kept text, with its own line endings; the edit widget only holds a working copy. A
// single CRLF anywhere sets m_crlf, and shownText() then gives back the whole text with CRLF.
void MetashaderPreviewDialog::setText(const QString& text) {
    m_text = text;
    m_crlf = text.contains("\r\n");
    showKept();
}

// Puts the kept text back into the edit, dropping whatever was typed since. The widget works with
// plain newlines, so CRLF is reduced here and restored by shownText().
void MetashaderPreviewDialog::showKept() {
    m_edit->setPlainText(QString(m_text).replace("\r\n", "\n"));
}

// The reverse of showKept(): with m_crlf set, a text shown as two lines, a and b, comes back as
// a\r\nb.
QString MetashaderPreviewDialog::shownText() const {
    QString text = m_edit->toPlainText();
    if (m_crlf) text.replace("\n", "\r\n");
    return text;
}

// Starts from the edit's current content, so typing not yet confirmed is included. The result
// becomes the kept text at once, and a later Cancel does not take it back.
void MetashaderPreviewDialog::replaceAll() {
    QString text = shownText();
    // An empty Find text changes nothing.
    if (!m_find->text().isEmpty()) text.replace(m_find->text(), m_replace->text());
    m_text = text;
    showKept();
}

// Only here does plain typing reach m_text. Cancel skips this, and the next showKept() then
// discards the typing.
void MetashaderPreviewDialog::accept() {
    m_text = shownText();
    QDialog::accept();
}

// --- Export options ------------------------------------------------------------------------------------

ExportOptionsDialog::ExportOptionsDialog(Document& document, Prompts& prompts, QWidget* parent)
    : QDialog(parent), m_document(document), m_prompts(prompts), m_options(document.DefaultExportOptions()) {
    setWindowTitle("Radiant .map and related stuff settings");
    setAccessibleName(windowTitle());
    // Created first because regenerate(), which the constructor calls further down, writes its
    // text into this dialog. It is reused for each preview, so edits made in it survive closing
    // and reopening.
    m_preview = new MetashaderPreviewDialog(this);

    // Save what
    auto* save = new QGroupBox("Save what", this);
    m_saveMap = Check("Save the map", save);
    m_saveMetashader = Check("Save the metashader", save);
    m_saveAlphamap = Check("Save the alphamap", save);
    auto* saveLayout = new QVBoxLayout(save);
    for (QWidget* w : {m_saveMap, m_saveMetashader, m_saveAlphamap})
        saveLayout->addWidget(w);

    // General / Worldspawn options
    auto* general = new QGroupBox("General / Worldspawn options", this);
    m_skybox = Check("Insert into a skybox", general);
    m_playerStart = Check("Add an info_player_start", general);
    m_thinMesh = Check("Thin mesh", general);
    m_breath = Check("Set enableBreath (Q3TA)", general);
    m_dust = Check("Set enableDust (Q3TA)", general);
    m_models = Check("Include models", general);
    m_allTriangles = Check("Export all triangles", general);
    m_clouds = Check("Clouds", general);
    // The box is hidden for other games, and readFields() then stores false whatever its check
    // mark says.
    m_clouds->setVisible(document.settings().IsQuake3);
    m_gridSize = Named(new QLineEdit(general), "gridsize (to light entities)");
    m_insert = Check("Insert into an existing map", general);
    auto* generalLayout = new QGridLayout(general);
    generalLayout->addWidget(m_skybox, 0, 0);
    generalLayout->addWidget(m_playerStart, 1, 0);
    generalLayout->addWidget(m_thinMesh, 2, 0);
    generalLayout->addWidget(m_models, 3, 0);
    generalLayout->addWidget(m_breath, 0, 1);
    generalLayout->addWidget(m_dust, 1, 1);
    generalLayout->addWidget(m_allTriangles, 2, 1);
    generalLayout->addWidget(m_clouds, 3, 1);
    auto* gridRow = new QHBoxLayout;
    gridRow->addWidget(new QLabel("gridsize (to light entities)", general));
    gridRow->addWidget(m_gridSize, 1);
    generalLayout->addLayout(gridRow, 4, 0, 1, 2);
    // The sky box's shader (the game's skies are offered; any name may be typed), its height and the
    // worldspawn's light.
    m_sky = Named(new QComboBox(general), "Sky :");
    // A combo box has a line edit only while it is editable, so this must come before the length
    // limit on the next line.
    m_sky->setEditable(true);
    m_sky->lineEdit()->setMaxLength(1024);
    for (const GameSkyShader& sky : document.SkyShaders())
        m_sky->addItem(Q(sky.name));
    m_skyHeight = Named(new QSpinBox(general), "Sky height :");
    // The spin box clamps to this range, so a height from the options outside it is shown, and
    // later read back, as the nearest limit.
    m_skyHeight->setRange(kMinSkyHeight, kMaxSkyHeight);
    m_skyHeight->setSingleStep(64);
    m_skyHeight->setSuffix(" units");
    m_minlight = Named(new QLineEdit(general), "_minlight :");
    m_ambient = Named(new QLineEdit(general), "_ambient :");
    for (QLineEdit* light : {m_minlight, m_ambient}) {
        light->setMaxLength(16);
        // Shown while the field is empty; it is not part of the text, so readFields() still stores
        // an empty string.
        light->setPlaceholderText("none");
    }
    auto* skyRows = new QGridLayout;
    skyRows->addWidget(new QLabel("Sky :", general), 0, 0);
    skyRows->addWidget(m_sky, 0, 1, 1, 3);
    skyRows->addWidget(new QLabel("Sky height :", general), 1, 0);
    skyRows->addWidget(m_skyHeight, 1, 1, 1, 3);
    skyRows->addWidget(new QLabel("_minlight :", general), 2, 0);
    skyRows->addWidget(m_minlight, 2, 1);
    skyRows->addWidget(new QLabel("_ambient :", general), 2, 2);
    skyRows->addWidget(m_ambient, 2, 3);
    skyRows->setColumnStretch(1, 1);
    skyRows->setColumnStretch(3, 1);
    // The grid row decides the place, not the order of the calls: this block lands in row 8, below
    // the warning and the insert box that are added later in rows 5 to 7.
    generalLayout->addLayout(skyRows, 8, 0, 1, 2);
    // Inserting keeps the old map's world, which a sky box around the terrain would overlap.
    connect(m_insert, &QCheckBox::toggled, this, [this](bool on) {
        // Unchecking fires the sky box's own handler, which also disables the sky name and height.
        // Turning insertion off makes the box available again but does not check it.
        if (on) m_skybox->setChecked(false);
        m_skybox->setEnabled(!on);
    });
    connect(m_skybox, &QCheckBox::toggled, this, [this](bool on) {
        m_sky->setEnabled(on);
        m_skyHeight->setEnabled(on);
    });
    // World brushes read from a map are shown only: the export never writes them.
    auto* warning = new QWidget(general);
    warning->setAccessibleName("World brushes are not saved when exporting");
    auto* warningLayout = new QHBoxLayout(warning);
    warningLayout->setContentsMargins(0, 4, 0, 4);
    auto* warningIcon = new QLabel(warning);
    warningIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(24, 24));
    warningLayout->addWidget(warningIcon);
    warningLayout->addWidget(
        new QLabel("World brushes (imported from a map) are not saved when exporting.", warning), 1);
    generalLayout->addWidget(warning, 5, 0, 1, 2);
    generalLayout->addWidget(m_insert, 6, 0, 1, 2);
    generalLayout->addWidget(new QLabel("(I recommend you to make a backup of your map...)", general), 7, 0,
                             1, 2);

    // Alphamap and Metashader file names
    auto fileGroup = [this](const QString& title, QLineEdit*& edit, const QString& name,
                            void (ExportOptionsDialog::*browse)()) {
        // The same frame serves both file names. The edit is passed as a reference to the member
        // pointer, so the lambda sets m_alphamapFile or m_metashaderFile itself.
        auto* group = new QGroupBox(title, this);
        edit = Named(new QLineEdit(group), name);
        // Read-only, so a name can change only through the browse button, whose handler passes the
        // chosen file through the location functions.
        edit->setReadOnly(true);
        // The titles end in a space, which is trimmed to give accessible names such as "Alphamap
        // browse".
        auto* button = Named(new QPushButton(" ...", group), title.trimmed() + " browse");
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, browse);
        auto* row = new QHBoxLayout(group);
        row->addWidget(new QLabel("filename", group));
        row->addWidget(edit, 1);
        row->addWidget(button);
        return group;
    };
    QGroupBox* alphamap =
        fileGroup("Alphamap ", m_alphamapFile, "Alphamap filename", &ExportOptionsDialog::browseAlphamap);
    QGroupBox* metashader = fileGroup("Metashader ", m_metashaderFile, "Metashader filename",
                                      &ExportOptionsDialog::browseMetashader);

    // Shader
    auto* shader = new QGroupBox("Shader", this);
    m_textureFolder = Named(new QLineEdit(shader), "textures  / ");
    m_metashaderName = Named(new QLineEdit(shader), "Metashader name");
    m_topShader = Named(new QComboBox(shader), "top :");
    m_topShader->setEditable(true);
    m_topShader->lineEdit()->setMaxLength(1024);
    m_sideShader = Named(new QLineEdit(shader), "bottom, sides :");
    m_templates = Named(new QComboBox(shader), "Templates :");
    m_previewButton = Named(new QPushButton("Preview", shader), "Preview");
    m_previewButton->setAutoDefault(false);
    auto* shaderLayout = new QGridLayout(shader);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel("textures  / ", shader));
    nameRow->addWidget(m_textureFolder, 1);
    nameRow->addWidget(new QLabel("/", shader));
    nameRow->addWidget(m_metashaderName, 1);
    shaderLayout->addLayout(nameRow, 0, 0, 1, 3);
    shaderLayout->addWidget(new QLabel("top :", shader), 1, 0);
    shaderLayout->addWidget(m_topShader, 1, 1, 1, 2);
    shaderLayout->addWidget(new QLabel("bottom, sides :", shader), 2, 0);
    shaderLayout->addWidget(m_sideShader, 2, 1, 1, 2);
    shaderLayout->addWidget(new QLabel("Templates :", shader), 3, 0);
    shaderLayout->addWidget(m_templates, 3, 1);
    shaderLayout->addWidget(m_previewButton, 3, 2);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton("Continue >>", QDialogButtonBox::AcceptRole);
    ok->setAccessibleName("Continue >>");
    // Enter presses this button unless another one has the focus.
    ok->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel)->setAccessibleName("Cancel");
    connect(buttons, &QDialogButtonBox::accepted, this, &ExportOptionsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Budget: what q3map2 will be given, and the merge of flat ground that cuts it.
    auto* budget = new QGroupBox("Map budget", this);
    m_optimise = Check("Optimise (merge flat ground)", budget);
    m_tolerance = Named(new QLineEdit(budget), "tolerance (units)");
    m_budget = new QLabel(budget);
    m_budget->setAccessibleName("Map budget");
    // Lets the user select the figures with the mouse and copy them.
    m_budget->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* budgetLayout = new QGridLayout(budget);
    budgetLayout->addWidget(m_optimise, 0, 0);
    budgetLayout->addWidget(new QLabel("tolerance (units)", budget), 0, 1);
    budgetLayout->addWidget(m_tolerance, 0, 2);
    budgetLayout->addWidget(m_budget, 1, 0, 1, 3);

    auto* left = new QVBoxLayout;
    left->addWidget(save);
    left->addWidget(general);
    left->addWidget(budget);
    left->addStretch(1);
    auto* right = new QVBoxLayout;
    right->addWidget(alphamap);
    right->addWidget(metashader);
    right->addWidget(shader);
    right->addStretch(1);
    auto* columns = new QHBoxLayout;
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns);
    layout->addWidget(buttons);

    // The first item added to an empty combo box becomes current and fills its edit field. The
    // choices are therefore added before showFields(), which then writes the option's own shader
    // name over it.
    for (const std::string& top : TopShaderChoices())
        m_topShader->addItem(Q(top));
    for (const std::string& name : document.TemplateNames())
        m_templates->addItem(Q(name));
    showFields();
    m_previewButton->setEnabled(m_templates->count() > 0);
    // With a template present, the first one is selected and its text generated at once, so the
    // preview has content before it is opened. The handlers are connected only after this, which
    // keeps the set-up from generating the text several times.
    if (m_templates->count() > 0) {
        m_templates->setCurrentIndex(0);
        regenerate(false);
    }
    connect(m_templates, &QComboBox::currentIndexChanged, this, [this] {
        m_previewButton->setEnabled(m_templates->currentIndex() >= 0);
        regenerate(false);
    });
    // The metashader names its shaders after the folder and the name: keep it in step with them.
    connect(m_textureFolder, &QLineEdit::textChanged, this, [this] { regenerate(true); });
    connect(m_metashaderName, &QLineEdit::textChanged, this, [this] { regenerate(true); });
    connect(m_previewButton, &QPushButton::clicked, this, &ExportOptionsDialog::showPreview);
    // These boxes are the ones whose change calls for a new budget. Slots run in the order they
    // were connected, so checking insertion has already unchecked the sky box when showBudget()
    // reads the fields.
    for (QCheckBox* box : {m_optimise, m_skybox, m_allTriangles, m_models, m_insert})
        connect(box, &QCheckBox::toggled, this, &ExportOptionsDialog::showBudget);
    // Typed values wait until the field is left or Enter is pressed, so the budget is not worked
    // out anew for each keystroke.
    connect(m_tolerance, &QLineEdit::editingFinished, this, &ExportOptionsDialog::showBudget);
    connect(m_sideShader, &QLineEdit::editingFinished, this, &ExportOptionsDialog::showBudget);
    showBudget();
}

// Rebuilds the budget label from the current fields: the ordinary lines first, then one line for
// each limit that is exceeded.
void ExportOptionsDialog::showBudget() {
    readFields();
    m_tolerance->setEnabled(m_options.optimise != 0);
    QString text;
    // Written as a negated comparison so that it catches NaN as well as negative values. Typing
    // abc gives -1 from readFields() and ends here; 2.5 goes on to the budget. With optimising off
    // the tolerance is not looked at.
    if (m_options.optimise && !(m_options.optimiseTolerance >= 0)) {
        text = "The tolerance is not a number of units.";
    } else {
        const CMapBudget b = m_document.MapBudget(m_options);
        for (const std::string& line : BudgetLines(b))
            text += Q(line) + "\n";
        for (const std::string& excess : BudgetExcesses(b))
            text += "Over the limit: " + Q(excess) + "\n";
    }
    m_budget->setText(text.trimmed());
}

std::string ExportOptionsDialog::metashaderText() const {
    return m_preview->text().toStdString();
}

// Copies m_options into the widgets. An option added here needs its counterpart in readFields(),
// or the next read will not pick up what the user enters.
void ExportOptionsDialog::showFields() {
    const CExportOptions& o = m_options;
    m_saveMap->setChecked(o.saveMap);
    m_saveMetashader->setChecked(o.saveMetashader);
    m_saveAlphamap->setChecked(o.saveAlphamap);
    m_skybox->setChecked(o.skybox);
    m_playerStart->setChecked(o.playerStart);
    m_thinMesh->setChecked(o.thinMesh);
    m_breath->setChecked(o.setEnableBreath);
    m_dust->setChecked(o.setEnableDust);
    m_models->setChecked(o.includeModels);
    m_allTriangles->setChecked(o.exportAllTriangles);
    m_insert->setChecked(o.insertIntoMap);
    m_clouds->setChecked(o.clouds);
    m_sky->setCurrentText(Q(o.skyShader));
    m_skyHeight->setValue(o.skyHeight);
    m_minlight->setText(Q(o.minlight));
    m_ambient->setText(Q(o.ambient));
    // The enabled states are set directly because toggled fires only on a change: an unchecked sky
    // box that stays unchecked sends no signal, and its name and height fields would stay enabled.
    m_skybox->setEnabled(!o.insertIntoMap);
    m_sky->setEnabled(o.skybox);
    m_skyHeight->setEnabled(o.skybox);
    m_gridSize->setText(Q(o.gridSize));
    m_alphamapFile->setText(Q(o.alphamapFile));
    m_metashaderFile->setText(Q(o.metashaderFile));
    // Held to the end of the function. Unblocked, setting the folder would run regenerate() and so
    // readFields(), which would put the old metashader name from its field back into m_options
    // before the new one is shown.
    const QSignalBlocker b1(m_textureFolder), b2(m_metashaderName);
    m_textureFolder->setText(Q(o.textureFolder));
    m_metashaderName->setText(Q(o.metashaderName));
    m_topShader->setCurrentText(Q(o.topShader));
    m_sideShader->setText(Q(o.sideShader));
    m_optimise->setChecked(o.optimise);
    m_tolerance->setText(QString::number(double(o.optimiseTolerance)));
}

// Overwrites the options with what the widgets hold. Code that changes one of these options
// directly must call showFields() before the next read, or its change is lost.
void ExportOptionsDialog::readFields() {
    CExportOptions& o = m_options;
    o.saveMap = m_saveMap->isChecked();
    o.saveMetashader = m_saveMetashader->isChecked();
    o.saveAlphamap = m_saveAlphamap->isChecked();
    o.skybox = m_skybox->isChecked();
    o.playerStart = m_playerStart->isChecked();
    o.thinMesh = m_thinMesh->isChecked();
    o.setEnableBreath = m_breath->isChecked();
    o.setEnableDust = m_dust->isChecked();
    o.includeModels = m_models->isChecked();
    o.exportAllTriangles = m_allTriangles->isChecked();
    o.insertIntoMap = m_insert->isChecked();
    o.clouds = m_document.settings().IsQuake3 && m_clouds->isChecked();
    o.skyShader = m_sky->currentText().trimmed().toStdString();
    o.skyHeight = m_skyHeight->value();
    o.minlight = m_minlight->text().trimmed().toStdString();
    o.ambient = m_ambient->text().trimmed().toStdString();
    o.gridSize = m_gridSize->text().toStdString();
    o.alphamapFile = m_alphamapFile->text().toStdString();
    o.metashaderFile = m_metashaderFile->text().toStdString();
    o.textureFolder = m_textureFolder->text().toStdString();
    o.metashaderName = m_metashaderName->text().toStdString();
    o.topShader = m_topShader->currentText().toStdString();
    o.sideShader = m_sideShader->text().toStdString();
    // No selected template is stored as an empty name. This field has no counterpart in
    // showFields(): the template box itself keeps the selection.
    o.templateName = m_templates->currentIndex() >= 0 ? m_templates->currentText().toStdString() : "";
    o.optimise = m_optimise->isChecked();
    bool number = false;
    // toFloat() expects a point as the decimal sign whatever the user's locale: 2.5 is read as a
    // number, while 2,5 fails and becomes -1.
    const float tolerance = m_tolerance->text().trimmed().toFloat(&number);
    o.optimiseTolerance = number ? tolerance : -1.0f; // refused by the checks
}

// Makes the metashader text anew from the current fields and hands it to the preview, replacing
// edits made there by hand. The quiet form is for changes made while typing, where a failure would
// otherwise raise a message on each keystroke.
void ExportOptionsDialog::regenerate(bool quiet) {
    readFields();
    // Without a template there is nothing to generate from, but the options have been brought up
    // to date all the same.
    if (m_templates->currentIndex() < 0) return;
    std::string text;
    Result r = m_document.GenerateMetashader(m_options, text);
    if (r) {
        m_preview->setText(Q(text));
    } else if (!quiet) {
        // A missing template: the previous text stays.
        m_prompts.Message(this, Q(r.Text()), Prompts::Icon::Error);
    }
}

void ExportOptionsDialog::showPreview() {
    readFields();
    if (m_templates->currentIndex() < 0) return;
    // Drops typing left over from a cancelled preview before the dialog is shown again. The
    // dialog's result is not needed, as its accept() stores the text itself.
    m_preview->showKept();
    m_prompts.RunDialog(*m_preview);
}

void ExportOptionsDialog::browseMetashader() {
    // Locating works on m_options and showFields() rewrites every field afterwards, so entries not
    // yet read would be lost without this call.
    readFields();
    const std::string& base = m_document.settings().GameBasePath;
    const QString chosen = m_prompts.SaveFile(
        this, "Metashader", ProjectNamed(WorkSubFolder(base, "scripts"), m_document.title(), ".shader"),
        "Shader files (*.shader)", "shader");
    // An empty name means the file chooser was cancelled; the options and fields stay as they are.
    if (chosen.isEmpty()) return;
    CLocateResult r =
        LocateMetashader(m_options, base, chosen.toStdString(), NoteFolder(m_document.settings()));
    // The two messages are independent: a refused location is a warning, a note that could not be
    // written is an error, and both may appear one after the other.
    if (!r.ok) m_prompts.Message(this, Q(r.message), Prompts::Icon::Warning);
    if (!r.noteError.empty()) m_prompts.Message(this, Q(r.noteError), Prompts::Icon::Error);
    // Runs after a refusal too, so the fields show what m_options holds whatever the outcome.
    showFields();
}

// Follows the same steps as browseMetashader(), but starts in the work folder itself instead of
// its scripts folder and offers three image formats.
void ExportOptionsDialog::browseAlphamap() {
    readFields();
    const std::string& base = m_document.settings().GameBasePath;
    const QString chosen = m_prompts.SaveFile(
        this, "Alphamap", ProjectNamed(WorkSubFolder(base, ""), m_document.title(), ".pcx"),
        "PCX image (*.pcx);;PNG image (*.png);;BMP image (*.bmp)", {});
    if (chosen.isEmpty()) return;
    CLocateResult r =
        LocateAlphamap(m_options, base, chosen.toStdString(), NoteFolder(m_document.settings()));
    if (!r.ok) m_prompts.Message(this, Q(r.message), Prompts::Icon::Warning);
    if (!r.noteError.empty()) m_prompts.Message(this, Q(r.noteError), Prompts::Icon::Error);
    showFields();
}

// Reads the fields one last time, so a value still being typed is checked too. Any message from
// the check keeps the dialog open with all entries in place.
void ExportOptionsDialog::accept() {
    readFields();
    const bool templateSelected = m_templates->currentIndex() >= 0;
    const std::string message = CheckExportOptions(m_options, templateSelected);
    if (!message.empty()) {
        m_prompts.Message(this, Q(message), Prompts::Icon::Warning);
        // Leads the user straight to the list that needs a choice, once the message has been
        // closed.
        if (!templateSelected) m_templates->setFocus();
        return;
    }
    QDialog::accept();
}

} // namespace moraine
