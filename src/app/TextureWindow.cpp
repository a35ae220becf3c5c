#include "app/TextureWindow.h"

#include "alphamap/AlphamapMan.h"
#include "app/Accessible.h"
#include "app/PanelControls.h"
#include "app/Prompts.h"
#include "common/ImageQt.h"
#include "document/Document.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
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
    MarkPressable(this);
    setAccessibleName("Textures");
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
}

namespace {
// A cell of the grid: at least the widest thumbnail and a margin, and a caption line above; the columns
// share the width evenly.
constexpr int kCellWidth = CTexture::kThumbnailWidth + 16;
constexpr int kCaptionHeight = 20;
constexpr int kMargin = 8;
} // namespace

int TextureCanvas::layOut() {
    m_columns = std::max(1, (width() - kMargin) / kCellWidth);
    m_cellWidth = std::max(kCellWidth, (width() - kMargin) / m_columns);
    m_shown.clear();
    int top = kCaptionHeight, rowHeight = 0, column = 0;
    for (const auto& t : m_document.textures().Textures()) {
        if (!m_window.passesFilter(*t)) {
            std::fill(std::begin(t->rect), std::end(t->rect), 0);
            continue;
        }
        if (column == m_columns) {
            top += rowHeight + kCaptionHeight;
            rowHeight = 0;
            column = 0;
        }
        // Tall thumbnails are drawn smaller, so that a row is never taller than a square one.
        // The size is known without the pixels, which may be decoded later.
        const QSize size = ThumbnailCache::SizeOf(*t);
        int w = size.width(), h = size.height();
        if (h > CTexture::kThumbnailWidth) {
            w = std::max(1, int(int64_t(w) * CTexture::kThumbnailWidth / h));
            h = CTexture::kThumbnailWidth;
        }
        t->rect[0] = kMargin + column * m_cellWidth;
        t->rect[1] = top;
        t->rect[2] = t->rect[0] + w;
        t->rect[3] = top + h;
        rowHeight = std::max(rowHeight, h);
        ++column;
        m_shown.push_back(t.get());
    }
    return m_shown.empty() ? kCaptionHeight : top + rowHeight + kCaptionHeight;
}

void TextureCanvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A new width may hold another number of columns.
    if (std::max(1, (width() - kMargin) / kCellWidth) != m_columns) m_window.relayout();
}

void TextureCanvas::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const QRect exposed = event->rect();
    p.fillRect(exposed, kBackground);
    QFont font("Tahoma");
    font.setPixelSize(11);
    p.setFont(font);
    const QFontMetrics metrics(font);
    const CTexture* selection = m_document.textures().GetSelection();
    keepNearby();
    for (const CTexture* t : m_shown) {
        const QRect r(t->rect[0], t->rect[1], t->rect[2] - t->rect[0], t->rect[3] - t->rect[1]);
        // Caption above, frame around: only what the exposed area touches is drawn.
        if (!exposed.intersects(r.adjusted(-3, -kCaptionHeight, m_cellWidth, 3))) continue;
        if (t->thumbnail.IsNull()) {
            // Being decoded again: a plain tile until it comes.
            p.fillRect(r, kBackground.darker(115));
        } else {
            const QImage thumbnail = ToQImage(t->GetThumbnail());
            if (thumbnail.size() == r.size())
                p.drawImage(r.topLeft(), thumbnail);
            else
                p.drawImage(r, thumbnail.scaled(r.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        }
        const bool selected = t == selection;
        if (selected) {
            p.setPen(kSelectionFrame);
            p.setBrush(Qt::NoBrush);
            p.drawRect(r.adjusted(-2, -2, 1, 1));
            p.drawRect(r.adjusted(-3, -3, 2, 2));
        }
        p.setPen(selected ? Qt::white : Qt::black);
        // The name first: the size follows when there is room.
        const QString caption = m_window.caption(*t);
        const QRect line(r.left(), r.top() - kCaptionHeight + 2, m_cellWidth - 6, kCaptionHeight - 4);
        // With the keyboard focus here the selected caption is highlighted.
        if (selected && hasFocus()) {
            p.fillRect(line, palette().color(QPalette::Highlight));
            p.setPen(palette().color(QPalette::HighlightedText));
        }
        p.drawText(line, Qt::AlignLeft | Qt::AlignBottom,
                   metrics.elidedText(caption, Qt::ElideMiddle, line.width()));
    }
}

void TextureCanvas::keepNearby() {
    const QScrollArea* scroll = m_window.scrollArea();
    const int screen = scroll->viewport()->height();
    const QRect nearby(0, scroll->verticalScrollBar()->value() - screen, width(), 3 * screen);
    ThumbnailCache& cache = m_window.thumbnails();
    cache.beginPass();
    for (CTexture* t : m_shown) {
        const QRect r(t->rect[0], t->rect[1], t->rect[2] - t->rect[0], t->rect[3] - t->rect[1]);
        if (nearby.intersects(r) && !cache.touch(t)) m_window.requestThumbnail(*t);
    }
}

void TextureCanvas::choose(CTexture* texture) {
    if (!texture) return;
    m_document.SetSelectedTexture(texture);
    if (m_document.palette().GetSelected() >= 0) {
        if (Result r = m_document.AssignTextureToSelected(); !r)
            m_window.reportError(QString::fromStdString(r.message));
    }
    update();
}

void TextureCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    setFocus(Qt::MouseFocusReason);
    const QPoint pos = event->position().toPoint();
    // A click between thumbnails leaves the selection (and the palette) as they are.
    choose(m_document.textures().TextureAt(pos.x(), pos.y()));
}

