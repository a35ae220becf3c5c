// moraine-cli resize, origin, mirror, clear-excluded and exclude: the Grid tab, Entire Flip | Mirror,
// Clear excluded tris and the triangle exclusion of the 3D view on a project file.
#include "cli/Cli.h"
#include "common/TextBuffer.h"
#include "project/ProjectFile.h"
#include "project/ProjectModels.h"
#include "terrain/GridCommands.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <iostream>

namespace moraine::cli {

namespace {

// Non-finite values are spelled out by hand. NaN has to be tested before the sign, because NaN > 0
// is false and it would otherwise come out as "-inf".
std::string Number(float v) {
    if (!std::isfinite(v)) return std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf");
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, result.ptr);
}

// The message boxes of the editor end their lines with "\r\n"; a terminal wants "\n".
std::string ForTerminal(std::string text) {
    // std::remove only shifts the kept characters forward and returns the new end; erase then cuts
    // off the leftover tail.
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

// The input file and the output file of a command that changes a project; the rest of the
// positional arguments are left for the command.
struct ProjectArgs {
    std::string in, out;
    std::vector<std::string> rest;
};

// Calls finish(), so a command must take all its own options before calling this. extra is the
// exact number of positional arguments after FILE: origin passes 3 and so needs 4 in total, while
// the other commands pass 0.
ProjectArgs TakeProjectArgs(cli::Args& args, size_t extra) {
    ProjectArgs p;
    auto out = args.take1("-o");
    if (!out) throw cli::UsageError("-o OUT is required");
    auto rest = args.finish();
    if (rest.size() != 1 + extra) throw cli::UsageError("unexpected number of arguments");
    p.in = rest[0];
    p.out = *out;
    // The file name is left out of the copy, so rest[0] is the first argument after FILE.
    p.rest.assign(rest.begin() + 1, rest.end());
    return p;
}

// A fresh command works on a file, not on an editing session: no history is kept.
struct Session {
    // The undo stack is here because the grid commands take one as a parameter.
    moraine::CProjectData project;
    CUndoStack undo;
    Session() { undo.SetCapacity(0); }
};

int Save(Session& s, const std::string& out) {
    auto status = s.project.Save(out);
    if (!status) return cli::Fail(status.error);
    return 0;
}

void PrintGrid(const CTerrainGrid& g) {
    std::cout << "cells " << g.cellsX() << " x " << g.cellsY() << "\n"
              << "widths " << Number(g.widthX()) << " x " << Number(g.widthY()) << "\n"
              << "cell widths " << Number(g.cellWidthX()) << " x " << Number(g.cellWidthY()) << "\n"
              << "largest height " << Number(g.GetMaxHeight()) << "\n";
}

// Returns the position of the word in names, which goes to the grid commands as the alignment
// value itself, so the order of the names has to agree with the kAlign constants. The text is
// lowered before comparing, so "Left" matches, but the names must be lower case.
int ParseAlign(const std::string& text, const char* names[3], const std::string& option) {
    for (int i = 0; i < 3; ++i)
        if (LowerAscii(text) == names[i]) return i;
    throw cli::UsageError(option + " must be " + names[0] + ", " + names[1] + " or " + names[2] + ": " +
                          text);
}

// Exactly one of four size options picks the grid command to run. Arguments, limits and the memory
// question are settled before the project is loaded, and the output is written only once the grid
// command has succeeded.
int RunResize(cli::Args& args) {
    auto cells = args.take("--cells", 2);
    auto widths = args.take("--width", 2);
    auto cellWidths = args.take("--cell-width", 2);
    auto maxHeight = args.take1("--max-height");
    const bool lockOn = args.flag("--lock"), lockOff = args.flag("--no-lock");
    const bool yes = args.flag("--yes");
    // The order carries meaning, since ParseAlign returns the index: right is 0, center 1 and left
    // 2, and likewise top, middle and bottom.
    static const char* xNames[3] = {"right", "center", "left"};
    static const char* yNames[3] = {"top", "middle", "bottom"};
    auto alignXText = args.take1("--align-x");
    auto alignYText = args.take1("--align-y");
    ProjectArgs p = TakeProjectArgs(args, 0);

    // Adding up the four presence flags catches both mistakes at once: a sum of 0 means no size
    // was given, 2 or more means several were.
    if (int(cells.has_value()) + int(widths.has_value()) + int(cellWidths.has_value()) +
            int(maxHeight.has_value()) !=
        1)
        throw cli::UsageError("give exactly one of --cells, --width, --cell-width, --max-height");
    if (lockOn && lockOff) throw cli::UsageError("--lock and --no-lock exclude each other");
    // Only --no-lock changes the outcome; --lock just states the default.
    const bool lock = !lockOff;
    const int alignX = alignXText ? ParseAlign(*alignXText, xNames, "--align-x") : moraine::kAlignCenter;
    const int alignY = alignYText ? ParseAlign(*alignYText, yNames, "--align-y") : moraine::kAlignMiddle;

    // Parse every number before any file is touched, so a typo is a usage error.
    int cellsX = 0, cellsY = 0;
    // Shared by the three float modes: a width pair, a cell width pair, or the height alone in a,
    // with b left at 0. The chain below follows the same order as the one that applies the change.
    float a = 0, b = 0;
    if (cells) {
        cellsX = cli::ToInt((*cells)[0], "--cells X");
        cellsY = cli::ToInt((*cells)[1], "--cells Y");
    } else if (widths) {
        a = cli::ToFloat((*widths)[0], "--width W");
        b = cli::ToFloat((*widths)[1], "--width H");
    } else if (cellWidths) {
        a = cli::ToFloat((*cellWidths)[0], "--cell-width W");
        b = cli::ToFloat((*cellWidths)[1], "--cell-width H");
    } else {
        a = cli::ToFloat(*maxHeight, "--max-height");
    }

    Session s;
    if (cells) {
        // The limits come before the memory question, as on the Grid tab.
        auto check = moraine::CheckDivisions(cellsX, cellsY);
        if (!check) return cli::Fail(check.message);
        auto memory = moraine::EstimateDivisionsMemory(cellsX, cellsY, moraine::TotalPhysicalMemory());
        // There is no prompt: when the estimate wants confirmation, the command stops with the
        // question as its error text and has to be run again with --yes.
        if (memory.askUser && !yes)
            return cli::Fail(ForTerminal(memory.question) + "\n(answer yes with --yes)");
    }
    // The three steps are load, change and save; each further call reports one of them as done.
    cli::ShowProgress(0, 3);
    auto status = s.project.Load(p.in);
    if (!status) return cli::Fail(status.message);
    cli::ShowProgress(1, 3);
    moraine::GridCommandResult result;
    if (cells)
        result = moraine::ApplyDivisions(s.project.grid, s.undo, cellsX, cellsY, lock, alignX, alignY);
    else if (widths)
        result = moraine::ApplyWidths(s.project.grid, s.undo, a, b, lock, alignX, alignY);
    else if (cellWidths)
        result = moraine::ApplyCellWidths(s.project.grid, s.undo, a, b, lock, alignX, alignY);
    else
        result = moraine::ApplyMaxHeight(s.project.grid, s.undo, a);
    // Returning here leaves the output file unwritten, since Save comes later.
    if (!result) return cli::Fail(result.message);
    // The model records are stored apart from the grid, so the shift reported by the grid command
    // has to be applied to them as well. This must follow the change, because the grid passed in
    // is the resized one.
    moraine::MoveModelRecords(s.project.models, result.moveX, result.moveY, s.project.grid);
    cli::ShowProgress(2, 3);
    if (int saved = Save(s, p.out)) return saved;
    cli::ShowProgress(3, 3);
    PrintGrid(s.project.grid);
    return 0;
}

// All three coordinates are parsed before the project is loaded, so a typo ends the command
// without reading the file.
int RunOrigin(cli::Args& args) {
    ProjectArgs p = TakeProjectArgs(args, 3);
    CVector3 origin(cli::ToFloat(p.rest[0], "X"), cli::ToFloat(p.rest[1], "Y"), cli::ToFloat(p.rest[2], "Z"));
    Session s;
    auto status = s.project.Load(p.in);
    if (!status) return cli::Fail(status.message);
    moraine::SetGridOrigin(s.project.grid, origin);
    if (int saved = Save(s, p.out)) return saved;
    // The printed values are read back from the grid and not from the arguments, so they show what
    // the grid holds.
    const CVector3& o = s.project.grid.GetOrigin();
    std::cout << "origin " << Number(o.x) << " " << Number(o.y) << " " << Number(o.z) << "\n";
    return 0;
}

// The number is only parsed here; its range is left to EntireFlipMirror, whose refusal comes back
// in result before anything is saved.
int RunMirror(cli::Args& args) {
    auto index = args.take1("--index");
    const bool doubleGrid = args.flag("--double");
    ProjectArgs p = TakeProjectArgs(args, 0);
    if (!index) throw cli::UsageError("--index N (0..7) is required");
    const int choice = cli::ToInt(*index, "--index");
    Session s;
    auto status = s.project.Load(p.in);
    if (!status) return cli::Fail(status.message);
    auto result = moraine::EntireFlipMirror(s.project.grid, s.undo, choice, doubleGrid);
    if (!result) return cli::Fail(result.message);
    // As in resize, the models have to follow the shift of the grid before saving, or the file
    // would hold records that no longer match the terrain.
    moraine::MoveModelRecords(s.project.models, result.moveX, result.moveY, s.project.grid);
    if (int saved = Save(s, p.out)) return saved;
    PrintGrid(s.project.grid);
    return 0;
}

// Walks over every triangle on each call, so the cost grows with the grid.
int ExcludedCount(const CTerrainGrid& grid) {
    int count = 0;
    for (int t = 0; t < grid.triangleCount(); ++t)
        count += grid.IsExcluded(t) ? 1 : 0;
    return count;
}

int RunClearExcluded(cli::Args& args) {
    ProjectArgs p = TakeProjectArgs(args, 0);
    Session s;
    auto status = s.project.Load(p.in);
    if (!status) return cli::Fail(status.message);
    // Has to be counted before the clearing, which would leave nothing to report.
    const int cleared = ExcludedCount(s.project.grid);
    moraine::ClearExcludedTriangles(s.project.grid, s.undo);
    if (int saved = Save(s, p.out)) return saved;
    std::cout << "cleared " << cleared << " excluded triangles\n";
    return 0;
}

// A whole number as the triangle list takes it: a leading '-' is allowed, so that a negative index is
// refused with its range instead of being read as an option.
bool LooksWhole(const std::string& text) {
    // first skips the sign, and requiring more characters than that refuses both "" and a lone
    // "-". So "-5" and "12" pass, while "12a" does not.
    const size_t first = !text.empty() && text[0] == '-' ? 1 : 0;
    return text.size() > first && std::all_of(text.begin() + static_cast<long>(first), text.end(),
                                              [](unsigned char c) { return std::isdigit(c) != 0; });
}

// Both forms end up in one list of triangle indices, which is checked as a whole before the first
// flag is changed. --clear turns the same selection into an inclusion.
int RunExclude(cli::Args& args) {
    auto triangleArgs = args.takeList("--triangle", LooksWhole);
    auto rectArgs = args.take("--rect", 4);
    const bool clear = args.flag("--clear");
    ProjectArgs p = TakeProjectArgs(args, 0);
    // The two flags are equal when both options are given and also when neither is, so one
    // comparison covers both errors.
    if (triangleArgs.has_value() == rectArgs.has_value())
        throw cli::UsageError("give exactly one of --triangle and --rect");
    std::vector<int> triangles;
    int rect[4] = {0, 0, 0, 0};
    if (triangleArgs) {
        for (const std::string& text : *triangleArgs)
            triangles.push_back(cli::ToInt(text, "--triangle"));
    } else {
        // One label per number, so that an error can name the corner value that failed to parse.
        const char* names[4] = {"--rect C0", "--rect R0", "--rect C1", "--rect R1"};
        for (int k = 0; k < 4; ++k)
            rect[k] = cli::ToInt((*rectArgs)[size_t(k)], names[k]);
    }

    Session s;
    auto status = s.project.Load(p.in);
    if (!status) return cli::Fail(status.message);
    CTerrainGrid& grid = s.project.grid;
    if (rectArgs) {
        // The option's order is C0 R0 C1 R1, so columns use entries 0 and 2 and rows 1 and 3. The
        // table lets one loop check both directions with the same messages.
        const struct {
            const char* what;
            int first, last, count;
        } spans[2] = {{"columns", rect[0], rect[2], grid.cellsX()},
                      {"rows", rect[1], rect[3], grid.cellsY()}};
        // Once first <= last holds, testing first against 0 and last against the count covers
        // everything between. With 64 columns, 0..63 passes and 0..64 is refused.
        for (const auto& span : spans) {
            const std::string range = std::to_string(span.first) + ".." + std::to_string(span.last);
            if (span.first > span.last)
                return cli::Fail(std::string("--rect ") + span.what + " " + range +
                                 ": the first is past the last");
            if (span.first < 0 || span.last >= span.count)
                return cli::Fail(std::string("--rect ") + span.what + " " + range +
                                 " leave the terrain: it has " + span.what + " 0.." +
                                 std::to_string(span.count - 1));
        }
        // Both ends are included: --rect 0 0 1 1 covers 4 cells and so adds 8 indices.
        for (int row = rect[1]; row <= rect[3]; ++row)
            for (int col = rect[0]; col <= rect[2]; ++col) {
                int t0 = 0, t1 = 0;
                grid.GetCellTriangles(col, row, t0, t1);
                triangles.push_back(t0);
                triangles.push_back(t1);
            }
    }
    // A separate pass before any change, so one bad index refuses the whole list and not just the
    // part after it.
    for (int t : triangles)
        if (t < 0 || t >= grid.triangleCount())
            return cli::Fail("Triangle " + std::to_string(t) +
                             " is not on the terrain: it has triangles 0.." +
                             std::to_string(grid.triangleCount() - 1));
    // unique drops only neighbouring duplicates, so the sort has to come first. The list 5 3 5
    // becomes 3 5, and the message then counts 2 triangles and not 3.
    std::sort(triangles.begin(), triangles.end());
    triangles.erase(std::unique(triangles.begin(), triangles.end()), triangles.end());
    // Sets the flag whatever it was before, so repeating a command gives the same result.
    for (int t : triangles)
        grid.SetExcluded(t, !clear);
    if (int saved = Save(s, p.out)) return saved;
    // The first number is the size of the selection, including triangles that already had the
    // wanted state; the one in brackets is counted over the whole grid after the change.
    std::cout << (clear ? "cleared " : "excluded ") << triangles.size()
              << (triangles.size() == 1 ? " triangle (" : " triangles (") << ExcludedCount(grid)
              << " excluded in all)\n";
    return 0;
}

// These registrars work through their constructors during static initialization; each ties a
// command name and its help to a handler above, so the option lists in the text have to be kept in
// step with what the handler takes.
const cli::CliRegistrar registerResize(
    {"resize",
     "FILE -o OUT (--cells X Y | --width W H | --cell-width W H | --max-height H) [--lock | --no-lock] "
     "[--align-x right|center|left] [--align-y top|middle|bottom] [--yes]",
     "change the divisions, widths, cell widths or largest height (lock on, center/middle by default; --yes "
     "answers the memory question)",
     RunResize});
const cli::CliRegistrar registerOrigin({"origin", "FILE -o OUT X Y Z", "set the terrain origin", RunOrigin});
const cli::CliRegistrar registerMirror(
    {"mirror", "FILE -o OUT --index N [--double]",
     "Entire Flip | Mirror: the north (0, 4), south (1, 5), east (2, 6) or west (3, 7) half is kept and "
     "the other half becomes it rotated by 180 degrees (0..3) or mirrored (4..7); "
     "--double doubles the grid first",
     RunMirror});
const cli::CliRegistrar registerClearExcluded({"clear-excluded", "FILE -o OUT",
                                               "clear every excluded triangle", RunClearExcluded});
const cli::CliRegistrar registerExclude(
    {"exclude", "FILE -o OUT (--triangle I... | --rect C0 R0 C1 R1) [--clear]",
     "exclude triangles from the export: the listed triangle indices, or both triangles of every cell from "
     "column C0 to C1 and row R0 to R1 (inclusive, from 0); --clear includes them again",
     RunExclude});

} // namespace

} // namespace moraine::cli
