// The texture window below the command panel: a scrolled column of texture thumbnails with captions;
// a left click selects the texture for the palette. Folders load in the background: thumbnails
// appear as they are decoded while the window stays responsive.
#pragma once

#include "app/ThumbnailCache.h"
#include "common/Result.h"

#include <QThreadPool>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QLineEdit;
class QScrollArea;

class QProgressBar;

namespace moraine {

class CTexture;
class Image;

class Document;
class Prompts;
class TextureWindow;
struct DocNotice;

// The thumbnails themselves, as tall as their rows; the scroll area around it scrolls. From the
// keyboard the arrows move the selection over the thumbnails shown and Space or Enter does what a click
// does (the selected texture goes to the selected palette index).
class TextureCanvas : public QWidget {
    Q_OBJECT
public:
    TextureCanvas(Document& document, TextureWindow& window);
    // Lays out the thumbnails that pass the filter in rows that fill the width (a caption line above
    // each); the others get an empty rectangle. Returns the content height.
    int layOut();
    int columns() const { return m_columns; }
    // What a click on the texture does.
    void choose(CTexture* texture);
    // Thumbnails on screen and a screen above and below stay longest in the cache; those dropped are
    // decoded again.
    void keepNearby();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Document& m_document;
    TextureWindow& m_window;
    int m_columns = 1, m_cellWidth = 0;
    std::vector<CTexture*> m_shown; // in layout order
};

class TextureWindow : public QWidget {
    Q_OBJECT
public:
    TextureWindow(Document& document, Prompts& prompts, QWidget* parent = nullptr);
    ~TextureWindow() override;

    // Textures / Add folder ...: offers the texture folders the game files hold (loose and in archives,
    // the base game's too), several or all at once, or any folder on disk, and loads those chosen.
    void addFolder();
    // Textures / Clear.
    void clear();

    // Starts decoding every texture file of the folder in the background (a relative folder is
    // textures/<folder> of the game files); they join the window in the folder's order as they are
    // ready. Fails when the folder does not exist.
    Result loadFolder(const std::filesystem::path& folder, bool reread = true);
    // Files listed but not yet in the window.
    int pending() const { return int(m_nextSeq - m_nextAdopt); }
    // Stops the decoding still queued; what is decoded already is dropped.
    void cancelLoading();

    // Shows a failure of a texture command.
    void reportError(const QString& text);

    // The caption above a thumbnail: its name, size and format ("rocks/granite (256x256 TGA)"), and the
    // formats of the same name set aside because the game loads this one first (", not JPG").
    QString caption(const CTexture& texture) const;
    // The same for a screen reader: "rocks/granite.tga, the file the game loads before its JPG".
    QString description(const CTexture& texture) const;

    // Only textures whose name holds the filter (any case) are shown.
    void setFilter(const QString& text);
    bool passesFilter(const CTexture& texture) const;
    QLineEdit* filterBox() const { return m_filterBox; }
    TextureCanvas* canvas() const { return m_canvas; }
    QScrollArea* scrollArea() const { return m_scroll; }
    // The loading row: a bar of the files decoded of those listed, and its Cancel (cancelLoading);
    // shown while files are pending.
    QProgressBar* loadingBar() const { return m_loadBar; }
    QWidget* loadingRow() const { return m_loadRow; }

    // The thumbnails held, within their budget; those scrolled away are decoded again on demand.
    ThumbnailCache& thumbnails() { return m_thumbnails; }
    // Decodes t's thumbnail again in the background (once at a time per texture); it joins the cache
    // as wanted now and the grid repaints.
    void requestThumbnail(const CTexture& t);
    // Thumbnails being decoded again.
    int redecoding() const { return int(m_redecoding.size()); }
    // Drops thumbnails past the budget, never the palette's or the selected texture's.
    void trimThumbnails();

signals:
    void loadingFinished();

private:
    struct LoadState;
    void documentChanged(const DocNotice& notice);
    void adoptReady();
    void showLoading();

public:
    void relayout();

private:
    Document& m_document;
    Prompts& m_prompts;
    QLineEdit* m_filterBox = nullptr;
    QScrollArea* m_scroll = nullptr;
    TextureCanvas* m_canvas = nullptr;
    QWidget* m_loadRow = nullptr;
    QProgressBar* m_loadBar = nullptr;
    uint64_t m_batchStart = 0; // the first file of the loads running now
    QString m_filter;
    int m_listener = 0;

    QThreadPool m_pool;
    std::shared_ptr<LoadState> m_state;
    QTimer m_adoptTimer;
    uint64_t m_nextSeq = 0, m_nextAdopt = 0;
    std::set<std::string> m_pendingPaths;
    std::set<std::string> m_pendingNames; // their game names (paths without extension)
    // Texture identity -> formats of its game name that a folder held and the window left out.
    std::map<std::string, std::set<std::string>> m_setAside;
    ThumbnailCache m_thumbnails;
    std::set<std::string> m_redecoding; // paths of thumbnails being decoded again
    void thumbnailDecoded(const std::string& path, Image thumbnail);
    static std::string LowerExtension(const std::string& identity);
};

} // namespace moraine
