// The document's placed models and point entities.
#include "document/Document.h"

#include "alphamap/AlphamapImage.h"
#include "common/Image.h"
#include "common/TextBuffer.h"
#include "document/DocumentDetail.h"
#include "mapio/GameShaders.h"
#include "mapio/Metashader.h"
#include "mapio/TerrainExport.h"
#include "project/Heightmap.h"
#include "project/PaletteProject.h"
#include "project/ProjectFile.h"
#include "project/ProjectModels.h"
#include "terrain/GridExtent.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <new>
#include <system_error>

namespace moraine {

namespace fs = std::filesystem;

// --- Models --------------------------------------------------------------------------------------

void Document::ChooseModel(const CMd3Model* model) {
    // The chosen model is previewed and placed: its file is read now (once).
    m_chosenModel = model ? &m_models.Require(*model) : nullptr;
    Notify(kChangeModels);
}

// Returns null, with nothing changed, if no model is chosen. As in the edits below, Commit comes
// before the change itself: the checks that can refuse are over by then, and the step records the
// state to go back to.
CPlacedModel* Document::InsertModel(const CVector3& position) {
    if (!m_chosenModel) return nullptr;
    Transaction edit(*this, kUndoModels);
    edit.Commit();
    CPlacedModel* placed = m_models.AddPlaced(*m_chosenModel, position);
    Notify(kChangeModels | kChangeState);
    return placed;
}

// Null clears the selection. The pointer should be one from the placed list: MoveSelectedModel
// searches for it there and does nothing if it is missing.
void Document::SelectModel(CPlacedModel* model) {
    m_selectedModel = model;
    Notify(kChangeModels);
}

void Document::MoveSelectedModel(const CVector3& position) {
    if (!m_selectedModel) return;
    // Keep the selection across the step: the step copies the placed models.
    size_t index = 0;
    while (index < m_models.placed.size() && m_models.placed[index].get() != m_selectedModel)
        ++index;
    // A selection that is not in the list ends here, before an undo step is made for nothing.
    if (index == m_models.placed.size()) return;
    Transaction edit(*this, kUndoModels);
    edit.Commit();
    CPlacedModel& placed = *m_models.placed[index];
    // A model that keeps its height moves in x and y only: one at z 200 moved to 64, 64, 96 ends
    // at 64, 64, 200.
    const float keptZ = placed.position.z;
    placed.position = position;
    if (placed.keys.keepHeight) placed.position.z = keptZ;
    Notify(kChangeModels | kChangeState);
}

Result Document::SetSelectedModelKeys(const CModelKeys& keys) {
    if (!m_selectedModel) return Result::Fail("No placed model is selected.");
    // Refuses infinities and not-a-number as well as a scale of 0 or below, before the undo step.
    if (!std::isfinite(keys.angle) || !std::isfinite(keys.scale) || !(keys.scale > 0))
        return Result::Fail("The scale must be a number above 0 and the angle a number.");
    // Setting the keys the model already has makes no step and sends no notice.
    if (m_selectedModel->keys == keys) return Result::Ok();
    Transaction edit(*this, kUndoModels);
    edit.Commit();
    // The step copied the placed models; the selection still points at the live one.
    m_selectedModel->keys = keys;
    // Without keepHeight the model is set on the surface at once, at 0 if it stands off the
    // terrain. With it the position is left alone.
    if (!keys.keepHeight) {
        CVector3 at = m_selectedModel->position;
        at.z = detail::SurfaceHeight(m_grid, at);
        m_selectedModel->position = at;
    }
    Notify(kChangeModels | kChangeState);
    return Result::Ok();
}

void Document::DeleteSelectedModel() {
    if (!m_selectedModel) return;
    Transaction edit(*this, kUndoModels);
    edit.Commit();
    m_models.RemovePlaced(m_selectedModel);
    // RemovePlaced has taken the model out of the list, so the selection must not go on pointing
    // at it.
    m_selectedModel = nullptr;
    Notify(kChangeModels | kChangeState);
}

// Sets the models on buffer 0, the committed heights, and not on what a preview shows. The preview
// is then marked for rebuilding.
void Document::SettleModels() {
    // SnapToTerrain refreshes the cached corners of the triangle under each model it moves: the rest of
    // the grid need not be touched.
    m_grid.SelectHeightBuffer(0);
    m_models.SnapToTerrain(m_grid);
    m_tool.previewDirty = true;
    Notify(kChangeModels | kChangePreview);
}

// --- Point entities ------------------------------------------------------------------------------

Result Document::LoadEntityClasses() {
    const fs::path file = m_dataFolder / "entities" / "classes.txt";
    // Read into a table of its own, so the document takes over only one that loaded completely.
    CEntityClassTable table;
    std::string error;
    if (!table.Load(file, error)) {
        // A failed load leaves an empty table, not the previous one. The stored error lets
        // AddEntity say why a class is unknown.
        m_entityClasses = CEntityClassTable();
        m_entityClassError = error;
        Notify(kChangeEntities);
        return Result::Fail(error);
    }
    m_entityClasses = std::move(table);
    m_entityClassError.clear();
    Notify(kChangeEntities);
    return Result::Ok();
}

// An index out of range, negative ones included, clears the selection to -1.
void Document::SelectEntity(int index) {
    m_selectedEntity = index >= 0 && index < static_cast<int>(m_entities.size()) ? index : -1;
    Notify(kChangeEntities);
}

// The edit calls that take an index start with this. Indices count from 0: with 3 entities, 2 is
// the last valid one and 3 is refused.
Result Document::CheckEntityIndex(int index) const {
    if (index < 0 || index >= static_cast<int>(m_entities.size()))
        return Result::Fail("There is no entity " + std::to_string(index) + " (the project has " +
                            std::to_string(m_entities.size()) + ").");
    return Result::Ok();
}

Result Document::AddEntity(const std::string& classname, float x, float y, float angle) {
    const CEntityClass* entityClass = m_entityClasses.Find(classname);
    if (!entityClass) {
        // If the class table failed to load, that error is the real reason and is told instead of
        // pointing to the list of classes.
        if (!m_entityClassError.empty())
            return Result::Fail("Unknown entity class " + classname + ": " + m_entityClassError);
        return Result::Fail("Unknown entity class " + classname + " (the classes are listed in " +
                            (m_dataFolder / "entities" / "classes.txt").string() + ").");
    }
    return AddEntity(NewPointEntity(*entityClass, x, y, angle));
}

// The other AddEntity ends here too, so both ways of adding pass the same checks, all made before
// the undo step.
Result Document::AddEntity(const CPointEntity& entity) {
    if (std::string why = CheckPointEntity(entity); !why.empty())
        return Result::Fail("The entity " + entity.classname + " is refused: " + why + ".");
    if (!GridCovers(m_grid, entity.position.x, entity.position.y))
        return Result::Fail("The entity " + entity.classname + " is refused: it stands off the terrain (" +
                            GridExtentText(m_grid) + ").");
    if (m_entities.size() >= kMaxPointEntities)
        return Result::Fail("The project holds " + std::to_string(kMaxPointEntities) +
                            " entities, as many as it can.");
    Transaction edit(*this, kUndoEntities);
    edit.Commit();
    m_entities.push_back(entity);
    // The new entity is the last in the list and becomes the selected one.
    m_selectedEntity = static_cast<int>(m_entities.size()) - 1;
    Notify(kChangeEntities | kChangeState);
    return Result::Ok();
}

// The z given is the height above the ground, as EntityMapPosition adds the ground to it, and not
// a height in the map.
Result Document::MoveEntity(int index, const CVector3& position) {
    if (Result r = CheckEntityIndex(index); !r) return r;
    if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z))
        return Result::Fail("The position is not a number.");
    CPointEntity& entity = m_entities[static_cast<size_t>(index)];
    if (entity.position.x == position.x && entity.position.y == position.y && entity.position.z == position.z)
        return Result::Ok();
    Transaction edit(*this, kUndoEntities);
    edit.Commit();
    entity.position = position;
    Notify(kChangeEntities | kChangeState);
    return Result::Ok();
}

