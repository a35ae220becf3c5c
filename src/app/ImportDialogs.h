// The dialogs of the imports: the heightmap setup (an image with its preview and the height of white)
// and the options of a map import (which terrain, and whether the world comes too).
#pragma once

#include "common/Image.h"
#include "mapio/TerrainImport.h"

#include <QDialog>
#include <QImage>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTreeWidget;

namespace moraine {

class Document;
class Prompts;

// The framed box the chosen heightmap is drawn into, the longer side filling it.
class HeightmapPreview : public QWidget {
    Q_OBJECT
public:
    explicit HeightmapPreview(QWidget* parent = nullptr);
    void setImage(const QImage& image);
    const QImage& image() const { return m_image; }
    QSize sizeHint() const override { return {196, 196}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
};

class HeightmapSetupDialog : public QDialog {
    Q_OBJECT
public:
    HeightmapSetupDialog(Document& document, Prompts& prompts, QWidget* parent = nullptr);

    // Asks for an image and loads it; a file that cannot be read leaves the dialog as it was.
    void browse();
    // The same with a path already chosen.
    bool load(const QString& path);
    const Image* image() const { return m_loaded ? &m_image : nullptr; }
    float terrainHeight() const { return m_height; }

    void accept() override;

private:
    Document& m_document;
    Prompts& m_prompts;
    Image m_image;
    bool m_loaded = false;
    float m_height = 256.0f;
    HeightmapPreview* m_preview = nullptr;
    QLineEdit* m_heightEdit = nullptr;
    QPlainTextEdit* m_info = nullptr;
    QLabel* m_hint = nullptr;
};

class ImportOptionsDialog : public QDialog {
    Q_OBJECT
public:
    ImportOptionsDialog(const CMapInfo& info, QWidget* parent = nullptr);

    // The terrain number of the one selected row, or -1.
    int selectedTerrain() const;
    bool importWorld() const;

private:
    QTreeWidget* m_list = nullptr;
    QCheckBox* m_world = nullptr;
};

} // namespace moraine
