/*
 * Builds four dialogs that collect the input of a terrain edit and change no terrain themselves.
 * Each constructor lays out its controls through the shared helpers below, and after OK the caller
 * reads the choices back through settings(), rules() or mapping(). The tool position given to the
 * erosion and stamp dialogs is kept and returned unchanged. The stamp and heightmap dialogs also
 * load a picture while they are open, and their accept() refuses to close without one.
 */
#include "app/TerrainToolsDialogs.h"

#include "app/DialogUtil.h"
#include "app/Prompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <QRegularExpression>

#include <algorithm>
#include <functional>
#include <limits>

namespace moraine {

namespace {

// The range has to come before the value: a new QDoubleSpinBox stops at 99.99, so a start value of
// 512 would be clamped. The decimals come before it too, because the box rounds a value to the
// decimals it has when the value is set.
QDoubleSpinBox* Number(QWidget* parent, const QString& name, double lo, double hi, double value,
                       int decimals = 1) {
    auto* box = Named(new QDoubleSpinBox(parent), name);
    box->setRange(lo, hi);
    box->setDecimals(decimals);
    box->setValue(value);
    return box;
}

// Range before value here as well, since a new QSpinBox ends at 99.
QSpinBox* Whole(QWidget* parent, const QString& name, int lo, int hi, int value) {
    auto* box = Named(new QSpinBox(parent), name);
    box->setRange(lo, hi);
    box->setValue(value);
    return box;
}

// A label and its control; the label names the control for screen readers.
void Row(QFormLayout* form, const QString& label, QWidget* control) {
    auto* text = new QLabel(label + " :", control->parentWidget());
    text->setBuddy(control);
    form->addRow(text, control);
}

// The accept button carries the caller's own verb, which also serves as its name. QDialog::accept
// is virtual, so this one connection reaches the checks in StampDialog::accept and
// Heightmap16Dialog::accept.
QDialogButtonBox* OkCancel(QDialog* dialog, const QString& ok) {
    auto* buttons = new QDialogButtonBox(dialog);
    Named(buttons->addButton(ok, QDialogButtonBox::AcceptRole), ok);
    Named(buttons->addButton("Cancel", QDialogButtonBox::RejectRole), "Cancel");
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

// A path edit with its Browse button.
QLineEdit* FileRow(QDialog* dialog, QFormLayout* form, const std::function<void()>& browse) {
    auto* path = Named(new QLineEdit(dialog), "Image");
    // Read-only, so the field changes through the dialog's load() and not by typing; it therefore
    // names the last picture that loaded.
    path->setReadOnly(true);
    auto* button = Named(new QPushButton("Browse...", dialog), "Browse");
    // The dialog is the connection's context object, so the callback, which captures the dialog,
    // is disconnected when the dialog goes.
    QObject::connect(button, &QPushButton::clicked, dialog, browse);
    auto* row = new QHBoxLayout;
    row->addWidget(path, 1);
    row->addWidget(button);
    // Row() takes a single widget, and this row is a layout of two, so the label and its buddy are
    // set by hand.
    auto* label = new QLabel("Image :", dialog);
    label->setBuddy(path);
    form->addRow(label, row);
    return path;
}

// Gives for example "513 x 513, 16 bit"; the depth is the image's sourceBits field.
QString Describe(const GreyImage16& image) {
    return QString("%1 x %2, %3 bit").arg(image.width).arg(image.height).arg(image.sourceBits);
}

} // namespace

// --- Erosion ---------------------------------------------------------------------------------------

ErosionDialog::ErosionDialog(float toolX, float toolY, float toolRadius, int droplets, QWidget* parent)
    : QDialog(parent), m_x(toolX), m_y(toolY), m_radius(toolRadius), m_droplets(droplets) {
    setWindowTitle("Erosion");
    setAccessibleName("Erosion");
    auto* form = new QFormLayout;
    m_kind = Named(new QComboBox(this), "Kind");
    m_kind->addItems({"Hydraulic (droplets)", "Thermal (talus slope)"});
    m_iterations = Whole(this, "Iterations", 1, kMaxErosionIterations, droplets);
    m_strength = Number(this, "Strength", 0, 1, 0.5, 2);
    m_strength->setSingleStep(0.05);
    // A spin box holds an int, so seeds run from 0 to 2147483647 although the settings store them
    // unsigned.
    m_seed = Whole(this, "Seed", 0, std::numeric_limits<int>::max(), 1);
    m_talus = Number(this, "Talus angle", 1, 89, 35);
    m_within =
        Named(new QCheckBox(QString("Within the tool's radius (%1 units)").arg(double(toolRadius)), this),
              "Within the tool's radius");
    // With no tool radius the box is greyed out and stays unticked, so settings() reports within
    // as false.
    m_within->setEnabled(toolRadius > 0);
    Row(form, "Kind", m_kind);
    Row(form, "Iterations", m_iterations);
    Row(form, "Strength", m_strength);
    Row(form, "Seed", m_seed);
    Row(form, "Talus angle", m_talus);
    form->addRow(m_within);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(new QLabel("Droplets for hydraulic erosion, passes for thermal erosion.\n"
                                 "The same seed gives the same terrain; one undo step.\n"
                                 "Within the tool's radius the erosion becomes the tool: previewed in the\n"
                                 "view, moved with the tool, applied with Space or Apply, dropped with Esc.",
                                 this));
    layout->addWidget(OkCancel(this, "Erode"));
    // Connected once all controls exist, because kindChanged touches the talus and iteration
    // fields. Filling the combo box has already set its index by then, so the slot is called once
    // by hand to bring those fields in line.
    connect(m_kind, &QComboBox::currentIndexChanged, this, &ErosionDialog::kindChanged);
    kindChanged();
}

// Fits the fields to the kind, where index 1 is thermal. Iterations means droplets for one kind
// and passes for the other, so a count typed for the old kind is replaced by the new kind's
// default.
void ErosionDialog::kindChanged() {
    const bool thermal = m_kind->currentIndex() == 1;
    m_talus->setEnabled(thermal);
    // The maximum goes first: on the way back to hydraulic, the droplet count would otherwise be
    // clamped to the thermal limit still in force.
    m_iterations->setMaximum(thermal ? kMaxThermalPasses : kMaxErosionIterations);
    m_iterations->setValue(thermal ? 50 : m_droplets);
}

void ErosionDialog::setSettings(const ErosionSettings& s) {
    // The kind must be set before the iterations. A changed index runs kindChanged at once, which
    // puts a default count in the field and would overwrite the one from s.
    m_kind->setCurrentIndex(s.kind == ErosionKind::Thermal ? 1 : 0);
    m_iterations->setValue(s.iterations);
    m_strength->setValue(double(s.strength));
    // Capped before the cast: 3000000000 becomes 2147483647, where a plain cast would turn
    // negative and the box would clamp it to 0.
    m_seed->setValue(int(std::min<uint32_t>(s.seed, uint32_t(std::numeric_limits<int>::max()))));
    m_talus->setValue(double(s.talusDegrees));
    // A greyed-out box keeps its state, so a dialog opened without a tool radius does not take
    // over within. The place and radius in s are not used; those given to the constructor stand.
    if (m_within->isEnabled()) m_within->setChecked(s.within);
}

// Reads every field whatever the kind, so the talus angle is filled in for hydraulic erosion too.
// The place and radius are passed on even when within is false; the flag tells whether the user
// asked for the limit.
ErosionSettings ErosionDialog::settings() const {
    ErosionSettings s;
    s.kind = m_kind->currentIndex() == 1 ? ErosionKind::Thermal : ErosionKind::Hydraulic;
    s.iterations = m_iterations->value();
    s.strength = float(m_strength->value());
    s.seed = uint32_t(m_seed->value());
    s.talusDegrees = float(m_talus->value());
    s.within = m_within->isChecked();
    s.x = m_x;
    s.y = m_y;
    s.radius = m_radius;
    return s;
}

// --- Stamp -----------------------------------------------------------------------------------------

StampDialog::StampDialog(Prompts& prompts, float toolX, float toolY, float toolRadius, QWidget* parent)
    : QDialog(parent), m_prompts(prompts), m_x(toolX), m_y(toolY) {
    setWindowTitle("Stamp");
    setAccessibleName("Stamp");
    auto* form = new QFormLayout;
    m_path = FileRow(this, form, [this] {
        const QString path = m_prompts.OpenFile(this, "Stamp image", {},
                                                "Grey images (*.png *.bmp *.tga *.pcx *.jpg);;All files (*)");
        // An empty path is a cancelled chooser; the picture loaded before it stays.
        if (!path.isEmpty()) load(path);
    });
    m_info = new QLabel(this);
    form->addRow(m_info);
    // Starts from the tool's radius, or from 512 when the tool has none.
    m_radius = Number(this, "Radius", 1, 65536, toolRadius > 0 ? toolRadius : 512);
    m_angle = Number(this, "Angle", -360, 360, 0);
    m_height = Number(this, "Height", -65536, 65536, 256);
    m_mode = Named(new QComboBox(this), "Mode");
    // The order is part of the contract: settings() hands the index on as the mode, so Add is 0,
    // Compare 1 and Replace 2. New modes belong at the end.
    m_mode->addItems({"Add", "Compare", "Replace"});
    Row(form, "Radius", m_radius);
    Row(form, "Angle", m_angle);
    Row(form, "Height", m_height);
    Row(form, "Mode", m_mode);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(new QLabel(QString("Centred on the tool at X %1, Y %2; white stands for the height.\n"
                                         "The stamp becomes the tool: Ctrl+drag moves it, the tool keys\n"
                                         "and fields set it, Space or Apply stamps it, Esc drops it.")
                                     .arg(double(toolX), 0, 'f', 1)
                                     .arg(double(toolY), 0, 'f', 1),
                                 this));
    layout->addWidget(OkCancel(this, "Place"));
}

// Reads into a local image and moves it into the dialog on success. After a failure the info line
// shows the reason, while the earlier picture and its path stay in use.
bool StampDialog::load(const QString& path) {
    GreyImage16 image;
    std::string error;
    if (!LoadGreyImage(path.toStdString(), image, error)) {
        m_info->setText(QString::fromStdString(error));
        return false;
    }
    m_image = std::move(image);
    m_path->setText(path);
    m_info->setText(Describe(m_image));
    return true;
}

StampSettings StampDialog::settings() const {
    StampSettings s;
    s.x = m_x;
    s.y = m_y;
    s.radius = float(m_radius->value());
    s.angle = float(m_angle->value());
    s.height = float(m_height->value());
    s.mode = m_mode->currentIndex();
    return s;
}

// Without a picture the dialog stays open after the message, so the caller can count on a non-null
// image() once it was accepted.
void StampDialog::accept() {
    if (m_image.IsNull()) {
        m_prompts.Message(this, "Choose a grey image for the stamp first.");
        return;
    }
    QDialog::accept();
}

// --- Scatter ---------------------------------------------------------------------------------------

ScatterDialog::ScatterDialog(const QString& modelName, const QStringList& entityClasses, QWidget* parent)
    : QDialog(parent), m_hasModel(!modelName.isEmpty()) {
    setWindowTitle("Scatter");
    setAccessibleName("Scatter");
    auto* form = new QFormLayout;
    m_what = Named(new QComboBox(this), "Scatter what");
    // The model entry carries no item data, while each entity entry carries its bare class name.
    // entityClass() tells the two apart by that, so a class name must not be empty.
    if (m_hasModel) m_what->addItem("Model " + modelName);
    for (const QString& name : entityClasses)
        m_what->addItem("Entity " + name, name);
    Row(form, "Scatter", m_what);
    m_density = Number(this, "Density", 0.1, 100000, 20);
    m_maxSlope = Number(this, "Largest slope", 0, 90, 30);
    m_limitHeight = Named(new QCheckBox("Only between the heights", this), "Only between the heights");
    m_minHeight = Number(this, "Lowest height", -65536, 65536, 0);
    m_maxHeight = Number(this, "Highest height", -65536, 65536, 1024);
    m_indices = Named(new QLineEdit(this), "Palette indices");
    m_indices->setPlaceholderText("any; or e.g. 0 2 3");
    m_minAngle = Number(this, "Smallest angle", -360, 360, 0);
    m_maxAngle = Number(this, "Largest angle", -360, 360, 360);
    m_minScale = Number(this, "Smallest scale", 0.01, 100, 1, 2);
    m_maxScale = Number(this, "Largest scale", 0.01, 100, 1, 2);
    m_spacing = Number(this, "Spacing", 0, 65536, 128);
    m_seed = Whole(this, "Seed", 0, std::numeric_limits<int>::max(), 1);
    Row(form, "Density per 1000 x 1000", m_density);
    Row(form, "Largest slope", m_maxSlope);
    form->addRow(m_limitHeight);
    Row(form, "Lowest height", m_minHeight);
    Row(form, "Highest height", m_maxHeight);
    Row(form, "Palette indices", m_indices);
    Row(form, "Smallest angle", m_minAngle);
    Row(form, "Largest angle", m_maxAngle);
    Row(form, "Smallest scale", m_minScale);
    Row(form, "Largest scale", m_maxScale);
    Row(form, "Spacing", m_spacing);
    Row(form, "Seed", m_seed);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(OkCancel(this, "Scatter"));
    // As in the erosion dialog, the connection follows the filling of the list, and one call by
    // hand sets the first state of the scale fields.
    connect(m_what, &QComboBox::currentIndexChanged, this, &ScatterDialog::whatChanged);
    whatChanged();
}

void ScatterDialog::whatChanged() {
    // Entities stand at their class's height, unscaled.
    const bool model = entityClass().isEmpty();
    m_minScale->setEnabled(model);
    m_maxScale->setEnabled(model);
}

// The model entry has no data, which reads as an empty string; "Entity " is part of the visible
// text and not of the result.
QString ScatterDialog::entityClass() const {
    return m_what->currentData().toString();
}

// Clears r and fills it from the fields, with the palette indices last because they alone can fail
// to read. On false, r is already partly filled and must not be used; on true, error is left
// untouched.
bool ScatterDialog::rules(ScatterRules& r, QString& error) const {
    r = {};
    r.density = float(m_density->value());
    r.maxSlope = float(m_maxSlope->value());
    r.limitHeight = m_limitHeight->isChecked();
    r.minHeight = float(m_minHeight->value());
    r.maxHeight = float(m_maxHeight->value());
    r.minAngle = float(m_minAngle->value());
    r.maxAngle = float(m_maxAngle->value());
    r.minScale = float(m_minScale->value());
    r.maxScale = float(m_maxScale->value());
    r.spacing = float(m_spacing->value());
    r.seed = uint32_t(m_seed->value());
    // Runs of spaces and commas count as one separator, and those at the ends are skipped: " 0, 2
    // 3," gives 0, 2 and 3. An empty field gives no words, so r.indices stays empty.
    const QStringList words = m_indices->text().split(QRegularExpression("[\\s,]+"), Qt::SkipEmptyParts);
    for (const QString& w : words) {
        bool ok = false;
        const int i = w.toInt(&ok);
        // toInt refuses words such as "x" or "1.5", and the range test refuses -1 and 256. The
        // first bad word ends the reading and is quoted in the error.
        if (!ok || i < 0 || i > 255) {
            error = "Palette indices are whole numbers 0..255: " + w;
            return false;
        }
        r.indices.push_back(i);
    }
    return true;
}

// --- 16-bit heightmap import -----------------------------------------------------------------------

Heightmap16Dialog::Heightmap16Dialog(Prompts& prompts, float maxHeight, QWidget* parent)
    : QDialog(parent), m_prompts(prompts) {
    setWindowTitle("Heightmap 16-bit");
    setAccessibleName("Heightmap 16-bit");
    auto* form = new QFormLayout;
    m_rawWidth = Whole(this, "RAW width", 0, 1025, 0);
    m_rawHeight = Whole(this, "RAW height", 0, 1025, 0);
    m_path = FileRow(this, form, [this] {
        const QString path = m_prompts.OpenFile(this, "Import - Heightmap 16-bit", {},
                                                "16-bit heightmaps (*.png *.r16 *.raw);;All files (*)");
        if (!path.isEmpty()) load(path);
    });
    m_info = new QLabel(this);
    form->addRow(m_info);
    m_low = Number(this, "Lowest height", 0, 1e6, 0, 3);
    // Proposes the caller's maximum height as the top of the range, or 256 when that is zero or
    // less.
    m_high = Number(this, "Highest height", 0, 1e6, maxHeight > 0 ? maxHeight : 256, 3);
    m_dem = Named(new QCheckBox("Elevation grid (DEM)", this), "Elevation grid (DEM)");
    m_demScale = Number(this, "Vertical scale", 0, 10000, 1, 3);
    Row(form, "RAW width (0: square)", m_rawWidth);
    Row(form, "RAW height", m_rawHeight);
    Row(form, "Lowest height", m_low);
    Row(form, "Highest height", m_high);
    form->addRow(m_dem);
    Row(form, "Vertical scale", m_demScale);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(
        new QLabel("0..65535 maps to the height range (a PNG written here brings its own);\n"
                   "an elevation grid gives each step the vertical scale above its lowest point.",
                   this));
    layout->addWidget(OkCancel(this, "Ok"));
}

// Works like StampDialog::load in that a failure leaves the earlier picture in place. The RAW
// width and height are taken from their fields at the moment of the call, so they have to be
// entered before the file is chosen.
bool Heightmap16Dialog::load(const QString& path) {
    GreyImage16 image;
    std::optional<HeightRange> range;
    std::string error;
    if (!LoadHeightmap16(path.toStdString(), m_rawWidth->value(), m_rawHeight->value(), image, range,
                         error)) {
        m_info->setText(QString::fromStdString(error));
        return false;
    }
    m_image = std::move(image);
    m_path->setText(path);
    m_info->setText(
        Describe(m_image) +
        (range ? QString(", range %1 .. %2").arg(double(range->low)).arg(double(range->high)) : QString()));
    // A range found in the file replaces both height fields, and the user can still edit them
    // before OK. Without one, the fields keep what they held.
    if (range) {
        m_low->setValue(range->low);
        m_high->setValue(range->high);
    }
    return true;
}

// Takes the height range from the fields, not from the file, so later edits by the user count. The
// vertical scale is filled in even when the elevation grid box is not ticked; dem says which way
// was chosen.
HeightMapping Heightmap16Dialog::mapping() const {
    HeightMapping m;
    m.range = {float(m_low->value()), float(m_high->value())};
    m.dem = m_dem->isChecked();
    m.demScale = float(m_demScale->value());
    return m;
}

void Heightmap16Dialog::accept() {
    if (m_image.IsNull() && !m_path->text().isEmpty()) load(m_path->text());
    // Still no picture: the message is shown and the dialog stays open, so an accepted dialog has
    // a non-null image().
    if (m_image.IsNull()) {
        m_prompts.Message(this, "Cough cough.\n\nAnd the heightmap ???");
        return;
    }
    QDialog::accept();
}

} // namespace moraine