Result Document::SetEntityAngle(int index, float angle) {
    if (Result r = CheckEntityIndex(index); !r) return r;
    if (!std::isfinite(angle)) return Result::Fail("The angle is not a number.");
    // One turn is enough: the game reads the angle modulo 360.
    angle = std::fmod(angle, 360.0f);
    // The remainder keeps the sign of the angle: 450 has become 90, while -90 is still -90 and
    // turns into 270 here. Comparing after this means that setting 450 on an entity at 90 changes
    // nothing.
    if (angle < 0) angle += 360.0f;
    CPointEntity& entity = m_entities[static_cast<size_t>(index)];
    if (entity.angle == angle) return Result::Ok();
    Transaction edit(*this, kUndoEntities);
    edit.Commit();
    entity.angle = angle;
    Notify(kChangeEntities | kChangeState);
    return Result::Ok();
}

Result Document::SetEntityKey(int index, const std::string& key, const std::string& value) {
    if (Result r = CheckEntityIndex(index); !r) return r;
    // The change is tried on a copy, so a refused key or value leaves the entity as it was.
    CPointEntity changed = m_entities[static_cast<size_t>(index)];
    bool found = false;
    for (auto& [k, v] : changed.keys)
        if (k == key) {
            if (v == value) return Result::Ok();
            v = value;
            found = true;
        }
    // A key the entity does not have yet is added at the end.
    if (!found) changed.keys.emplace_back(key, value);
    if (std::string why = CheckPointEntity(changed); !why.empty())
        return Result::Fail("The key is refused: " + why + ".");
    Transaction edit(*this, kUndoEntities);
    edit.Commit();
    m_entities[static_cast<size_t>(index)] = std::move(changed);
    Notify(kChangeEntities | kChangeState);
    return Result::Ok();
}

