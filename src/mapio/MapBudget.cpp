/*
 * Estimates what a terrain export will ask of the map compiler and the game, and compares it with
 * their limits. EstimateMapBudget fills one CMapBudget from the export's input and options;
 * BudgetLines, BudgetExcesses and BudgetJson only read that record. ReshapeBudgetQuestion needs no
 * record and works from the grid and the planned cell counts. The figures take a terrain brush to
 * have five sides and a sky box to be six slabs of six sides, so they hold only while the written
 * brushes have that form.
 */
#include "mapio/MapBudget.h"

#include "common/TextBuffer.h"
#include "mapio/TerrainExport.h"
#include "terrain/TerrainGrid.h"

#include <cstdio>

namespace moraine {

namespace {

// Just these two names, in any case, count as undrawn; every other shader is counted as drawn,
// whatever its script says.
bool IsNoDrawShader(const std::string& shader) {
    const std::string lower = LowerAscii(shader);
    return lower == "common/caulk" || lower == "common/nodraw";
}

// "%g" keeps six significant digits and drops trailing zeros: 4.0 becomes "4" and 0.25 stays
// "0.25".
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

} // namespace

std::string ThousandsText(long long value) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    // Going from right to left, a new comma does not shift the places still to come: 1234567
    // becomes "1234,567", then "1,234,567". The sign is added last, as otherwise -123 would become
    // "-,123".
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(size_t(at), ",");
    return value < 0 ? "-" + digits : digits;
}

// One brush per triangle. Excluded triangles count only when exportAllTriangles is set.
long long PlainTerrainBrushes(const CTerrainGrid& grid, bool exportAllTriangles) {
    if (exportAllTriangles) return grid.triangleCount();
    long long count = 0;
    for (int t = 0; t < grid.triangleCount(); ++t)
        count += grid.IsExcluded(t) ? 0 : 1;
    return count;
}

// input.grid must point to a grid; it is used without a check.
CMapBudget EstimateMapBudget(const CMapExportInput& input, const CExportOptions& options) {
    const CTerrainGrid& grid = *input.grid;
    CMapBudget b;
    b.optimised = options.optimise != 0;
    b.tolerance = options.optimiseTolerance;
    if (b.optimised) {
        // How far the ground merges depends on its shape, so no formula gives the count: the
        // merged triangles themselves are counted, and the same result then yields the height
        // error.
        const auto merged = MergedTerrainOf(input, options);
        b.terrainBrushes = static_cast<long long>(merged->size());
        b.heightError = MergedHeightError(grid, *merged);
    } else {
        b.terrainBrushes = PlainTerrainBrushes(grid, options.exportAllTriangles != 0);
    }
    // Inserting into an existing map adds neither a sky box nor a player start, so both count only
    // for a map with its own worldspawn.
    const bool worldspawn = !options.insertIntoMap;
    b.skyBrushes = worldspawn && options.skybox ? 6 : 0;
    b.brushes = b.terrainBrushes + b.skyBrushes;
    // A terrain brush is a prism with a top, a bottom and three sides. 20,000 of them with a sky
    // box make 20,006 brushes and 100,000 + 36 = 100,036 sides.
    b.brushSides = b.terrainBrushes * 5 + b.skyBrushes * 6;
    const bool sidesDrawn = !IsNoDrawShader(options.sideShader);
    // options.skyShader may be empty, and its default depends on isQuake3, so the name comes from
    // SkyShaderOf.
    const bool skyDrawn = b.skyBrushes > 0 && !IsNoDrawShader(SkyShaderOf(options, input.isQuake3));
    // Outside faces of the sky box are cut away; one inner face per slab is left to draw.
    b.drawSurfaces = b.terrainBrushes * (sidesDrawn ? 5 : 1) + (skyDrawn ? b.skyBrushes : 0);
    // A top is a triangle; a side or a sky face is a quad (two triangles).
    const bool quads = sidesDrawn || skyDrawn;
    // Taken before the model surfaces are added below, so these two figures describe brush faces
    // only. A map with models but no drawn brushes keeps 0 here.
    b.surfaceVertices = b.drawSurfaces == 0 ? 0 : quads ? 4 : 3;
    b.surfaceIndices = b.drawSurfaces == 0 ? 0 : quads ? 6 : 3;
    b.alphamapWidth = grid.vertsX();
    b.alphamapHeight = grid.vertsY();
    b.alphamapTga = NeedsTgaAlphamap(grid);
    b.models = options.includeModels ? static_cast<int>(input.models.size()) : 0;
    if (options.includeModels)
        for (const CMapModelEntity& model : input.models)
            b.modelSurfaces += model.surfaces;
    b.drawSurfaces += b.modelSurfaces;
    // Models are counted in b.models, not here.
    b.entities = static_cast<long long>(input.entities.size()) + (worldspawn && options.playerStart ? 1 : 0);
    return b;
}

