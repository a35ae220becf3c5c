#include "app/TextureWindow.h"

#include "app/PanelControls.h"
#include "app/Prompts.h"
#include "common/ImageQt.h"
#include "document/Document.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtConcurrent>
#include <algorithm>
#include <map>
#include <mutex>

namespace moraine {

namespace {
const QColor kBackground(128, 128, 128);
const QColor kSelectionFrame(212, 32, 32);
} // namespace

// What the decoding threads hand over: finished textures by their place in the queue (null when a
// file did not load), so they join the window in the folder's order whatever order they finish in.
struct TextureWindow::LoadState {
    std::mutex mutex;
    std::map<uint64_t, std::unique_ptr<CTexture>> done;
    std::atomic<bool> cancel{false};
};

// --- Canvas ----------------------------------------------------------------------------------------

TextureCanvas::TextureCanvas(Document& document, TextureWindow& window)
    : QWidget(&window), m_document(document), m_window(window) {
    setAccessibleName("Textures");
    setAttribute(Qt::WA_OpaquePaintEvent);
}

int TextureCanvas::layOut() {
    int top = 20;
    bool any = false;
    for (const auto& t : m_document.textures().Textures()) {
        if (!m_window.passesFilter(*t)) {
            std::fill(std::begin(t->rect), std::end(t->rect), 0);
            continue;
        }
        t->rect[0] = 8;
        t->rect[1] = top;
        t->rect[2] = 8 + t->thumbnail.Width();
        t->rect[3] = top + t->thumbnail.Height();
        top = t->rect[3] + 20;
        any = true;
    }
    return any ? top : 20;
}

void TextureCanvas::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const QRect exposed = event->rect();
    p.fillRect(exposed, kBackground);
    QFont font("Tahoma");
    font.setPixelSize(12);
    p.setFont(font);
    const CTexture* selection = m_document.textures().GetSelection();
    for (const auto& t : m_document.textures().Textures()) {
        const QRect r(t->rect[0], t->rect[1], t->rect[2] - t->rect[0], t->rect[3] - t->rect[1]);
        if (r.isEmpty()) continue;
        // Caption above, frame around: only what the exposed area touches is drawn.
        if (!exposed.intersects(r.adjusted(-3, -16, 400, 3))) continue;
        p.drawImage(r.topLeft(), ToQImage(t->GetThumbnail()));
        const bool selected = t.get() == selection;
        if (selected) {
            p.setPen(kSelectionFrame);
            p.setBrush(Qt::NoBrush);
            p.drawRect(r.adjusted(-2, -2, 1, 1));
            p.drawRect(r.adjusted(-3, -3, 2, 2));
        }
        p.setPen(selected ? Qt::white : Qt::black);
        p.drawText(QRect(r.left(), r.top() - 15, width() - r.left(), 14), Qt::AlignLeft | Qt::AlignBottom,
                   QString::fromStdString(t->GetCaption()));
    }
}

void TextureCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint pos = event->position().toPoint();
    // A click between thumbnails leaves the selection (and the palette) as they are.
    CTexture* texture = m_document.textures().TextureAt(pos.x(), pos.y());
    if (!texture) return;
    m_document.SetSelectedTexture(texture);
    if (m_document.palette().GetSelected() >= 0) m_document.AssignTextureToSelected();
    update();
}

// --- Window ----------------------------------------------------------------------------------------

TextureWindow::TextureWindow(Document& document, Prompts& prompts, QWidget* parent)
    : QWidget(parent), m_document(document), m_prompts(prompts), m_state(std::make_shared<LoadState>()) {
    setAccessibleName("Texture window");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(2, 2, 2, 0);
    buttons->setSpacing(2);
    auto addButton = [&](const QString& text, const QString& name, auto handler) {
        QPushButton* b = Button(this, text, name);
        b->setToolTip(name);
        connect(b, &QPushButton::clicked, this, handler);
        buttons->addWidget(b);
    };
    addButton("Add folder ...", "Add folder ...", [this] { addFolder(); });
    addButton("Clear", "Clear", [this] { clear(); });
    addButton("Zoom +", "Zoom In", [this] { m_document.TextureZoomIn(); });
    addButton("Zoom -", "Zoom Out", [this] { m_document.TextureZoomOut(); });
    addButton("1:1", "Zoom 1:1", [this] { m_document.TextureZoomOneToOne(); });
    buttons->addStretch();
    column->addLayout(buttons);

    m_filterBox = Named(new QLineEdit(this), "Filter");
    m_filterBox->setPlaceholderText("Filter by name");
    m_filterBox->setClearButtonEnabled(true);
    connect(m_filterBox, &QLineEdit::textChanged, this, &TextureWindow::setFilter);
    auto* filterRow = new QHBoxLayout;
    filterRow->setContentsMargins(2, 0, 2, 0);
    filterRow->addWidget(m_filterBox);
    column->addLayout(filterRow);

    m_scroll = Named(new QScrollArea(this), "Texture thumbnails");
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_canvas = new TextureCanvas(document, *this);
    m_scroll->setWidget(m_canvas);
    m_scroll->verticalScrollBar()->setSingleStep(40);
    column->addWidget(m_scroll, 1);

    // Decoding shares the machine with the editor: a few threads at most.
    m_pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, 4));
    m_adoptTimer.setInterval(30);
    connect(&m_adoptTimer, &QTimer::timeout, this, &TextureWindow::adoptReady);
    m_listener = m_document.Subscribe([this](const DocNotice& n) { documentChanged(n); });
    relayout();
}

