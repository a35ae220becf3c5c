// moraine-cli brush, autopaint and three-layers: the freehand brush along a path, painting the alphamap
// by slope and height rules, and the triangles whose three corners hold three palette indices.
#include "alphamap/AlphaRules.h"
#include "cli/Cli.h"
#include "common/Random.h"
#include "modifiers/EditTools.h"
#include "modifiers/ModifierMan.h"
#include "project/ProjectFile.h"

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace moraine::cli {

// Shared with the stamp command, so it stays outside the unnamed namespace. Call it after the last
// height edit and before Save. Model heights are raised by the same amount as the ground, so with
// a lift of 64 a model at z 10 moves to 74 and keeps its place relative to the terrain.
void LiftProjectBase(moraine::CProjectData& project) {
    const float lift = moraine::LiftBelowZero(project.grid);
    // Nothing lay below zero: the models must stay where they are and no message is due.
    if (lift <= 0) return;
    for (auto& model : project.models)
        model.position.z += lift;
    // The note goes to standard error so that it does not mix with a command's results on standard
    // output.
    std::cerr << "moraine-cli: terrain base lowered by " << lift << " units (origin z "
              << project.grid.GetOrigin().z << "): every height raised to stay above 0\n";
}

namespace {

// Tells a list's values from the next option: -64 is a number, --radius is not. strtod also
// accepts nan and inf, so this sorts arguments and is no range check; ToFloat does the real
// conversion.
bool IsNumber(const std::string& text) {
    if (text.empty()) return false;
    char* end = nullptr;
    std::strtod(text.c_str(), &end);
    // The whole text must be used up: for 12x strtod stops at the x, so the text is refused.
    return end && *end == '\0';
}

// The command line is checked in full before the project is loaded, and the file is saved only
// after the whole stroke, so an error on the way leaves OUT unwritten.
int RunBrush(cli::Args& args) {
    auto out = args.take1("-o");
    auto kindName = args.take1("--kind");
    auto path = args.takeList("--path", IsNumber);
    auto radius = args.take1("--radius");
    auto strength = args.take1("--strength");
    const std::vector<std::string> rest = args.finish();
    if (rest.size() != 1) throw cli::UsageError("one project FILE is required");
    if (!out) throw cli::UsageError("-o OUT is required");
    if (!kindName) throw cli::UsageError("--kind is required");
    // An odd count would leave an X without its Y: --path 0 0 512 has three numbers and is
    // refused. Two numbers are enough and give a single dab.
    if (!path || path->size() < 2 || path->size() % 2 != 0)
        throw cli::UsageError("--path needs X Y pairs (at least one point)");
    moraine::BrushSettings brush;
    // -1 stands for no match, so an unknown name is still caught after the loop.
    brush.kind = -1;
    for (int k = 0; k < moraine::kBrushKindCount; ++k)
        if (*kindName == moraine::kBrushKindNames[k]) brush.kind = k;
    if (brush.kind < 0) throw cli::UsageError("--kind must be raise, lower, smooth, flatten or noise");
    if (radius) brush.radius = cli::ToFloat(*radius, "--radius");
    if (strength) brush.strength = cli::ToFloat(*strength, "--strength");
    // Written as a negated comparison so that NaN is refused too: each comparison with NaN is
    // false, and a plain radius <= 0 would let it through. A radius of 0 is refused, while a
    // strength of 0 is allowed.
    if (!(brush.radius > 0) || brush.radius > 65536) throw cli::UsageError("--radius must lie in 0..65536");
    if (!(brush.strength >= 0) || brush.strength > 65536)
        throw cli::UsageError("--strength must lie in 0..65536");
    // Even positions are X and odd ones Y, which also picks the name used in the error message.
    std::vector<float> points;
    for (size_t i = 0; i < path->size(); ++i)
        points.push_back(cli::ToFloat((*path)[i], i % 2 == 0 ? "--path X" : "--path Y"));

    moraine::CProjectData project;
    if (auto status = project.Load(rest[0]); !status) return cli::Fail(status.message);
    moraine::CTerrainGrid& grid = project.grid;
    if (grid.vertexCount() == 0) return cli::Fail("the terrain has no vertices");
    // The flatten target is read before the first dab, so it is the ground as loaded and not as
    // the stroke has already changed it. If no vertex is picked, flattenHeight keeps its default.
    moraine::CPickResult pick;
    // The nearest vertex's committed height (the triangles' cached heights are not set after a load).
    if (grid.PickVertex(points[0], points[1], pick))
        brush.flattenHeight = grid.HeightBuffer(0)[grid.VertexIndex(pick.col, pick.row)];
    // Heights under zero are kept while the stroke runs, and LiftProjectBase deals with them once
    // at the end. Cutting them off during the stroke would lose the shape of a deep path.
    brush.keepBelowZero = true;
    moraine::Random random;
    // The seed depends only on the first point, so repeating a command on the same file repeats
    // its random sequence.
    random.Seed(static_cast<uint32_t>(moraine::SeedForPosition(points[0], points[1])));
    int first = -1, last = -1;
    grid.SelectHeightBuffer(0);
    // The first point gets its own dab because the loop below draws only between points; with a
    // single point the loop does not run at all.
    moraine::BrushDab(grid, brush, points[0], points[1], random, first, last);
    // i is the X of a segment's end point. Six numbers give i = 2 and i = 4, that is first to
    // second point and second to third. The same random and first/last pass through, so the
    // segments continue one stroke.
    for (size_t i = 2; i + 1 < points.size(); i += 2)
        moraine::BrushSegment(grid, brush, points[i - 2], points[i - 1], points[i], points[i + 1], true,
                              random, first, last);
    LiftProjectBase(project);
    if (auto status = project.Save(*out); !status) return cli::Fail(status.error);
    return 0;
}

// Argument errors that need no project are raised first. The palette and vertex limits depend on
// the loaded file, so those tests come after Load but still before any painting.
int RunAutopaint(cli::Args& args) {
    auto out = args.take1("-o");
    const auto rules = args.takeAll("--rule", 5);
    auto at = args.take("--at", 2);
    auto radius = args.take1("--radius");
    const std::vector<std::string> rest = args.finish();
    if (rest.size() != 1) throw cli::UsageError("one project FILE is required");
    if (!out) throw cli::UsageError("-o OUT is required");
    if (rules.empty())
        throw cli::UsageError("at least one --rule INDEX SLOPEMIN SLOPEMAX HMIN HMAX is required");
    if (radius && !at) throw cli::UsageError("--radius belongs to --at");
    // The order of the command line is kept, because a later matching rule overrides an earlier
    // one.
    std::vector<moraine::PaintRule> list;
    for (const auto& r : rules)
        list.push_back({cli::ToInt(r[0], "--rule INDEX"), cli::ToFloat(r[1], "--rule SLOPEMIN"),
                        cli::ToFloat(r[2], "--rule SLOPEMAX"), cli::ToFloat(r[3], "--rule HMIN"),
                        cli::ToFloat(r[4], "--rule HMAX")});
    moraine::CProjectData project;
    if (auto status = project.Load(rest[0]); !status) return cli::Fail(status.message);
    // The palette size bounds the rule indices, so this test cannot move above Load.
    if (std::string error = moraine::CheckPaintRules(list, static_cast<int>(project.palette.size()));
        !error.empty())
        return cli::Fail(error);
    moraine::PaintArea area;
    if (at) {
        area.col = cli::ToInt((*at)[0], "--at COL");
        area.row = cli::ToInt((*at)[1], "--at ROW");
        // --at without --radius means radius 0.
        area.radius = radius ? cli::ToInt(*radius, "--radius") : 0;
        if (area.radius < 0 || area.radius > 12) throw cli::UsageError("--radius is 0..12");
        const moraine::CTerrainGrid& g = project.grid;
        // Columns run from 0 to vertsX() - 1 and rows from 0 to vertsY() - 1. These are vertex
        // positions, not cells.
        if (area.col < 0 || area.row < 0 || area.col >= g.vertsX() || area.row >= g.vertsY())
            return cli::Fail("Vertex (" + std::to_string(area.col) + ", " + std::to_string(area.row) +
                             ") is outside the " + std::to_string(g.vertsX()) + " x " +
                             std::to_string(g.vertsY()) + " terrain");
    }
    // Without --at a null area is passed, so the rules are not confined to a part of the terrain.
    // The file is saved even when the count is 0, so a script can rely on OUT being there after
    // success.
    const int changed = moraine::ApplyPaintRules(project.grid, list, at ? &area : nullptr);
    std::cout << changed << (changed == 1 ? " vertex" : " vertices") << " painted\n";
    if (auto status = project.Save(*out); !status) return cli::Fail(status.error);
    return 0;
}

// Reads the project and prints; it never saves. The JSON count can be written ahead of the entries
// because the list is complete before printing starts.
int RunThreeLayers(cli::Args& args) {
    const bool json = args.flag("--json");
    const std::vector<std::string> rest = args.finish();
    if (rest.size() != 1) throw cli::UsageError("one project FILE is required");
    moraine::CProjectData project;
    if (auto status = project.Load(rest[0]); !status) return cli::Fail(status.message);
    const moraine::CTerrainGrid& g = project.grid;
    const std::vector<int> found = moraine::ThreeLayerTriangles(g);
    if (json) std::cout << "{\"count\": " << found.size() << ", \"triangles\": [";
    for (size_t i = 0; i < found.size(); ++i) {
        // Each cell owns two consecutive triangles and cells are numbered row by row. With 12
        // cells in a row, triangle 31 is in cell 15, which is column 3, row 1.
        const int tri = found[i], cell = tri / 2;
        int v[3];
        g.TriangleVertices(tri, v);
        const int col = cell % g.cellsX(), row = cell / g.cellsX();
        if (json) {
            std::cout << (i ? ", " : "") << "{\"triangle\": " << tri << ", \"cell\": [" << col << ", " << row
                      << "], \"indices\": [" << g.GetAlphaIndex(v[0]) << ", " << g.GetAlphaIndex(v[1]) << ", "
                      << g.GetAlphaIndex(v[2]) << "]}";
        } else {
            std::cout << "triangle " << tri << " cell " << col << " " << row << " indices "
                      << g.GetAlphaIndex(v[0]) << " " << g.GetAlphaIndex(v[1]) << " " << g.GetAlphaIndex(v[2])
                      << "\n";
        }
    }
    // The text form puts the total last and prints it for an empty list as well, so no output
    // never has to be read as none found.
    if (json)
        std::cout << "]}\n";
    else
        std::cout << found.size() << (found.size() == 1 ? " triangle holds" : " triangles hold")
                  << " three palette indices (q3map2 blends only the lowest and the highest)\n";
    return 0;
}

// The kinds in this usage text and in RunBrush's error message are typed out by hand, while
// matching uses kBrushKindNames. A new kind needs all three changed.
const cli::CliRegistrar registerBrush(
    {"brush",
     "FILE -o OUT --kind raise|lower|smooth|flatten|noise --path X Y [X Y]... [--radius R] [--strength S]",
     "paint the heights with the freehand brush along a path (soft falloff; smooth and flatten take S as a "
     "percentage, flatten to the height under the first point)",
     RunBrush});
const cli::CliRegistrar registerAutopaint(
    {"autopaint",
     "FILE -o OUT --rule INDEX SLOPEMIN SLOPEMAX HMIN HMAX [--rule ...] [--at COL ROW [--radius R]]",
     "paint palette indices where slope (degrees) and height lie in ranges; rules in order, a later match "
     "wins; "
     "unmatched vertices keep their index",
     RunAutopaint});
const cli::CliRegistrar registerThreeLayers({"three-layers", "FILE [--json]",
                                             "list the triangles whose corners hold three palette indices",
                                             RunThreeLayers});

} // namespace

} // namespace moraine::cli