std::vector<std::string> BudgetLines(const CMapBudget& b) {
    std::vector<std::string> lines;
    std::string terrain = "Terrain brushes: " + ThousandsText(b.terrainBrushes);
    if (b.optimised)
        terrain += " (Optimise, tolerance " + Number(b.tolerance) + " units; largest height error " +
                   Number(b.heightError) + ")";
    lines.push_back(terrain);
    lines.push_back("Brushes: " + ThousandsText(b.brushes) + " (limit " + ThousandsText(kClassicBrushLimit) +
                    "; " + ThousandsText(kLaterBrushLimit) + " in later compilers)");
    lines.push_back("Brush sides: " + ThousandsText(b.brushSides) + " (limit " +
                    ThousandsText(kBrushSideLimit) + ")");
    lines.push_back("Draw surfaces before -meta: " + ThousandsText(b.drawSurfaces) + " (limit " +
                    ThousandsText(kDrawSurfaceLimit) + " unless -maxmapdrawsurfs)");
    lines.push_back("Largest surface: " + std::to_string(b.surfaceVertices) + " vertices, " +
                    std::to_string(b.surfaceIndices) + " indices (limit " +
                    ThousandsText(kSurfaceVertexLimit) + " and " + ThousandsText(kSurfaceIndexLimit) + ")");
    lines.push_back(
        "Alphamap: " + std::to_string(b.alphamapWidth) + " x " + std::to_string(b.alphamapHeight) +
        (b.alphamapTga ? ", written as TGA (PCX below " : ", PCX (below ") +
        std::to_string(kMaxPcxAlphamapWidth) + " x " + std::to_string(kMaxPcxAlphamapHeight) + ")");
    if (b.models > 0)
        lines.push_back("Models: " + std::to_string(b.models) + " (" + ThousandsText(b.modelSurfaces) +
                        " of the draw surfaces)");
    lines.push_back("Game entities: " + ThousandsText(b.entities) + " (limit " +
                    ThousandsText(kGameEntityLimit) + ")");
    return lines;
}

// An empty result means that the budget fits. A count equal to its limit still passes, since every
// comparison is strict.
std::vector<std::string> BudgetExcesses(const CMapBudget& b) {
    std::vector<std::string> out;
    // The higher limit is tested first, so too many brushes give one message and not two.
    if (b.brushes > kLaterBrushLimit)
        out.push_back(ThousandsText(b.brushes) + " brushes: more than the " +
                      ThousandsText(kLaterBrushLimit) + " of later compilers and the " +
                      ThousandsText(kClassicBrushLimit) + " of classic ones");
    else if (b.brushes > kClassicBrushLimit)
        out.push_back(ThousandsText(b.brushes) + " brushes: more than the " +
                      ThousandsText(kClassicBrushLimit) + " of classic compilers");
    if (b.brushSides > kBrushSideLimit)
        out.push_back(ThousandsText(b.brushSides) + " brush sides: more than " +
                      ThousandsText(kBrushSideLimit));
    if (b.drawSurfaces > kDrawSurfaceLimit)
        out.push_back(ThousandsText(b.drawSurfaces) + " draw surfaces: more than the " +
                      ThousandsText(kDrawSurfaceLimit) + " q3map2 compiles by default");
    if (b.entities > kGameEntityLimit)
        out.push_back(ThousandsText(b.entities) + " game entities: more than the " +
                      ThousandsText(kGameEntityLimit) + " Quake III spawns");
    if (b.surfaceVertices > kSurfaceVertexLimit || b.surfaceIndices > kSurfaceIndexLimit)
        out.push_back("a surface beyond " + ThousandsText(kSurfaceVertexLimit) + " vertices or " +
                      ThousandsText(kSurfaceIndexLimit) + " indices");
    return out;
}