TextureWindow::~TextureWindow() {
    m_document.Unsubscribe(m_listener);
    m_state->cancel = true;
    m_pool.clear();
    m_pool.waitForDone();
}

namespace {

// The folder chooser's answer for "Other folder ...".
constexpr int kOtherFolder = 2;

// Lists the game's texture folders; OK (or a double click) picks the selected one.
class TextureFolderDialog : public QDialog {
public:
    TextureFolderDialog(QWidget* parent, const std::vector<std::string>& folders) : QDialog(parent) {
        setWindowTitle("Select folder to load textures from");
        setAccessibleName(windowTitle());
        auto* column = new QVBoxLayout(this);
        auto* label = new QLabel("Texture folders of the game:", this);
        column->addWidget(label);
        m_list = Named(new QListWidget(this), "Texture folders");
        label->setBuddy(m_list);
        for (const std::string& folder : folders)
            m_list->addItem(QString::fromStdString(folder));
        m_list->setCurrentRow(0);
        connect(m_list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
        column->addWidget(m_list, 1);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        buttons->button(QDialogButtonBox::Ok)->setAccessibleName("OK");
        buttons->button(QDialogButtonBox::Cancel)->setAccessibleName("Cancel");
        QPushButton* other = Button(this, "Other folder ...", "Other folder ...");
        buttons->addButton(other, QDialogButtonBox::ActionRole);
        connect(other, &QPushButton::clicked, this, [this] { done(kOtherFolder); });
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        column->addWidget(buttons);
        resize(320, 400);
    }
    QString chosen() const { return m_list->currentItem() ? m_list->currentItem()->text() : QString(); }

private:
    QListWidget* m_list = nullptr;
};

} // namespace

void TextureWindow::addFolder() {
    const std::vector<std::string> folders = m_document.GameTextureFolders();
    QString folder;
    int answer = kOtherFolder;
    if (!folders.empty()) {
        TextureFolderDialog dialog(this, folders);
        answer = m_prompts.RunDialog(dialog);
        if (answer == QDialog::Accepted) folder = dialog.chosen();
    }
    if (answer == kOtherFolder)
        folder = m_prompts.ChooseFolder(this, "Select folder to load textures from",
                                        QString::fromStdString(m_document.workFolder() / "textures"));
    if (folder.isEmpty()) return;
    Result r = loadFolder(folder.toStdString(), false);
    if (!r) m_prompts.Message(this, QString::fromStdString(r.message));
}

Result TextureWindow::loadFolder(const std::filesystem::path& folder, bool reread) {
    std::vector<std::filesystem::path> files;
    if (Result r = m_document.TextureFolderFiles(folder, files, reread); !r) return r;
    // The workers keep the game files they read from, whatever the document opens meanwhile.
    std::shared_ptr<const Vfs> gameFiles = m_document.sharedGameFiles();
    const std::filesystem::path work = m_document.workFolder();
    for (const auto& file : files) {
        std::string path = TextureIdentity(file.string());
        // Already shown or already on its way.
        if (m_document.textures().Find(path) || !m_pendingPaths.insert(path).second) continue;
        const uint64_t seq = m_nextSeq++;
        (void)QtConcurrent::run(&m_pool, [state = m_state, seq, file, gameFiles, work] {
            std::unique_ptr<CTexture> texture;
            if (!state->cancel) {
                texture = std::make_unique<CTexture>();
                std::string error;
                // Unreadable files are left out without a word, as a folder listing may hold anything.
                if (!texture->Load(file.string(), gameFiles.get(), work, error)) texture.reset();
            }
            std::lock_guard lock(state->mutex);
            state->done[seq] = std::move(texture);
        });
    }
    if (pending() > 0) m_adoptTimer.start();
    return Result::Ok();
}

void TextureWindow::adoptReady() {
    // While a project loads on another thread the texture list is not ours to touch.
    if (m_document.busy) return;
    std::vector<std::unique_ptr<CTexture>> ready;
    {
        std::lock_guard lock(m_state->mutex);
        for (auto it = m_state->done.begin(); it != m_state->done.end() && it->first == m_nextAdopt;
             it = m_state->done.erase(it), ++m_nextAdopt)
            if (it->second) ready.push_back(std::move(it->second));
    }
    for (const auto& t : ready)
        m_pendingPaths.erase(t->path);
    if (!ready.empty()) m_document.AdoptTextures(std::move(ready));
    if (pending() == 0) {
        m_adoptTimer.stop();
        m_pendingPaths.clear();
        emit loadingFinished();
    }
}

void TextureWindow::cancelLoading() {
    m_state->cancel = true;
    m_pool.clear();
    m_pool.waitForDone();
    m_adoptTimer.stop();
    m_state = std::make_shared<LoadState>();
    m_nextAdopt = m_nextSeq;
    m_pendingPaths.clear();
}

void TextureWindow::clear() {
    m_document.ClearTextures();
}

void TextureWindow::setFilter(const QString& text) {
    m_filter = text.trimmed();
    if (m_filterBox->text() != text) m_filterBox->setText(text);
    relayout();
}

bool TextureWindow::passesFilter(const CTexture& texture) const {
    return m_filter.isEmpty() ||
           QString::fromStdString(texture.GetShortName()).contains(m_filter, Qt::CaseInsensitive);
}

void TextureWindow::relayout() {
    m_canvas->setMinimumHeight(m_canvas->layOut());
    m_canvas->update();
}

void TextureWindow::documentChanged(const DocNotice& notice) {
    if (notice.changes & (kChangeTextures | kChangePalette)) relayout();
}

} // namespace moraine
