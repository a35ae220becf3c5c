// The commands of the main window that open a dialog first.
#include "app/MainWindow.h"

#include "app/AboutDialog.h"
#include "app/CommandPanel.h"
#include "app/Editor.h"
#include "app/ExportDialogs.h"
#include "app/FlipMirrorDialog.h"
#include "app/ImportDialogs.h"
#include "app/PreferencesDialog.h"
#include "app/Prompts.h"
#include "common/Settings.h"
#include "document/Document.h"
#include "project/Heightmap16.h"

#include <QFileInfo>
#include <QStatusBar>

namespace moraine {

namespace fs = std::filesystem;

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

const char* kImageFilter = "PCX image (*.pcx);;PNG image (*.png);;BMP image (*.bmp)";
const char* kMapFilter = "Radiant map files (*.map)";

} // namespace

void MainWindow::exportMap() {
    Result check = m_document.CheckExportable();
    report(check);
    if (!check) return;
    ExportOptionsDialog dialog(m_document, m_prompts, this);
    if (m_prompts.RunDialog(dialog) != QDialog::Accepted) return;
    DocExportRequest request;
    request.options = dialog.options();
    request.metashaderText = dialog.metashaderText();
    if (request.options.saveMap) {
        // The map is named after the project (a new project proposes none).
        const fs::path maps = fs::path(m_document.settings().GameBasePath) / "maps";
        const std::string name = m_document.title();
        const QString folder = Q((name.empty() ? maps : maps / (name + ".map")).string());
        // Inserting needs an existing map; a new one may replace an old file.
        const QString path = request.options.insertIntoMap
                                 ? m_prompts.OpenFile(this, "Export - Map", folder, kMapFilter)
                                 : m_prompts.SaveFile(this, "Export - Map", folder, kMapFilter, "map");
        if (path.isEmpty()) {
            // No map: the metashader and the alphamap are still written.
            request.options.saveMap = 0;
            if (!request.options.saveMetashader && !request.options.saveAlphamap) return;
        } else {
            request.mapPath = path.toStdString();
        }
    }
    // The export writes from a snapshot taken here: the document goes on unchanged meanwhile.
    std::unique_ptr<DocExport> snapshot = m_document.BeginExport(request);
    DocExportResult out = Result::Cancelled();
    runInBackground(
        "Saving ...",
        [&](const auto& progress) {
            out = snapshot->Run(progress);
            return out.outcome();
        },
        true);
    report(out, "The export");
    if (out.cancelled) {
        statusBar()->showMessage(Q(out.message), 8000);
        return;
    }
    if (!out) return;
    // Compile and Run start from the map just written.
    if (!request.mapPath.empty()) m_lastMapPath = Q(request.mapPath.string());
    statusBar()->showMessage(
        QString("Exported %1 file(s), %2 brushes").arg(out->written.size()).arg(out->brushCount), 8000);
}

void MainWindow::exportHeightmap() {
    const CSettings& s = m_document.settings();
    const fs::path folder = s.BmpExportBasePath.empty() ? s.ExeFolder : fs::path(s.BmpExportBasePath);
    const QString path =
        m_prompts.SaveFile(this, "Export - Bitmap", Q((folder / m_document.title()).string()),
                           "BMP image (*.bmp);;16-bit PNG (*.png);;16-bit RAW (*.r16 *.raw)", "bmp");
    if (path.isEmpty()) return;
    // PNG and RAW carry the height range at 16 bits; the range is told, as RAW files cannot hold it.
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == "png" || ext == "r16" || ext == "raw") {
        HeightRange range;
        std::string error;
        if (!ExportHeightmap16(m_document.grid(), path.toStdString(), range, error)) {
            report(Result::Fail(error, path.toStdString()));
            return;
        }
        statusBar()->showMessage(QString("Heightmap written at 16 bits: heights %1 .. %2")
                                     .arg(double(range.low))
                                     .arg(double(range.high)),
                                 10000);
        return;
    }
    report(m_document.ExportHeightmap(path.toStdString()));
}

void MainWindow::exportAlphamap() {
    const fs::path folder = m_document.settings().GameBasePath;
    const QString path = m_prompts.SaveFile(this, "Export - Alphamap",
                                            Q((folder / m_document.title()).string()), kImageFilter, {});
    if (path.isEmpty()) return;
    report(m_document.ExportAlphamap(path.toStdString()));
}