void TextureCanvas::keyPressEvent(QKeyEvent* event) {
    if (m_shown.empty()) {
        QWidget::keyPressEvent(event);
        return;
    }
    const auto at = std::find(m_shown.begin(), m_shown.end(), m_document.textures().GetSelection());
    const int current = at == m_shown.end() ? -1 : int(at - m_shown.begin());
    const int last = int(m_shown.size()) - 1;
    int next = current;
    switch (event->key()) {
    case Qt::Key_Left:
        next = current - 1;
        break;
    case Qt::Key_Right:
        next = current + 1;
        break;
    case Qt::Key_Up:
        next = current - m_columns;
        break;
    case Qt::Key_Down:
        next = current < 0 ? 0 : current + m_columns;
        break;
    case Qt::Key_Home:
        next = 0;
        break;
    case Qt::Key_End:
        next = last;
        break;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        choose(current >= 0 ? m_shown[size_t(current)] : m_shown.front());
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    next = std::clamp(next, 0, last);
    if (next == current) return;
    // Moving only selects: the palette changes on Space or Enter, as on a click.
    CTexture* texture = m_shown[size_t(next)];
    m_document.SetSelectedTexture(texture);
    m_window.scrollArea()->ensureVisible(texture->rect[0], texture->rect[1] - kCaptionHeight / 2, 8,
                                         kCaptionHeight + 8);
    m_window.scrollArea()->ensureVisible(texture->rect[0], texture->rect[3], 8, 8);
    setAccessibleDescription(m_window.description(*texture));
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
    // The grid fills the width; the vertical bar stays, so the columns do not change as it comes and goes.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_canvas = new TextureCanvas(document, *this);
    m_scroll->setWidget(m_canvas);
    m_scroll->verticalScrollBar()->setSingleStep(40);
    column->addWidget(m_scroll, 1);

    m_loadRow = new QWidget(this);
    auto* loadLayout = new QHBoxLayout(m_loadRow);
    loadLayout->setContentsMargins(0, 0, 0, 0);
    m_loadBar = Named(new QProgressBar(m_loadRow), "Loading textures");
    auto* cancel = Named(new QPushButton("Cancel", m_loadRow), "Cancel loading textures");
    connect(cancel, &QPushButton::clicked, this, &TextureWindow::cancelLoading);
    loadLayout->addWidget(m_loadBar, 1);
    loadLayout->addWidget(cancel);
    m_loadRow->hide();
    column->addWidget(m_loadRow);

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
        // A game has a hundred folders and more: several are chosen at once (Ctrl, Shift, Ctrl+A).
        m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        for (const std::string& folder : folders)
            m_list->addItem(QString::fromStdString(folder));
        m_list->setCurrentRow(0);
        connect(m_list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
        column->addWidget(m_list, 1);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        buttons->button(QDialogButtonBox::Ok)->setAccessibleName("OK");
        buttons->button(QDialogButtonBox::Cancel)->setAccessibleName("Cancel");
        QPushButton* all = Button(this, "All folders", "All folders");
        buttons->addButton(all, QDialogButtonBox::ActionRole);
        connect(all, &QPushButton::clicked, this, [this] {
            m_list->selectAll();
            accept();
        });
        QPushButton* other = Button(this, "Other folder ...", "Other folder ...");
        buttons->addButton(other, QDialogButtonBox::ActionRole);
        connect(other, &QPushButton::clicked, this, [this] { done(kOtherFolder); });
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        column->addWidget(buttons);
        resize(320, 400);
    }
    // The selected folders in list order.
    QStringList chosen() const {
        QStringList folders;
        for (int i = 0; i < m_list->count(); ++i)
            if (m_list->item(i)->isSelected()) folders << m_list->item(i)->text();
        return folders;
    }

private:
    QListWidget* m_list = nullptr;
};

} // namespace

