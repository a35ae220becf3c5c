/*
 * Holds the two dialogs that come before an import: one loads a heightmap picture and takes the
 * terrain's height, the other picks a terrain and the world brushes from a map. In the first,
 * browse() finds a path, load() has the document read it and fills the preview, and accept() lets
 * the dialog close only with a usable height and a loaded picture. The second is filled once from
 * the map information and keeps OK disabled while nothing is chosen. Both take their buttons from
 * OkCancel(), and their results are read after they close.
 */
#include "app/ImportDialogs.h"

#include "app/DialogUtil.h"
#include "app/Prompts.h"
#include "document/Document.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>

namespace moraine {

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// The image as Qt draws it (packed colours are red | green << 8 | blue << 16).
QImage ToQImage(const Image& image) {
    // Unlike the ToQImage() of ImageQt.cpp, this one reads single pixels and gives opaque RGB32 in
    // every case. The top byte of the packed colour is dropped, and 0x0000FF comes out as pure
    // red. The unnamed namespace keeps the two functions apart.
    QImage out(image.Width(), image.Height(), QImage::Format_RGB32);
    for (int y = 0; y < image.Height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < image.Width(); ++x) {
            const uint32_t c = image.GetColorFromPixel(x, y);
            row[x] = qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
        }
    }
    return out;
}

QDialogButtonBox* OkCancel(QDialog* dialog, const QString& okText = "OK") {
    auto* buttons = new QDialogButtonBox(dialog);
    // The role matters twice: it makes the box emit accepted(), and ImportOptionsDialog finds its
    // OK button by it.
    buttons->addButton(okText, QDialogButtonBox::AcceptRole)->setAccessibleName(okText);
    buttons->addButton(QDialogButtonBox::Cancel)->setAccessibleName("Cancel");
    // accept() is virtual, so this reaches the checks in HeightmapSetupDialog::accept() although
    // the base class is named.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

} // namespace

// --- Heightmap preview and setup -----------------------------------------------------------------------

HeightmapPreview::HeightmapPreview(QWidget* parent) : QWidget(parent) {
    setAccessibleName("Preview :");
    // Square, so that a square heightmap fills it.
    setFixedSize(200, 200);
}

void HeightmapPreview::setImage(const QImage& image) {
    m_image = image;
    update();
}

void HeightmapPreview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The uneven margins allow for drawRect(), which covers one pixel more than the width it is
    // given. For a widget of 200 the box is 195 wide and the frame 199, which draws as exactly
    // 200.
    const QRect box = rect().adjusted(2, 2, -3, -3);
    p.fillRect(rect(), palette().window());
    p.setPen(Qt::black);
    p.drawRect(box.adjusted(-2, -2, 2, 2));
    if (m_image.isNull()) return;
    // The longer side fills the box; the picture keeps its proportions, from the top-left corner.
    const int side = std::min(box.width(), box.height());
    // A picture of 512 x 256 in a box of 195 gets the scale 195 / 512 and is drawn 195 x 97. The
    // lower bound of 1 below keeps very thin pictures visible: 1000 x 1 would otherwise round down
    // to a height of 0.
    const double scale = double(side) / std::max(m_image.width(), m_image.height());
    const QRect target(box.topLeft(), QSize(std::max(1, int(m_image.width() * scale)),
                                            std::max(1, int(m_image.height() * scale))));
    p.drawImage(target, m_image);
}

HeightmapSetupDialog::HeightmapSetupDialog(Document& document, Prompts& prompts, QWidget* parent)
    : QDialog(parent), m_document(document), m_prompts(prompts) {
    setWindowTitle("Bitmap Import Setup");
    setAccessibleName(windowTitle());
    m_preview = new HeightmapPreview(this);
    // A child of the preview, laid out inside it, so the hint lies over the empty frame until
    // load() hides it.
    m_hint = new QLabel("Press the [...] button below to browse for an heightmap to import.", m_preview);
    m_hint->setWordWrap(true);
    m_hint->setAlignment(Qt::AlignCenter);
    auto* hintLayout = new QVBoxLayout(m_preview);
    hintLayout->setContentsMargins(10, 10, 10, 10);
    hintLayout->addWidget(m_hint);
    auto* browseButton = Named(new QPushButton("Browse ...", this), "Browse ...");
    // Push buttons in a dialog are auto-default, so Enter in the height field could otherwise open
    // the file dialog.
    browseButton->setAutoDefault(false);
    connect(browseButton, &QPushButton::clicked, this, &HeightmapSetupDialog::browse);
    m_heightEdit = Named(new QLineEdit("256", this), "Terrain height");
    m_info = Named(new QPlainTextEdit(this), "Information :");
    m_info->setReadOnly(true);
    m_info->setMaximumHeight(80);

    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel("Preview :", this));
    left->addWidget(m_preview, 1);
    left->addWidget(browseButton);
    auto* right = new QVBoxLayout;
    right->addWidget(new QLabel("Terrain height", this));
    right->addWidget(m_heightEdit);
    right->addWidget(new QLabel("Information :", this));
    right->addWidget(m_info);
    right->addStretch(1);
    auto* columns = new QHBoxLayout;
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns);
    layout->addWidget(OkCancel(this, "Ok"));
}

void HeightmapSetupDialog::browse() {
    const std::string& base = m_document.settings().BmpImportBasePath;
    // The program's folder stands in while no import folder is set.
    const QString folder = Q(base.empty() ? m_document.settings().ExeFolder.string() : base);
    const QString path =
        m_prompts.OpenFile(this, "Import - Bitmap", folder, "BMP image (*.bmp);;TGA image (*.tga)");
    // An empty path means the file dialog was cancelled; a picture loaded earlier stays in place.
    if (!path.isEmpty()) load(path);
}

