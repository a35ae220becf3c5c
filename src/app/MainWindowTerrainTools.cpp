// The main window's terrain tools: erosion in the background, stamps, scattering from the Models tab and
// the 16-bit heightmap import.
#include "app/CommandPanel.h"
#include "app/MainWindow.h"
#include "app/ModelsTab.h"
#include "app/Prompts.h"
#include "app/TerrainToolsDialogs.h"
#include "document/Document.h"

#include <QStatusBar>

namespace moraine {

namespace {

// The active tool's radius: what "within the tool" and the stamp's size start from (0 without a tool).
float ToolRadius(const Document& d) {
    const ToolState& t = d.tool();
    if (t.toolKind == ToolSmooth) return t.smoothRadius;
    if (t.toolKind >= ToolFirstModifier) return d.modifiers().GetRadius();
    return 0;
}

} // namespace

void MainWindow::createTerrainToolCommands() {
    addCommand(ID_ERODE, "&Erode...", "Hydraulic or thermal erosion of the terrain or within the tool",
               "Erode", [this] { erodeTerrain(); });
    addCommand(ID_STAMP, "&Stamp...", "Press a grey image into the terrain at the tool", "Stamp",
               [this] { stampTerrain(); });
    addCommand(ID_IMPORT_HEIGHTMAP16, "Heightmap 16-bit (.png, .r16)",
               "Import a 16-bit heightmap or elevation grid", "Import heightmap 16-bit",
               [this] { importHeightmap16(); });
    connect(m_panel->modelsTab(), &ModelsTab::scatterRequested, this, [this] { scatterModels(); });
}

void MainWindow::erodeTerrain() {
    const ToolState& tool = m_document.tool();
    ErosionDialog dialog(tool.toolX, tool.toolY, ToolRadius(m_document), this);
    if (m_prompts.RunDialog(dialog) != QDialog::Accepted) return;
    const ErosionSettings settings = dialog.settings();
    if (std::string error = CheckErosionSettings(settings); !error.empty()) {
        report(Result::Fail(error));
        return;
    }
    // The work runs on a copy: the document changes only when it is done, in one step.
    HeightField field = CopyHeightField(m_document.grid());
    bool finished = false;
    const Result run = runInBackground(
        "Eroding the terrain",
        [&](const std::function<bool(int64_t, int64_t)>& progress) {
            finished = Erode(field, settings, progress);
            return Result::Ok();
        },
        true);
    if (!run) {
        report(run);
        return;
    }
    if (!finished) {
        statusBar()->showMessage("Erosion cancelled: the terrain is as it was", 5000);
        return;
    }
    report(m_document.ApplyErodedHeights(field));
}

void MainWindow::stampTerrain() {
    const ToolState& tool = m_document.tool();
    StampDialog dialog(m_prompts, tool.toolX, tool.toolY, ToolRadius(m_document), this);
    if (m_prompts.RunDialog(dialog) != QDialog::Accepted) return;
    report(m_document.ApplyStamp(dialog.image(), dialog.settings()));
}

void MainWindow::scatterModels() {
    const CMd3Model* model = m_document.chosenModel();
    if (!model || !m_document.models().Require(*model).IsValid()) {
        m_prompts.Message(this, "Choose a model in the list to scatter first.");
        return;
    }
    ScatterDialog dialog(QString::fromStdString(model->DisplayName()), this);
    if (m_prompts.RunDialog(dialog) != QDialog::Accepted) return;
    ScatterRules rules;
    QString error;
    if (!dialog.rules(rules, error)) {
        m_prompts.Message(this, error);
        return;
    }
    const Result r = m_document.ScatterModels(*model, rules);
    if (!r) {
        report(r);
        return;
    }
    statusBar()->showMessage(QString::fromStdString(m_document.statusNote()), 8000);
    showBrushCount();
}

void MainWindow::importHeightmap16() {
    Heightmap16Dialog dialog(m_prompts, m_document.grid().GetMaxHeight(), this);
    if (m_prompts.RunDialog(dialog) != QDialog::Accepted) return;
    report(m_document.ImportHeightmap16(dialog.image(), dialog.mapping()));
    m_panel->showTab(m_panel->currentTab());
}

} // namespace moraine
