// The map budget: what the export will write and what q3map2 makes of it (brushes, brush sides, draw
// surfaces before -meta, the alphamap's size), set against the limits of the compilers and the engine,
// so that a mapper sees the cost of a terrain before the compiler refuses it.
#pragma once

#include "mapio/ExportOptions.h"

#include <string>
#include <vector>

namespace moraine {

class CTerrainGrid;
struct CMapExportInput;

// Classic q3map2 and Quake III: 32,768 brushes (later compilers take 65,536), 131,072 brush sides and,
// by default (-maxmapdrawsurfs), 131,072 draw surfaces; the engine draws at most 1,000 vertices and
// 6,000 indices per surface.
constexpr long long kClassicBrushLimit = 32768;
constexpr long long kLaterBrushLimit = 65536;
constexpr long long kBrushSideLimit = 131072;
constexpr long long kDrawSurfaceLimit = 131072;
// Quake III's game has 1,024 entity slots: the first 64 are the clients', the last two the world's and
// "none"'s, so a map spawns at most 958 entities (and leaves room for the bodies and missiles the game
// adds in play). misc_model entities do not count: q3map2 turns them into the map's own surfaces.
constexpr long long kGameEntityLimit = 1024 - 64 - 2;
constexpr int kSurfaceVertexLimit = 1000;
constexpr int kSurfaceIndexLimit = 6000;

struct CMapBudget {
    long long terrainBrushes = 0; // one per exported (or merged) triangle
    long long skyBrushes = 0;     // the sky box's six
    long long brushes = 0;        // both
    long long brushSides = 0;
    // Before -meta every visible brush side is one surface: the terrain's tops (all five sides when the
    // side shader is drawn), the sky box's inner faces and every surface of every model written.
    long long drawSurfaces = 0;
    int surfaceVertices = 0, surfaceIndices = 0; // the largest surface before -meta
    int alphamapWidth = 0, alphamapHeight = 0;
    bool alphamapTga = false;    // too large for a PCX alphamap (q3map2 reads those below 640 x 480 only)
    int models = 0;              // misc_model entities written
    long long modelSurfaces = 0; // the surfaces of the models written, counted in drawSurfaces
    long long entities = 0;      // entities the game spawns: the point entities and the player start
    bool optimised = false;
    float tolerance = 0;
    double heightError = 0; // with Optimise: the largest distance of a grid vertex from the merged surface
};

// The brushes of the terrain as the export would write them without Optimise.
long long PlainTerrainBrushes(const CTerrainGrid& grid, bool exportAllTriangles);

// The budget of an export with these options (Optimise runs the merge, as the export would).
CMapBudget EstimateMapBudget(const CMapExportInput& input, const CExportOptions& options);

// The budget as lines of text ("Brushes: 32,774 (limit 32,768; 65,536 in later compilers)").
std::vector<std::string> BudgetLines(const CMapBudget& budget);

// What the budget exceeds, one sentence each; empty when every limit holds.
std::vector<std::string> BudgetExcesses(const CMapBudget& budget);

// The budget in JSON, one object.
std::string BudgetJson(const CMapBudget& budget);

// The question of the Grid tab's Apply when the new grid (cellsX x cellsY, its excluded triangles
// cleared) crosses a limit the current terrain keeps; empty when it crosses none.
std::string ReshapeBudgetQuestion(const CTerrainGrid& grid, int cellsX, int cellsY);

// 131072 as "131,072".
std::string ThousandsText(long long value);

} // namespace moraine