void MainWindow::importMap() {
    const QString path =
        m_prompts.OpenFile(this, "Choose a map file...",
                           Q((fs::path(m_document.settings().GameBasePath) / "maps").string()), kMapFilter);
    if (path.isEmpty()) return;
    // A large map takes seconds to read: both readings run on another thread with a Cancel button.
    CMapInfo info;
    bool cancelled = false;
    Result r = runInBackground(
        "Reading the map ...",
        [&](const auto& progress) {
            return m_document.ReadMapInfo(path.toStdString(), info, progress, &cancelled);
        },
        true);
    if (cancelled) return;
    if (!r) {
        report(r);
        return;
    }
    ImportOptionsDialog dialog(info, this);
    if (m_prompts.RunDialog(dialog) != QDialog::Accepted) return;
    CMapImportOptions options;
    options.selectedTerrain = dialog.selectedTerrain();
    options.importWorld = dialog.importWorld();
    options.workFolder = m_document.settings().GameBasePath;
    options.worldShadersIgnore = m_document.settings().WorldShadersIgnore;
    // The worker reads into copies; the document changes only when they are applied here.
    std::unique_ptr<DocMapImport> prepared = m_document.BeginMapImport(path.toStdString(), options);
    runInBackground(
        "Importing ...",
        [&](const auto& progress) {
            prepared->Build(progress);
            return prepared->built;
        },
        true);
    Result applied = m_document.ApplyMapImport(*prepared);
    report(applied, "The import");
    if (applied.cancelled) return;
    m_panel->showTab(m_panel->currentTab());
}

void MainWindow::importHeightmap() {
    HeightmapSetupDialog dialog(m_document, m_prompts, this);
    if (m_prompts.RunDialog(dialog) != QDialog::Accepted) return;
    report(m_document.ImportHeightmap(dialog.image(), dialog.terrainHeight()));
    m_panel->showTab(m_panel->currentTab());
}

void MainWindow::importAlphamap() {
    // TGA too: the export writes one for an alphamap too large for PCX.
    const QString path =
        m_prompts.OpenFile(this, "Import - Alphamap", Q(m_document.settings().GameBasePath + "/"),
                           "Alphamap images (*.pcx *.tga *.png *.bmp);;PCX image (*.pcx);;TGA "
                           "image (*.tga);;PNG image (*.png);;BMP image (*.bmp)");
    if (path.isEmpty()) return;
    // The image brings its own palette: the colours and texture assignments in use go.
    if (m_document.palette().GetCount() > 0 &&
        m_prompts.Ask(this,
                      "The alphamap brings its own palette: the current palette colours and their textures "
                      "will be replaced.\r\n\r\nImport it anyway ?",
                      false) != Prompts::Answer::Yes)
        return;
    report(m_document.ImportAlphamap(path.toStdString()));
}

void MainWindow::flipMirror() {
    FlipMirrorDialog dialog(this);
    if (m_prompts.RunDialog(dialog) != QDialog::Accepted) return;
    report(m_document.EntireFlipMirror(dialog.choice(), dialog.doubleGrid()));
    m_panel->showTab(m_panel->currentTab());
}

void MainWindow::preferences() {
    const std::string oldWorkFolder = m_document.settings().GameBasePath;
    const int oldUndo = m_document.settings().Undo;
    const std::string oldBase = m_document.settings().BaseGameFolder;
    // The dialog edits a copy; the document takes it once accepted.
    CSettings edited = m_document.settings();
    if (!RunPreferences(edited, m_prompts, this, false)) return;
    m_document.AdoptSettings(edited);
    // A new depth empties the history; an unchanged one keeps it.
    if (m_document.settings().Undo != oldUndo) m_document.ApplyUndoDepth();
    // Stored model names are relative to the work folder: a new folder reloads the model library, built
    // on another thread and swapped in here.
    std::unique_ptr<DocModelLibrary> library;
    if (m_document.settings().GameBasePath != oldWorkFolder ||
        m_document.settings().BaseGameFolder != oldBase) {
        library = m_document.BeginModelLibrary();
        runInBackground(
            "Loading models ...",
            [&](const auto& progress) {
                library->Build(progress);
                return library->built;
            },
            true);
    }
    report(m_document.SettingsChanged(oldWorkFolder, library.get()), "Loading models");
    updateTitle();
    if (m_document.settings().GameBasePath != oldWorkFolder)
        m_prompts.Message(this, "Since you've changed the work mod folder, you'd better to restart Moraine.",
                          Prompts::Icon::Information);
}

void MainWindow::about() {
    AboutDialog dialog(this);
    m_prompts.RunDialog(dialog);
}

bool RunPreferences(CSettings& settings, Prompts& prompts, QWidget* parent, bool firstRun,
                    QString* demoProject) {
    PreferencesDialog dialog(settings, prompts, firstRun, parent);
    if (prompts.RunDialog(dialog) != QDialog::Accepted) return false;
    dialog.apply(settings);
    std::string error;
    if (!settings.Save(settings.SettingsPath(), error))
        prompts.Message(parent, Q(error), Prompts::Icon::Error);
    // The demo counts only when its folder is still the one chosen.
    if (demoProject && !dialog.demoProject().isEmpty() &&
        fs::path(dialog.demoProject().toStdString()).parent_path().parent_path() ==
            fs::path(settings.GameBasePath))
        *demoProject = dialog.demoProject();
    return true;
}

} // namespace moraine