std::string BudgetJson(const CMapBudget& b) {
    // Each line ends with a comma, so the last member of the object has to be written without this
    // helper.
    auto number = [](const char* key, long long value) {
        return "  \"" + std::string(key) + "\": " + std::to_string(value) + ",\n";
    };
    std::string json = "{\n";
    json += number("brushes", b.brushes);
    json += number("terrainBrushes", b.terrainBrushes);
    json += number("skyBrushes", b.skyBrushes);
    json += number("brushSides", b.brushSides);
    json += number("drawSurfaces", b.drawSurfaces);
    json += number("surfaceVertices", b.surfaceVertices);
    json += number("surfaceIndices", b.surfaceIndices);
    json += number("alphamapWidth", b.alphamapWidth);
    json += number("alphamapHeight", b.alphamapHeight);
    json += "  \"alphamapFormat\": \"" + std::string(b.alphamapTga ? "tga" : "pcx") + "\",\n";
    json += number("models", b.models);
    json += number("modelSurfaces", b.modelSurfaces);
    json += number("entities", b.entities);
    json += "  \"optimise\": " + std::string(b.optimised ? "true" : "false") + ",\n";
    json += "  \"tolerance\": " + Number(b.tolerance) + ",\n";
    json += "  \"heightError\": " + Number(b.heightError) + ",\n";
    json += "  \"limits\": {\"brushes\": " + std::to_string(kClassicBrushLimit) +
            ", \"brushesLater\": " + std::to_string(kLaterBrushLimit) +
            ", \"brushSides\": " + std::to_string(kBrushSideLimit) +
            ", \"drawSurfaces\": " + std::to_string(kDrawSurfaceLimit) +
            ", \"entities\": " + std::to_string(kGameEntityLimit) +
            ", \"surfaceVertices\": " + std::to_string(kSurfaceVertexLimit) +
            ", \"surfaceIndices\": " + std::to_string(kSurfaceIndexLimit) +
            ", \"pcxWidth\": " + std::to_string(kMaxPcxAlphamapWidth) +
            ", \"pcxHeight\": " + std::to_string(kMaxPcxAlphamapHeight) + "},\n";
    // Already false above the classic brush limit, even where later compilers would take the map.
    json += "  \"withinLimits\": " + std::string(BudgetExcesses(b).empty() ? "true" : "false") + "\n}\n";
    return json;
}

// Returns the question to ask before the grid is reshaped, or an empty string when there is
// nothing to ask.
std::string ReshapeBudgetQuestion(const CTerrainGrid& grid, int cellsX, int cellsY) {
    const long long now = PlainTerrainBrushes(grid, false);
    // Each cell gives two triangles: 100 x 100 cells make 20,000 brushes. The new grid is counted
    // in full, while the present count leaves out excluded triangles. 2LL keeps the product in 64
    // bits, where int could overflow on a large grid.
    const long long next = 2LL * cellsX * cellsY;
    // Sides are caulk by default: one draw surface and five sides per brush.
    const struct {
        // per is how much one brush adds to the limited quantity: 20,000 brushes count as 100,000
        // against the brush side limit.
        long long limit, per;
        const char* what;
    } limits[] = {{kClassicBrushLimit, 1, "brushes of classic compilers"},
                  {kLaterBrushLimit, 1, "brushes of later compilers"},
                  {kBrushSideLimit, 5, "brush sides"},
                  {kDrawSurfaceLimit, 1, "draw surfaces q3map2 compiles by default"}};
    std::string crossed;
    // Only a limit that the reshape newly passes is named. With a limit of 8,000, going from 7,000
    // to 9,000 brushes asks, but going from 9,000 to 10,000 does not.
    for (const auto& l : limits)
        if (now * l.per <= l.limit && next * l.per > l.limit)
            crossed +=
                std::string(crossed.empty() ? "" : ", ") + "the " + ThousandsText(l.limit) + " " + l.what;
    if (crossed.empty()) return {};
    return "The terrain would export as " + ThousandsText(next) + " brushes (" + ThousandsText(next * 5) +
           " brush sides), now " + ThousandsText(now) + ": more than " + crossed +
           ".\n\nOptimise in the export options merges flat ground.\n\nApply anyway?";
}

} // namespace moraine
