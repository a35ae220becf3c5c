// The main window's terrain tools: erosion in the background, stamps, scattering from the Models tab and
// the 16-bit heightmap import.
#include "app/CommandPanel.h"
#include "app/CommandTable.h"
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
    if (t.toolKind == ToolBase && t.baseInDisc) return t.baseRadius;
    if (t.toolKind >= ToolFirstModifier) return d.modifiers().GetRadius();
    if (t.toolKind == ToolStamp) return d.stampSettings().radius;
    if (t.toolKind == ToolErode) return d.erosionSettings().radius;
    return 0;
}

} // namespace

// Each command names only the fields it uses; the rest keep their defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
void MainWindow::createTerrainToolCommands() {
    m_commands->add({.id = ID_ERODE,
                     .text = "&Erode...",
                     .prompt = "Hydraulic or thermal erosion of the terrain or within the tool",
                     .tip = "Erode",
                     .run = [this] { erodeTerrain(); }});
    m_commands->add({.id = ID_STAMP,
                     .text = "&Stamp...",
                     .prompt = "Choose a grey image to press into the terrain: it becomes the tool",
                     .tip = "Stamp",
                     .run = [this] { stampTerrain(); }});
    m_commands->add({.id = ID_IMPORT_HEIGHTMAP16,
                     .text = "Heightmap 16-bit (.png, .r16)",
                     .prompt = "Import a 16-bit heightmap or elevation grid",
                     .tip = "Import heightmap 16-bit",
                     .run = [this] { importHeightmap16(); }});
    connect(m_panel->modelsTab(), &ModelsTab::scatterRequested, this, [this] { scatterModels(); });
}

#pragma GCC diagnostic pop

void MainWindow::erodeTerrain() {
    const ToolState& tool = m_document.tool();
    const CTerrainGrid& grid = m_document.grid();
    ErosionDialog dialog(tool.toolX, tool.toolY, ToolRadius(m_document),
                         DefaultDroplets(grid.vertsX(), grid.vertsY()), this);
    const bool toolOn = tool.toolKind == ToolErode;
    if (toolOn) dialog.setSettings(m_document.erosionSettings());
    if (m_prompts.RunDialog(dialog) != QDialog::Accepted) return;
    const ErosionSettings settings = dialog.settings();
    if (std::string error = CheckErosionSettings(settings); !error.empty()) {
        report(Result::Fail(error));
        return;
    }
    if (settings.within) {
        // Within the tool's radius the erosion becomes the tool: previewed in the view, moved with the
        // tool, applied with Space or Apply, dropped with Esc. The Modifier tab keeps tools alive.
        if (m_panel->currentTab() != kTabModifier) m_panel->showTab(kTabModifier);
        const Result r =
            toolOn ? m_document.SetErosionSettings(settings) : m_document.SelectErosionTool(settings);
        report(r);
        if (r)
            statusBar()->showMessage("Erosion tool: Ctrl+drag moves it, Space or Apply erodes, Esc drops it",
                                     8000);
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

void MainWindow::applyTool() {
    if (!m_document.toolSlow()) {
        m_document.ApplyTool();
        return;
    }
    // A slow script runs on copies; the document takes the result as one step when it is done.
    std::unique_ptr<DocToolRun> run = m_document.BeginToolRun(false);
    if (!run) return;
    const Result r = runInBackground(
        "Applying the modifier",
        [&](const std::function<bool(int64_t, int64_t)>& progress) {
            run->Build(progress);
            return Result::Ok();
        },
        true);
    if (!r) {
        report(r);
        return;
    }
    if (!run->finished) {
        statusBar()->showMessage("Apply cancelled: the terrain is as it was", 5000);
        return;
    }
    report(m_document.ApplyToolRun(*run));
}

void MainWindow::stampTerrain() {
    const ToolState& tool = m_document.tool();
    StampDialog dialog(m_prompts, tool.toolX, tool.toolY, ToolRadius(m_document), this);
    if (m_prompts.RunDialog(dialog) != QDialog::Accepted) return;
    // The stamp becomes the tool: its box follows the tool gestures and Space or Apply presses it in.
    if (m_panel->currentTab() != kTabModifier) m_panel->showTab(kTabModifier);
    const Result r = m_document.SelectStampTool(dialog.image(), dialog.settings());
    report(r);
    if (r)
        statusBar()->showMessage("Stamp tool: Ctrl+drag moves it, Space or Apply stamps it, Esc drops it",
                                 8000);
}

void MainWindow::scatterModels() {
    const CMd3Model* model = m_document.chosenModel();
    if (model && !m_document.models().Require(*model).IsValid()) model = nullptr;
    QStringList classes;
    for (const CEntityClass& c : m_document.entityClasses().Classes())
        classes << QString::fromStdString(c.name);
    if (!model && classes.isEmpty()) {
        m_prompts.Message(this, "Choose a model in the list to scatter first.");
        return;
    }
    ScatterDialog dialog(model ? QString::fromStdString(model->DisplayName()) : QString(), classes, this);
    if (m_prompts.RunDialog(dialog) != QDialog::Accepted) return;
    ScatterRules rules;
    QString error;
    if (!dialog.rules(rules, error)) {
        m_prompts.Message(this, error);
        return;
    }
    const QString entityClass = dialog.entityClass();
    const Result r = entityClass.isEmpty() ? m_document.ScatterModels(*model, rules)
                                           : m_document.ScatterEntities(entityClass.toStdString(), rules);
    // The count goes to the status bar; the list opens only for what else the scatter has to say.
    if (!r || r.notes.size() > 1) report(r, "Scatter");
    if (!r) return;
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