void TextureWindow::addFolder() {
    const std::vector<std::string> folders = m_document.GameTextureFolders();
    QStringList chosen;
    int answer = kOtherFolder;
    if (!folders.empty()) {
        TextureFolderDialog dialog(this, folders);
        answer = m_prompts.RunDialog(dialog);
        if (answer == QDialog::Accepted) chosen = dialog.chosen();
    }
    if (answer == kOtherFolder)
        chosen = m_prompts.ChooseFolders(this, "Select folder to load textures from",
                                         QString::fromStdString(m_document.workFolder() / "textures"));
    for (const QString& folder : chosen) {
        if (folder.isEmpty()) continue;
        // The game files were read for the dialog: each folder is listed from them as they are.
        Result r = loadFolder(folder.toStdString(), false);
        if (!r) m_prompts.Message(this, QString::fromStdString(r.message));
    }
}

void TextureWindow::reportError(const QString& text) {
    m_prompts.Message(this, text);
}

namespace {

// The game finds a texture by its name without extension and takes the first format it has, .tga before
// .jpg; other formats only when neither is there.
int GameFormatRank(const std::string& identity) {
    const size_t dot = identity.rfind('.');
    const std::string ext = dot == std::string::npos ? std::string() : identity.substr(dot + 1);
    if (ext == "tga") return 0;
    if (ext == "jpg" || ext == "jpeg") return 1;
    if (ext == "png") return 2;
    return 3;
}

// What the game calls a texture: its path without the extension.
std::string GameName(const std::string& identity) {
    const size_t dot = identity.rfind('.'), slash = identity.rfind('/');
    return dot == std::string::npos || (slash != std::string::npos && dot < slash) ? identity
                                                                                   : identity.substr(0, dot);
}

std::string UpperExtension(const std::string& identity) {
    const size_t dot = identity.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : identity.substr(dot + 1);
    for (char& c : ext)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return ext;
}

QString Joined(const std::set<std::string>& formats) {
    QStringList list;
    for (const std::string& f : formats)
        list << QString::fromStdString(f);
    return list.join(", ");
}

} // namespace

QString TextureWindow::caption(const CTexture& texture) const {
    QString text = QString::fromStdString(texture.GetShortName()) +
                   QString(" (%1x%2 %3")
                       .arg(texture.GetWidth())
                       .arg(texture.GetHeight())
                       .arg(QString::fromStdString(UpperExtension(texture.path)));
    if (const auto it = m_setAside.find(texture.path); it != m_setAside.end())
        text += QString(", not %1").arg(Joined(it->second));
    return text + ")";
}

QString TextureWindow::description(const CTexture& texture) const {
    const std::string file = texture.GetShortName() + "." + LowerExtension(texture.path);
    QString text = QString::fromStdString(file);
    if (const auto it = m_setAside.find(texture.path); it != m_setAside.end())
        text += QString(", the file the game loads before its %1").arg(Joined(it->second));
    return text;
}

std::string TextureWindow::LowerExtension(const std::string& identity) {
    const size_t dot = identity.rfind('.');
    return dot == std::string::npos ? std::string() : identity.substr(dot + 1);
}

Result TextureWindow::loadFolder(const std::filesystem::path& folder, bool reread) {
    std::vector<std::filesystem::path> listed;
    if (Result r = m_document.TextureFolderFiles(folder, listed, reread); !r) return r;
    // One entry per game name: of rock.tga and rock.jpg only the one the game loads is offered, and a
    // name already shown (or on its way) is not offered again in another format.
    std::map<std::string, size_t> best; // game name -> place in listed
    for (size_t i = 0; i < listed.size(); ++i) {
        const std::string id = TextureIdentity(listed[i].string());
        auto [at, added] = best.emplace(GameName(id), i);
        if (!added && GameFormatRank(id) < GameFormatRank(TextureIdentity(listed[at->second].string())))
            at->second = i;
    }
    std::set<std::string> shownNames = m_pendingNames;
    for (const auto& t : m_document.textures().Textures())
        shownNames.insert(GameName(t->path));
    std::vector<std::filesystem::path> files;
    for (size_t i = 0; i < listed.size(); ++i) {
        const std::string id = TextureIdentity(listed[i].string());
        const std::string name = GameName(id);
        if (best[name] != i) {
            // Set aside: the caption of the one offered says so.
            const std::string kept = TextureIdentity(listed[best[name]].string());
            m_setAside[kept].insert(UpperExtension(id));
            continue;
        }
        if (shownNames.count(name) && !m_document.textures().Find(id) && !m_pendingPaths.count(id)) continue;
        files.push_back(listed[i]);
    }
    // The workers keep the game files they read from, whatever the document opens meanwhile.
    std::shared_ptr<const Vfs> gameFiles = m_document.sharedGameFiles();
    const std::filesystem::path work = m_document.workFolder();
    if (pending() == 0) m_batchStart = m_nextSeq;
    for (const auto& file : files) {
        std::string path = TextureIdentity(file.string());
        // Already shown or already on its way.
        if (m_document.textures().Find(path) || !m_pendingPaths.insert(path).second) continue;
        m_pendingNames.insert(GameName(path));
        const uint64_t seq = m_nextSeq++;
        (void)QtConcurrent::run(&m_pool, [state = m_state, seq, file, gameFiles, work] {
            std::unique_ptr<CTexture> texture;
            if (!state->cancel) {
                texture = std::make_unique<CTexture>();
                std::string error;
                // Unreadable files are left out without a word, as a folder listing may hold anything.
                // The window keeps thumbnails; the full image is read when the palette uses the texture.
                if (!texture->LoadThumbnail(file.string(), gameFiles.get(), work, error)) texture.reset();
            }
            std::lock_guard lock(state->mutex);
            state->done[seq] = std::move(texture);
        });
    }
    if (pending() > 0) m_adoptTimer.start();
    showLoading();
    return Result::Ok();
}

