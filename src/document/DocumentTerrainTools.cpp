// The document's terrain tools: erosion results, stamps, scattering and the 16-bit heightmap import.
#include "common/ImageGrey16.h"
#include "document/Document.h"
#include "mapio/MapBudget.h"
#include "models/Scatter.h"
#include "project/Heightmap16.h"
#include "terrain/Erosion.h"
#include "terrain/Stamp.h"

namespace moraine {

Result Document::ApplyErodedHeights(const HeightField& field) {
    if (field.vertsX != m_grid.vertsX() || field.vertsY != m_grid.vertsY() ||
        field.heights.size() != size_t(m_grid.vertexCount()))
        return Result::Fail("The terrain changed size while it was being eroded; nothing was changed.");
    // Erosion reaches anywhere: every row is kept, then trimmed to the rows it changed.
    Transaction edit(*this, kUndoHeights);
    edit.Commit();
    StoreHeightField(m_grid, field);
    HeightsChanged(-1, -1);
    LiftBase();
    Notify(kChangeHeights | kChangeColours | kChangePreview | kChangeState);
    return Result::Ok();
}

Result Document::ApplyStamp(const GreyImage16& image, const StampSettings& settings) {
    if (std::string error = CheckStamp(image, settings); !error.empty()) return Result::Fail(error);
    Transaction edit(*this, kUndoHeights);
    edit.Commit();
    const int previous = m_grid.SelectedHeightBuffer();
    m_grid.SelectHeightBuffer(0);
    int first = -1, last = -1;
    moraine::ApplyStamp(m_grid, image, settings, first, last);
    m_grid.CopyHeightBuffer(1, 0);
    m_grid.SelectHeightBuffer(previous);
    HeightsChanged(first, last);
    LiftBase(first, last);
    Notify(kChangeHeights | kChangeColours | kChangePreview | kChangeState, first, last);
    return Result::Ok();
}

Result Document::ScatterModels(const CMd3Model& model, const ScatterRules& rules) {
    std::vector<CVector3> existing;
    for (const auto& placed : m_models.placed)
        existing.push_back(placed->position);
    std::string error;
    const std::vector<ScatterPoint> points = Scatter(m_grid, rules, existing, error);
    if (!error.empty()) return Result::Fail(error);
    Result r;
    r.notes.push_back(std::to_string(points.size()) + (points.size() == 1 ? " model" : " models") +
                      " scattered");
    m_statusNote = r.notes.back();
    if (points.empty()) {
        Notify(kChangeState);
        return r;
    }
    Transaction edit(*this, kUndoModels);
    edit.Commit();
    for (const ScatterPoint& p : points)
        m_models.AddPlaced(model, p.position, CModelKeys{p.angle, p.scale, false});
    // Each placed model brings its own draw surfaces on top of the terrain's, before -meta merges any.
    long long surfaces = PlainTerrainBrushes(m_grid, false);
    for (const auto& placed : m_models.placed)
        if (placed->model)
            surfaces += static_cast<long long>(m_models.Require(*placed->model).surfaces.size());
    if (surfaces > kDrawSurfaceLimit)
        r.notes.push_back("With " + std::to_string(m_models.placed.size()) +
                          " placed models the map has about " + std::to_string(surfaces) +
                          " draw surfaces, past the " + std::to_string(kDrawSurfaceLimit) +
                          " q3map2 takes by default (-maxmapdrawsurfs).");
    Notify(kChangeModels | kChangeState);
    return r;
}

Result Document::ImportHeightmap16(const GreyImage16& image, const HeightMapping& mapping) {
    return ReplaceGridFromHeightmap([&](CUndoStack& undo, std::string& error) {
        return moraine::ImportHeightmap16(m_grid, undo, image, mapping, error);
    });
}

} // namespace moraine