bool HeightmapSetupDialog::load(const QString& path) {
    Image image;
    std::string info;
    // Loads into a local image, so a file that fails leaves the previous picture, its information
    // and m_loaded untouched.
    Result r = m_document.LoadHeightmapPreview(path.toStdString(), image, info);
    if (!r) {
        m_prompts.Message(this, Q(r.Text()), Prompts::Icon::Warning);
        return false;
    }
    // From here on the local image has been moved from, which is why the preview is made from
    // m_image.
    m_image = std::move(image);
    m_loaded = true;
    m_info->setPlainText(Q(info).replace("\r\n", "\n"));
    m_hint->hide();
    m_preview->setImage(ToQImage(m_image));
    return true;
}

void HeightmapSetupDialog::accept() {
    bool ok = false;
    const float height = m_heightEdit->text().trimmed().toFloat(&ok);
    // toFloat() also accepts "inf" and "nan", so a successful conversion is not enough.
    if (!ok || !std::isfinite(height)) {
        m_prompts.Message(this, "Please enter a number.", Prompts::Icon::Warning);
        return;
    }
    if (height < 0) {
        m_prompts.Message(this, "Height must be positive", Prompts::Icon::Warning);
        return;
    }
    if (!m_loaded) {
        m_prompts.Message(this, "Cough cough.\n\nAnd the heightmap ???", Prompts::Icon::Warning);
        return;
    }
    // Stored only once every check has passed. The early returns above skip the base call, which
    // keeps the dialog open for another try.
    m_height = height;
    QDialog::accept();
}

// --- Import options ------------------------------------------------------------------------------------

ImportOptionsDialog::ImportOptionsDialog(const CMapInfo& info, QWidget* parent) : QDialog(parent) {
    setWindowTitle("Import from map - Options");
    setAccessibleName(windowTitle());
    auto* infoGroup = new QGroupBox("Map information", this);
    auto* infoText = Named(new QPlainTextEdit(Q(info.InformationText()).replace("\r\n", "\n"), infoGroup),
                           "Map information");
    infoText->setReadOnly(true);
    infoText->setMaximumHeight(70);
    (new QVBoxLayout(infoGroup))->addWidget(infoText);

    m_list = Named(new QTreeWidget(this), "Terrains, select one :");
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setHeaderLabels({"layers", "shader", "alphamap"});
    for (const CMapTerrainInfo& t : info.terrains) {
        auto* item = new QTreeWidgetItem(m_list, {Q(t.layers), Q(t.shader), Q(t.alphamap)});
        // The terrain's own number travels with the row, so selectedTerrain() doesn't depend on
        // the row's position.
        item->setData(0, Qt::UserRole, t.number);
    }
    m_list->header()->resizeSection(0, 90);
    m_list->header()->resizeSection(1, 150);

    // Qt takes a single & in a button's text as the mark of a shortcut key; doubled, it shows as
    // one. The accessible name is plain text and needs no doubling.
    m_world = new QCheckBox("Wordlspawn && func_groups", this);
    m_world->setAccessibleName("Wordlspawn & func_groups");
    auto* models = new QCheckBox("Models", this);
    models->setAccessibleName("Models");
    models->hide();
    // Shown once the world is asked for: the export never writes world brushes.
    auto* warning = new QWidget(this);
    warning->setAccessibleName("World brushes are not saved when exporting");
    auto* warningLayout = new QHBoxLayout(warning);
    warningLayout->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel(warning);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(24, 24));
    warningLayout->addWidget(icon);
    warningLayout->addWidget(
        new QLabel("World brushes are shown only: they are not saved when exporting.", warning), 1);
    warning->hide();
    // clicked() comes from the user's action and not from setChecked(), and the warning stays once
    // shown. The OK button below listens to toggled() instead, to follow every change of state.
    connect(m_world, &QCheckBox::clicked, warning, [warning] { warning->show(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(infoGroup);
    layout->addWidget(new QLabel("Terrains, select one :", this));
    layout->addWidget(m_list, 1);
    layout->addWidget(new QLabel("(only one terrain at a time can be edited with moraine)", this));
    layout->addWidget(new QLabel("What do you want to import ?", this));
    layout->addWidget(m_world);
    layout->addWidget(models);
    layout->addWidget(warning);
    auto* buttons = OkCancel(this);
    layout->addWidget(buttons);
    resize(520, 400);

    // The first terrain is what most maps are imported for; OK waits until something is chosen to import.
    QPushButton* ok = nullptr;
    // OkCancel() adds exactly one button with this role, and the box creates it as a QPushButton,
    // so the cast holds.
    for (QAbstractButton* b : buttons->buttons())
        if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole) ok = static_cast<QPushButton*>(b);
    // ok is captured by value because the lambda outlives this constructor. The test relies on
    // selectedTerrain() giving -1 for no selection, so terrain numbers must not be negative.
    auto updateOk = [this, ok] { ok->setEnabled(selectedTerrain() >= 0 || m_world->isChecked()); };
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, updateOk);
    connect(m_world, &QCheckBox::toggled, this, updateOk);
    // Selecting the first row fires itemSelectionChanged and so updateOk(). A map without terrains
    // sends no such signal, and the direct call afterwards is what disables OK then.
    if (m_list->topLevelItemCount() > 0) m_list->setCurrentItem(m_list->topLevelItem(0));
    updateOk();
}

// Returns the number stored with the row, or -1 when no row is selected, as when only the world is
// to be imported.
int ImportOptionsDialog::selectedTerrain() const {
    const QList<QTreeWidgetItem*> rows = m_list->selectedItems();
    return rows.size() == 1 ? rows.front()->data(0, Qt::UserRole).toInt() : -1;
}

bool ImportOptionsDialog::importWorld() const {
    return m_world->isChecked();
}

} // namespace moraine