Result Document::RemoveEntityKey(int index, const std::string& key) {
    if (Result r = CheckEntityIndex(index); !r) return r;
    CEntityKeys& keys = m_entities[static_cast<size_t>(index)].keys;
    auto it = std::find_if(keys.begin(), keys.end(), [&](const auto& kv) { return kv.first == key; });
    // A missing key is an error rather than a silent success, and it makes no undo step.
    if (it == keys.end()) return Result::Fail("The entity has no key \"" + key + "\".");
    Transaction edit(*this, kUndoEntities);
    edit.Commit();
    m_entities[static_cast<size_t>(index)].keys.erase(m_entities[static_cast<size_t>(index)].keys.begin() +
                                                      (it - keys.begin()));
    Notify(kChangeEntities | kChangeState);
    return Result::Ok();
}

Result Document::DeleteEntity(int index) {
    if (Result r = CheckEntityIndex(index); !r) return r;
    Transaction edit(*this, kUndoEntities);
    edit.Commit();
    m_entities.erase(m_entities.begin() + index);
    // The selection is an index and must follow its entity. With 4 selected, deleting 2 makes it
    // 3, deleting 4 clears it, and deleting 5 leaves it.
    if (m_selectedEntity == index)
        m_selectedEntity = -1;
    else if (m_selectedEntity > index)
        --m_selectedEntity;
    Notify(kChangeEntities | kChangeState);
    return Result::Ok();
}

// The stored z is relative to the ground, so an entity rises and falls with the terrain without
// being edited. For a class not in the table, Find's null makes StandingGround use its 32-unit
// box.
CVector3 Document::EntityMapPosition(const CPointEntity& entity) const {
    const CVector3& p = entity.position;
    return {p.x, p.y, detail::StandingGround(m_grid, m_entityClasses.Find(entity.classname), p.x, p.y) + p.z};
}

// Returns the index of the entity whose box the ray enters first, or -1. Distances are in
// multiples of the direction's length, which is enough to compare hits along one ray. On a tie the
// lower index wins.
int Document::PickEntity(const CVector3& origin, const CVector3& direction) const {
    int best = -1;
    float bestDistance = 0;
    for (size_t i = 0; i < m_entities.size(); ++i) {
        const CPointEntity& entity = m_entities[i];
        const CEntityClass* entityClass = m_entityClasses.Find(entity.classname);
        const CVector3 mins = entityClass ? entityClass->mins : CVector3(-16, -16, -16);
        const CVector3 maxs = entityClass ? entityClass->maxs : CVector3(16, 16, 16);
        const CVector3 at = EntityMapPosition(entity);
        // The slab test of the ray against the entity's box.
        float enter = -1e30f, leave = 1e30f;
        bool miss = false;
        const float o[3] = {origin.x, origin.y, origin.z}, d[3] = {direction.x, direction.y, direction.z};
        const float lo[3] = {at.x + mins.x, at.y + mins.y, at.z + mins.z};
        const float hi[3] = {at.x + maxs.x, at.y + maxs.y, at.z + maxs.z};
        for (int a = 0; a < 3 && !miss; ++a) {
            // A ray parallel to this pair of planes cannot be divided by its direction: it misses
            // unless it starts between them.
            if (std::fabs(d[a]) < 1e-12f) {
                miss = o[a] < lo[a] || o[a] > hi[a];
                continue;
            }
            // From 0 in direction 1, a box from 10 to 42 gives 10 and 42. In direction -1 it gives
            // -10 and -42, which the swap puts in order.
            float t1 = (lo[a] - o[a]) / d[a], t2 = (hi[a] - o[a]) / d[a];
            if (t1 > t2) std::swap(t1, t2);
            enter = std::max(enter, t1);
            leave = std::min(leave, t2);
            miss = enter > leave;
        }
        // A negative leave means that the whole box lies behind the origin.
        if (miss || leave < 0) continue;
        // An origin inside the box has a negative enter, which counts as distance 0.
        const float distance = std::max(enter, 0.0f);
        if (best < 0 || distance < bestDistance) {
            best = static_cast<int>(i);
            bestDistance = distance;
        }
    }
    return best;
}

// Makes copies with z turned into the map's height, the reverse of what ApplyMapImport does. The
// ground is passed along separately, so the exporter has both.
std::vector<CMapPointEntity> Document::ExportEntities() const {
    std::vector<CMapPointEntity> out;
    for (const CPointEntity& entity : m_entities) {
        CMapPointEntity e;
        e.entity = entity;
        e.ground = detail::StandingGround(m_grid, m_entityClasses.Find(entity.classname), entity.position.x,
                                          entity.position.y);
        e.entity.position.z = e.ground + entity.position.z;
        out.push_back(std::move(e));
    }
    return out;
}

} // namespace moraine
