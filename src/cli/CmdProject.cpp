// moraine-cli new and info: make a project, describe one.
#include "cli/Cli.h"
#include "project/ProjectFile.h"
#include "terrain/GridCommands.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <sstream>

namespace moraine::cli {

namespace {

// Shortest text that reads back as the same float; JSON has no NaN or infinity, so those are null.
std::string Number(float v, bool json) {
    // The finite test has to come first: to_chars would happily write nan or inf, which a JSON
    // reader rejects. Text output keeps the three cases apart as nan, inf and -inf.
    if (!std::isfinite(v)) return json ? "null" : (std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf"));
    // A float needs at most nine significant digits to read back, so with sign, point and exponent
    // the longest result is about 15 characters. The call cannot run out of 32, which is why
    // result.ec is not looked at.
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    // to_chars writes no terminating zero, so the end must come from result.ptr. It picks the
    // shorter notation: 3072 stays 3072, but 1000000 becomes 1e+06.
    return std::string(buffer, result.ptr);
}

// Both forms go through Number, so a component that is not finite becomes null inside the JSON
// array and the array still has three elements.
std::string Vector(const CVector3& v, bool json) {
    if (json) return "[" + Number(v.x, true) + ", " + Number(v.y, true) + ", " + Number(v.z, true) + "]";
    return Number(v.x, false) + " " + Number(v.y, false) + " " + Number(v.z, false);
}

// The Grid tab's width check, so that new refuses what Apply widths refuses, with the same words.
moraine::GridCommandResult CheckWidths(float widthX, float widthY) {
    // The check runs on a throwaway grid, so a refusal leaves the caller's project untouched; only
    // the result and its message leave this function.
    CTerrainGrid scratch;
    scratch.Reset();
    CUndoStack undo;
    // The stack exists only because ApplyWidths takes one. It dies with this call, so it is given
    // no room for steps nobody could undo.
    undo.SetCapacity(0);
    return moraine::ApplyWidths(scratch, undo, widthX, widthY, true, moraine::kAlignCenter,
                                moraine::kAlignMiddle);
}

// Malformed command lines throw UsageError, while values that parse but are refused return through
// Fail. Save comes last, so neither kind of error writes OUT.
int RunNew(cli::Args& args) {
    auto out = args.take1("-o");
    auto cells = args.take("--cells", 2);
    auto widths = args.take("--width", 2);
    // The options are taken first, so finish returns what none of them claimed. This command has
    // no positional argument, hence anything left is an error.
    if (!args.finish().empty()) throw cli::UsageError("unexpected argument");
    if (!out) throw cli::UsageError("-o OUT is required");

    moraine::CProjectData project;
    if (cells || widths) {
        // Starting from the default grid's figures lets either option be given alone: --cells 24
        // 24 keeps the 3072 widths, so each cell becomes 3072 / 24 = 128 wide.
        int cellsX = project.grid.cellsX(), cellsY = project.grid.cellsY();
        float widthX = project.grid.widthX(), widthY = project.grid.widthY();
        if (cells) {
            cellsX = cli::ToInt((*cells)[0], "--cells X");
            cellsY = cli::ToInt((*cells)[1], "--cells Y");
            auto check = moraine::CheckDivisions(cellsX, cellsY);
            if (!check) return cli::Fail(check.message);
        }
        if (widths) {
            widthX = cli::ToFloat((*widths)[0], "--width W");
            widthY = cli::ToFloat((*widths)[1], "--width H");
            auto check = CheckWidths(widthX, widthY);
            if (!check) return cli::Fail(check.message);
        }
        // One Create after both checks, so the grid never holds a new division with widths that
        // are later refused.
        project.grid.Create(cellsX, cellsY, widthX, widthY);
    }
    auto status = project.Save(*out);
    if (!status) return cli::Fail(status.error);
    return 0;
}

// Asks the grid about each triangle in turn, so the cost grows with the terrain; the printers call
// it once per report.
int CountExcluded(const CTerrainGrid& grid) {
    int n = 0;
    for (int tri = 0; tri < grid.triangleCount(); ++tri)
        n += grid.IsExcluded(tri) ? 1 : 0;
    return n;
}

void PrintText(const moraine::CProjectData& p, std::ostream& os) {
    const CTerrainGrid& g = p.grid;
    os << "version " << Number(p.version, false) << "\n"
       << "cells " << g.cellsX() << " x " << g.cellsY() << "\n"
       << "widths " << Number(g.widthX(), false) << " x " << Number(g.widthY(), false) << "\n"
       << "cell widths " << Number(g.cellWidthX(), false) << " x " << Number(g.cellWidthY(), false) << "\n"
       << "origin " << Vector(g.GetOrigin(), false) << "\n"
       << "heights " << Number(g.GetMinHeight(), false) << " .. " << Number(g.GetMaxHeight(), false) << "\n"
       << "excluded triangles " << CountExcluded(g) << " of " << g.triangleCount() << "\n"
       << "palette " << p.palette.size() << " entries\n";
    for (size_t i = 0; i < p.palette.size(); ++i) {
        // The lowest byte is red, then green, then blue: 0x336699 prints as 153 102 51. The top
        // byte is not shown in the text report, while the JSON one also gives the whole number.
        const uint32_t c = p.palette[i].colour;
        os << "  " << i << "  colour " << (c & 0xFF) << " " << ((c >> 8) & 0xFF) << " " << ((c >> 16) & 0xFF)
           << "  texture " << (p.palette[i].textureName.empty() ? "(none)" : p.palette[i].textureName)
           << "\n";
    }
    os << "models " << p.models.size() << "\n";
    for (const auto& m : p.models) {
        os << "  " << m.name << "  at " << Vector(m.position, false);
        // Angle 0, scale 1 and a model that follows the ground are the plain case and are left
        // out. A script that needs these values for each model should read the JSON form, which
        // always writes them.
        if (m.keys.angle != 0) os << "  angle " << Number(m.keys.angle, false);
        if (m.keys.scale != 1) os << "  scale " << Number(m.keys.scale, false);
        if (m.keys.keepHeight) os << "  keeps its height";
        os << "\n";
    }
}

// The JSON is put together by hand, so commas and brackets are this function's job. Names and
// textures must pass through JsonString for escaping, and floats through Number with json set.
void PrintJson(const moraine::CProjectData& p, std::ostream& os) {
    const CTerrainGrid& g = p.grid;
    os << "{\n"
       << "  \"version\": " << Number(p.version, true) << ",\n"
       << "  \"cellsX\": " << g.cellsX() << ",\n"
       << "  \"cellsY\": " << g.cellsY() << ",\n"
       << "  \"widthX\": " << Number(g.widthX(), true) << ",\n"
       << "  \"widthY\": " << Number(g.widthY(), true) << ",\n"
       << "  \"cellWidthX\": " << Number(g.cellWidthX(), true) << ",\n"
       << "  \"cellWidthY\": " << Number(g.cellWidthY(), true) << ",\n"
       << "  \"origin\": " << Vector(g.GetOrigin(), true) << ",\n"
       << "  \"minHeight\": " << Number(g.GetMinHeight(), true) << ",\n"
       << "  \"maxHeight\": " << Number(g.GetMaxHeight(), true) << ",\n"
       << "  \"triangleCount\": " << g.triangleCount() << ",\n"
       << "  \"excludedCount\": " << CountExcluded(g) << ",\n"
       << "  \"palette\": [";
    for (size_t i = 0; i < p.palette.size(); ++i) {
        const uint32_t c = p.palette[i].colour;
        // The separator goes before an entry, not after it: entry 0 gets only a newline, later
        // ones a comma and a newline, so no comma trails the last.
        os << (i ? ",\n" : "\n") << "    {\"index\": " << i << ", \"colour\": " << c << ", \"rgb\": ["
           << (c & 0xFF) << ", " << ((c >> 8) & 0xFF) << ", " << ((c >> 16) & 0xFF)
           << "], \"texture\": " << cli::JsonString(p.palette[i].textureName) << "}";
    }
    // An empty palette closes on the same line as [], otherwise the bracket gets its own indented
    // line. The models array below works the same way but ends without a comma, being the last
    // member.
    os << (p.palette.empty() ? "],\n" : "\n  ],\n") << "  \"models\": [";
    for (size_t i = 0; i < p.models.size(); ++i)
        os << (i ? ",\n" : "\n") << "    {\"name\": " << cli::JsonString(p.models[i].name)
           << ", \"position\": " << Vector(p.models[i].position, true)
           << ", \"angle\": " << Number(p.models[i].keys.angle, true)
           << ", \"scale\": " << Number(p.models[i].keys.scale, true)
           << ", \"keepHeight\": " << (p.models[i].keys.keepHeight ? "true" : "false") << "}";
    os << (p.models.empty() ? "]\n" : "\n  ]\n") << "}\n";
}

// Load is checked before anything is printed, so a failed load leaves standard output empty
// instead of holding half a report.
int RunInfo(cli::Args& args) {
    const bool json = args.flag("--json");
    auto rest = args.finish();
    if (rest.size() != 1) throw cli::UsageError("one project FILE is required");
    moraine::CProjectData project;
    auto status = project.Load(rest[0]);
    if (!status) return cli::Fail(status.message);
    if (json)
        PrintJson(project, std::cout);
    else
        PrintText(project, std::cout);
    return 0;
}

// The registrar's constructor runs during static initialisation and carries the handler's address.
// Nothing else here names RunNew, so without this object the command could not be reached.
const cli::CliRegistrar registerNew({"new", "-o OUT [--cells X Y] [--width W H]",
                                     "make a new terrain project (12 x 12 cells over 3072 x 3072 by default)",
                                     RunNew});
const cli::CliRegistrar
    registerInfo({"info", "FILE [--json]",
                  "describe a project: grid sizes, origin, heights, palette, placed models", RunInfo});

} // namespace

} // namespace moraine::cli
