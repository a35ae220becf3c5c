// The document's terrain tools: erosion results, stamps, scattering and the 16-bit heightmap import.
#include "common/ImageGrey16.h"
#include "document/Document.h"
#include "mapio/MapBudget.h"
#include "models/Scatter.h"
#include "project/Heightmap16.h"
#include "terrain/Erosion.h"
#include "terrain/Stamp.h"

#include <algorithm>
#include <cmath>

namespace moraine {

void Document::SetBaseInDisc(bool on) {
    // Returning early keeps a repeated setting from refreshing the tool for nothing.
    if (m_tool.baseInDisc == on) return;
    m_tool.baseInDisc = on;
    ToolChanged();
}

void Document::FollowRestoredBase(unsigned parts, float originZ) {
    // The base can differ only if the restored step held the origin or the whole grid, so other
    // steps are left alone.
    if (!(parts & (kUndoOrigin | kUndoGrid))) return;
    // The difference between the height passed in and the grid's present base. With originZ at 0
    // and the grid now at -16, the lift is 16.
    const float lift = originZ - m_grid.GetOrigin().z;
    if (lift == 0 || !std::isfinite(lift)) return;
    FollowLift(lift);
    m_tool.previewDirty = true;
    Notify(kChangeTool);
}

Result Document::ApplyErodedHeights(const HeightField& field) {
    // The field comes from a copy of the terrain, which may have been resized since. Both
    // dimensions are compared because the count alone can agree: 65 by 33 and 33 by 65 both make
    // 2145 vertices.
    if (field.vertsX != m_grid.vertsX() || field.vertsY != m_grid.vertsY() ||
        field.heights.size() != size_t(m_grid.vertexCount()))
        return Result::Fail("The terrain changed size while it was being eroded; nothing was changed.");
    // Erosion reaches anywhere: every row is kept, then trimmed to the rows it changed.
    Transaction edit(*this, kUndoHeights);
    // The placed models stand on the new ground, in the same step.
    if (!m_models.placed.empty()) edit.Keep(kUndoModels);
    // The size check was the last thing that could refuse, so the step is committed before the
    // heights are overwritten.
    edit.Commit();
    StoreHeightField(m_grid, field);
    HeightsChanged(-1, -1);
    LiftBase();
    // Models are settled last, once the heights and the base have their final values.
    if (!m_models.placed.empty()) SettleModels();
    Notify(kChangeHeights | kChangeColours | kChangePreview | kChangeState);
    return Result::Ok();
}

Result Document::ApplyStamp(const GreyImage16& image, const StampSettings& settings) {
    if (std::string error = CheckStamp(image, settings); !error.empty()) return Result::Fail(error);
    Transaction edit(*this, kUndoHeights);
    if (!m_models.placed.empty()) edit.Keep(kUndoModels);
    edit.Commit();
    const int previous = m_grid.SelectedHeightBuffer();
    // The stamp is given no buffer to write to, so buffer 0 is selected while it runs. The earlier
    // choice is put back straight after, or later work would go to the wrong buffer.
    m_grid.SelectHeightBuffer(0);
    int first = -1, last = -1;
    moraine::ApplyStamp(m_grid, image, settings, first, last);
    m_grid.SelectHeightBuffer(previous);
    // The stamp has filled in the rows it reached, and these bound the height update, the base
    // check and the notification.
    HeightsChanged(first, last);
    LiftBase(first, last);
    if (!m_models.placed.empty()) SettleModels();
    Notify(kChangeHeights | kChangeColours | kChangePreview | kChangeState, first, last);
    return Result::Ok();
}

Result Document::SelectStampTool(GreyImage16 image, const StampSettings& settings) {
    if (std::string error = CheckStamp(image, settings); !error.empty()) return Result::Fail(error);
    // The tool left behind is remembered as a change of tool remembers it.
    moraine::ClearTool(m_tool, m_modifiers);
    // CheckStamp has to run before this line, since the image is moved from here. Holding it as a
    // shared constant means code that keeps a pointer to it is unaffected when another stamp is
    // chosen.
    m_stampImage = std::make_shared<const GreyImage16>(std::move(image));
    m_stamp = settings;
    m_tool.toolKind = ToolStamp;
    m_tool.toolMode = settings.mode;
    m_tool.toolX = settings.x;
    m_tool.toolY = settings.y;
    // Unlike erosion, a stamp is not marked slow. A preview still wanted from the tool before is
    // dropped.
    m_toolSlow = m_previewWanted = false;
    ToolChanged();
    return Result::Ok();
}

Result Document::SelectErosionTool(const ErosionSettings& settings) {
    ErosionSettings s = settings;
    // As a tool, erosion always works around a position, whatever the caller passed. It is set
    // before the check, so the settings tested are the ones stored.
    s.within = true;
    if (std::string error = CheckErosionSettings(s); !error.empty()) return Result::Fail(error);
    moraine::ClearTool(m_tool, m_modifiers);
    m_erosion = s;
    m_tool.toolKind = ToolErode;
    m_tool.toolX = s.x;
    m_tool.toolY = s.y;
    // Erosion takes too long to follow the pointer on this thread: previews and Apply run on copies.
    m_toolSlow = true;
    m_previewWanted = false;
    ToolChanged();
    return Result::Ok();
}

Result Document::SetErosionSettings(const ErosionSettings& settings) {
    if (m_tool.toolKind != ToolErode) return Result::Fail("The erosion is not the active tool.");
    ErosionSettings s = settings;
    s.within = true;
    // The position is taken from the tool, not from the caller, so changing a setting doesn't move
    // the area being eroded.
    s.x = m_tool.toolX;
    s.y = m_tool.toolY;
    if (std::string error = CheckErosionSettings(s); !error.empty()) return Result::Fail(error);
    m_erosion = s;
    ToolChanged();
    return Result::Ok();
}

// The stored settings date from when the stamp was selected, while position and mode live on in
// m_tool. The tool's values therefore replace the stored ones on every call.
StampSettings Document::stampSettings() const {
    StampSettings s = m_stamp;
    s.x = m_tool.toolX;
    s.y = m_tool.toolY;
    // The tool's mode is a plain integer, so it is brought into the stamp's range; a value above
    // StampReplace becomes StampReplace.
    s.mode = std::clamp(m_tool.toolMode, int(StampAdd), int(StampReplace));
    return s;
}

ErosionSettings Document::erosionSettings() const {
    ErosionSettings s = m_erosion;
    s.within = true;
    s.x = m_tool.toolX;
    s.y = m_tool.toolY;
    return s;
}

// Works on the grid it is given, not on m_grid, and makes no undo step or notification. Those are
// left to the caller.
void Document::ApplyActiveTool(CTerrainGrid& grid) {
    if (m_tool.toolKind == ToolStamp) {
        if (!m_stampImage) return;
        int first = -1, last = -1;
        moraine::ApplyStamp(grid, *m_stampImage, stampSettings(), first, last);
    } else if (m_tool.toolKind == ToolErode) {
        // On the interface thread only when asked to (moraine-cli, tests): the editor runs it on copies.
        HeightField field = CopyHeightField(grid);
        // If erosion fails or returns another number of heights, the grid is left as it was. The
        // size test also keeps the copy below within the buffer.
        if (!Erode(field, erosionSettings()) || field.heights.size() != size_t(grid.vertexCount())) return;
        std::copy(field.heights.begin(), field.heights.end(), grid.HeightBuffer(grid.SelectedHeightBuffer()));
    } else {
        moraine::ApplyTool(m_tool, m_modifiers, grid);
    }
}

Result Document::ScatterModels(const CMd3Model& model, const ScatterRules& rules) {
    std::vector<CVector3> existing;
    for (const auto& placed : m_models.placed)
        existing.push_back(placed->position);
    std::string error;
    // Scatter only works out points and reads the terrain. The transaction can therefore wait
    // until there is something to place.
    const std::vector<ScatterPoint> points = Scatter(m_grid, rules, existing, error);
    if (!error.empty()) return Result::Fail(error);
    Result r;
    r.notes.push_back(std::to_string(points.size()) + (points.size() == 1 ? " model" : " models") +
                      " scattered");
    m_statusNote = r.notes.back();
    // Finding no room for a model is a success with a note; only the status is notified and no
    // undo step is made.
    if (points.empty()) {
        Notify(kChangeState);
        return r;
    }
    Transaction edit(*this, kUndoModels);
    edit.Commit();
    for (const ScatterPoint& p : points)
        m_models.AddPlaced(model, p.position, CModelKeys{p.angle, p.scale, false});
    // Comes after the models are added, because the budget is worked out from what the document
    // holds now.
    AddBudgetNotes(r);
    Notify(kChangeModels | kChangeState);
    return r;
}

Result Document::ScatterEntities(const std::string& classname, const ScatterRules& rules) {
    const CEntityClass* entityClass = m_entityClasses.Find(classname);
    if (!entityClass) return Result::Fail("Unknown entity class " + classname + ".");
    std::vector<CVector3> existing;
    for (const auto& placed : m_models.placed)
        existing.push_back(placed->position);
    // Entities keep clear of other entities as well as models, so both sets of positions are
    // handed to Scatter.
    for (const CPointEntity& entity : m_entities)
        existing.push_back(entity.position);
    std::string error;
    std::vector<ScatterPoint> points = Scatter(m_grid, rules, existing, error);
    if (!error.empty()) return Result::Fail(error);
    Result r;
    // The min stops the unsigned subtraction from wrapping. If the limit were 100 and 103 entities
    // were held, the room is 100 - 100, which is 0.
    const size_t room = kMaxPointEntities - std::min(kMaxPointEntities, m_entities.size());
    const size_t found = points.size();
    // Points past the limit are cut, not refused. With 30 found and room for 12, 12 are placed and
    // the second note reports 18 left out.
    if (points.size() > room) points.resize(room);
    r.notes.push_back(std::to_string(points.size()) + " " + entityClass->name +
                      (points.size() == 1 ? " entity" : " entities") + " scattered");
    if (found > room)
        r.notes.push_back(std::to_string(found - room) + " more would pass the project's " +
                          std::to_string(kMaxPointEntities) + " entities: they were left out.");
    // The status shows only the count; the note on those left out reaches the caller through the
    // result.
    m_statusNote = r.notes.front();
    if (points.empty()) {
        Notify(kChangeState);
        return r;
    }
    Transaction edit(*this, kUndoEntities);
    edit.Commit();
    for (const ScatterPoint& p : points)
        m_entities.push_back(NewPointEntity(*entityClass, p.position.x, p.position.y, p.angle));
    AddBudgetNotes(r);
    Notify(kChangeEntities | kChangeState);
    return r;
}

void Document::AddBudgetNotes(Result& r) const {
    const CMapBudget budget = MapBudget(DefaultExportOptions(false));
    // Exceeding a limit only adds a note, as the scattering has already been done. A map exactly
    // at the limit gets none.
    if (budget.drawSurfaces > kDrawSurfaceLimit)
        r.notes.push_back("The map now makes about " + ThousandsText(budget.drawSurfaces) +
                          " draw surfaces (" + ThousandsText(budget.modelSurfaces) +
                          " of them models'), past the " + ThousandsText(kDrawSurfaceLimit) +
                          " q3map2 takes by default (-maxmapdrawsurfs).");
    if (budget.entities > kGameEntityLimit)
        r.notes.push_back("The map now holds " + ThousandsText(budget.entities) +
                          " entities the game spawns, past the " + ThousandsText(kGameEntityLimit) +
                          " Quake III has room for.");
}

Result Document::ImportHeightmap16(const GreyImage16& image, const HeightMapping& mapping) {
    // Takes the same route as the 8-bit import, so a failure returns the importer's text and a
    // success resets the tool and row state for the new grid.
    return ReplaceGridFromHeightmap([&](CUndoStack& undo, std::string& error) {
        return moraine::ImportHeightmap16(m_grid, undo, image, mapping, error);
    });
}

} // namespace moraine