void TextureWindow::adoptReady() {
    std::vector<std::unique_ptr<CTexture>> ready;
    {
        std::lock_guard lock(m_state->mutex);
        for (auto it = m_state->done.begin(); it != m_state->done.end() && it->first == m_nextAdopt;
             it = m_state->done.erase(it), ++m_nextAdopt)
            if (it->second) ready.push_back(std::move(it->second));
    }
    for (const auto& t : ready) {
        m_pendingPaths.erase(t->path);
        // Newly listed thumbnails are the first to go, unless the grid shows them.
        m_thumbnails.insert(t.get(), false);
    }
    if (!ready.empty()) {
        m_document.AdoptTextures(std::move(ready));
        m_canvas->keepNearby();
        trimThumbnails();
    }
    if (pending() == 0) {
        m_adoptTimer.stop();
        m_pendingPaths.clear();
        m_pendingNames.clear();
        emit loadingFinished();
    }
    showLoading();
}

void TextureWindow::showLoading() {
    const uint64_t total = m_nextSeq - m_batchStart;
    m_loadRow->setVisible(pending() > 0);
    // Folders of many thousand files are scaled to the bar's range.
    m_loadBar->setRange(0, 1000);
    m_loadBar->setValue(total ? static_cast<int>((m_nextAdopt - m_batchStart) * 1000 / total) : 0);
}

void TextureWindow::cancelLoading() {
    m_state->cancel = true;
    m_pool.clear();
    m_pool.waitForDone();
    m_adoptTimer.stop();
    m_state = std::make_shared<LoadState>();
    m_nextAdopt = m_nextSeq;
    m_pendingPaths.clear();
    m_pendingNames.clear();
    // Decoding again was queued on the same pool.
    m_redecoding.clear();
    showLoading();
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
    if (notice.changes & kChangeTextures) {
        std::set<const CTexture*> live;
        for (const auto& t : m_document.textures().Textures())
            live.insert(t.get());
        m_thumbnails.keepOnly(live);
    }
    if (notice.changes & (kChangeTextures | kChangePalette)) relayout();
}

void TextureWindow::trimThumbnails() {
    const CTexture* selected = m_document.selectedTexture();
    const CAlphamapMan& palette = m_document.palette();
    m_thumbnails.trim([&](const CTexture* t) { return t == selected || palette.UsesTexture(t); });
}

void TextureWindow::requestThumbnail(const CTexture& t) {
    if (!m_redecoding.insert(t.path).second) return;
    const std::string file = t.diskPath.empty() ? t.path : t.diskPath;
    std::shared_ptr<const Vfs> gameFiles = m_document.sharedGameFiles();
    const std::filesystem::path work = m_document.workFolder();
    (void)QtConcurrent::run(&m_pool, [this, state = m_state, path = t.path, file, gameFiles, work] {
        if (state->cancel) return;
        auto decoded = std::make_shared<CTexture>();
        std::string error;
        // A file gone meanwhile leaves a plain tile.
        if (!decoded->LoadThumbnail(file, gameFiles.get(), work, error)) decoded->thumbnail = Image();
        // Handed to the window's thread; dropped unheard if the window is gone by then.
        QMetaObject::invokeMethod(
            this, [this, path, decoded] { thumbnailDecoded(path, std::move(decoded->thumbnail)); },
            Qt::QueuedConnection);
    });
}

void TextureWindow::thumbnailDecoded(const std::string& path, Image thumbnail) {
    m_redecoding.erase(path);
    CTexture* t = m_document.textures().Find(path);
    if (!t || thumbnail.IsNull() || !t->thumbnail.IsNull()) return;
    t->thumbnail = std::move(thumbnail);
    m_thumbnails.insert(t, true);
    trimThumbnails();
    m_canvas->update();
}

} // namespace moraine
