// moraine-cli palette, paint, posterize and the alphamap and heightmap images: the Alphamap tab and
// File > Export / Import on a project file.
#include "alphamap/AlphamapImage.h"
#include "alphamap/AlphamapMan.h"
#include "alphamap/TextureList.h"
#include "cli/Cli.h"
#include "common/FileIO.h"
#include "common/Image.h"
#include "common/ImageGrey16.h"
#include "project/DemoMod.h"
#include "project/Heightmap.h"
#include "project/Heightmap16.h"
#include "project/ProjectFile.h"
#include "terrain/Undo.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>

namespace moraine::cli {

namespace {

// Refusals may carry carriage returns, which on a terminal would send the cursor back over text
// already printed.
std::string ForTerminal(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

// A project's palette as the Alphamap tab edits it. Texture names travel with their entries, so a
// texture that cannot be found here (no work folder given) keeps its name in the file.
struct Palette {
    CAlphamapMan man;
    // names[i] belongs to entry i of man. Nothing ties the two together, so each add, swap or
    // removal must be done to both.
    std::vector<std::string> names;

    explicit Palette(const std::vector<moraine::CPaletteRecord>& records) {
        std::vector<uint32_t> colours;
        for (const auto& r : records) {
            colours.push_back(r.colour);
            names.push_back(r.textureName);
        }
        man.SetEntries(colours);
        // Cut or padded with blanks to the count man reports, so each index has a name slot even
        // if the two differ.
        names.resize(size_t(man.GetCount()));
    }
    std::vector<moraine::CPaletteRecord> Records() const {
        std::vector<moraine::CPaletteRecord> records;
        for (int i = 0; i < man.GetCount(); ++i)
            records.push_back({man.GetColour(i), i < int(names.size()) ? names[size_t(i)] : std::string()});
        return records;
    }
};

// A refusal found while reading the arguments against the project (exit 1, not a usage error).
struct Refused {
    std::string message;
};

// Turns a Refused into exit status 1. UsageError is not caught here and travels on to the caller,
// which keeps a wrong command line apart from a request this project cannot meet.
int Guarded(int (*run)(cli::Args&), cli::Args& args) {
    try {
        return run(args);
    } catch (const Refused& r) {
        return cli::Fail(r.message);
    }
}

// Prints the reason for a failure itself, so callers just return 1.
bool Load(const std::string& path, moraine::CProjectData& project) {
    auto status = project.Load(path);
    if (!status) {
        cli::Fail(status.message);
        return false;
    }
    return true;
}

int Save(const moraine::CProjectData& project, const std::string& out) {
    auto status = project.Save(out);
    return status ? 0 : cli::Fail(status.error);
}

// Reads three components starting at first: 0 for --add, 1 for --colour, where the index comes
// before them. Red goes in the lowest byte, so 255 128 0 gives 0x0080FF.
uint32_t ParseColour(const std::vector<std::string>& rgb, size_t first) {
    uint32_t colour = 0;
    for (size_t k = 0; k < 3; ++k) {
        const int v = cli::ToInt(rgb[first + k], "colour");
        if (v < 0 || v > 255) throw cli::UsageError("colour components are 0..255: " + rgb[first + k]);
        colour |= uint32_t(v) << (8 * k);
    }
    return colour;
}

// Throws Refused and not UsageError, because the valid range depends on the loaded project.
int ParseIndex(const std::string& text, const Palette& palette) {
    const int i = cli::ToInt(text, "index");
    if (i < 0 || i >= palette.man.GetCount())
        throw Refused{"No palette index " + text + ": the palette has " +
                      std::to_string(palette.man.GetCount()) + " indices"};
    return i;
}

// finish runs in here, so a command must take all its other options before calling this.
std::string OneInput(cli::Args& args, std::string& out) {
    auto o = args.take1("-o");
    if (!o) throw cli::UsageError("-o OUT is required");
    out = *o;
    auto rest = args.finish();
    if (rest.size() != 1) throw cli::UsageError("unexpected number of arguments");
    return rest[0];
}

// The texture file a --texture argument names: the path itself, or below the work folder's textures.
// Both separators are accepted, as projects store "folder\file" and info prints it so.
std::filesystem::path FindTextureFile(std::string arg, const std::optional<std::string>& mod) {
    std::replace(arg.begin(), arg.end(), '\\', '/');
    // The path as given wins over the work folder; an empty result means neither has it.
    std::filesystem::path found = moraine::FindFileNoCase(arg);
    if (found.empty() && mod) found = moraine::FindFileNoCase(std::filesystem::path(*mod) / "textures" / arg);
    return found;
}

// Edits run in a fixed order, whatever the order on the command line: add, colour, texture, swap,
// remove. With 3 entries, --add creates index 3, which --texture 3 can fill in the same call,
// while --remove counts indices as they stand after the swap. A refusal at any step returns before
// Save, so no output is written.
int RunPalette(cli::Args& args) {
    auto adds = args.takeAll("--add", 3);
    auto remove = args.take1("--remove");
    auto swap = args.take("--swap", 2);
    auto colour = args.take("--colour", 4);
    auto texture = args.take("--texture", 2);
    auto mod = cli::TakeModFolder(args);
    std::string out;
    const std::string in = OneInput(args, out);

    moraine::CProjectData project;
    if (!Load(in, project)) return 1;
    Palette palette(project.palette);

    for (const auto& add : adds) {
        const std::string refusal = palette.man.AddEntry(ParseColour(add, 0));
        if (!refusal.empty()) return cli::Fail(ForTerminal(refusal));
        // The new entry has no texture yet; the blank keeps names as long as the palette.
        palette.names.emplace_back();
    }
    if (colour) {
        const int i = ParseIndex((*colour)[0], palette);
        const std::string refusal = palette.man.ChangeColour(i, ParseColour(*colour, 1));
        if (!refusal.empty()) return cli::Fail(ForTerminal(refusal));
    }
    if (texture) {
        const int i = ParseIndex((*texture)[0], palette);
        std::filesystem::path file = FindTextureFile((*texture)[1], mod);
        CTextureList textures;
        // Not on disk: the game files (the mod's archives and its base game) may hold it.
        moraine::Vfs gameFiles;
        // Archives are opened only when the disk search failed, and only if a work folder is known
        // to start from. gameFiles lives outside this block because FindOrLoad runs after it and
        // may still read through the pointer.
        if (file.empty() && mod) {
            std::string name = (*texture)[1];
            std::replace(name.begin(), name.end(), '\\', '/');
            gameFiles = cli::OpenGameFiles(*mod);
            if (gameFiles.Find("textures/" + name)) {
                textures.SetGameFiles(&gameFiles, *mod);
                // No such file was found on disk; the path tells textures which game file to load.
                file = std::filesystem::path(*mod) / "textures" / name;
            }
        }
        if (file.empty()) return cli::Fail("Cannot find the texture " + (*texture)[1]);
        CTexture* loaded = textures.FindOrLoad(file.string());
        if (!loaded) return cli::Fail(textures.LastError());
        if (std::string error = loaded->ProjectNameError(); !error.empty()) return cli::Fail(error);
        palette.man.SetTexture(i, loaded);
        // The loaded texture supplies the name, so the project stores its own form of it and not
        // the path typed.
        palette.names[size_t(i)] = loaded->GetProjectName();
    }
    if (swap) {
        const int a = ParseIndex((*swap)[0], palette), b = ParseIndex((*swap)[1], palette);
        if (a != b) {
            palette.man.SwapEntries(a, b);
            std::swap(palette.names[size_t(a)], palette.names[size_t(b)]);
            // The grid's indices swap with the entries, so a vertex keeps its colour and texture
            // under the new number.
            SwapAlphaIndices(project.grid, a, b);
        }
    }
    if (remove) {
        const int i = ParseIndex(*remove, palette);
        RemoveAlphaIndex(project.grid, i);
        palette.man.RemoveEntry(i);
        // Later names move down one place, as the palette's entries do: after removing 1 of 0..3,
        // old 2 is 1 and old 3 is 2.
        palette.names.erase(palette.names.begin() + i);
    }
    project.palette = palette.Records();
    return Save(project, out);
}

int RunPaint(cli::Args& args) {
    auto at = args.take("--at", 2);
    auto index = args.take1("--index");
    auto radius = args.take1("--radius");
    if (!at || !index) throw cli::UsageError("--at COL ROW and --index I are required");
    std::string out;
    const std::string in = OneInput(args, out);
    moraine::CProjectData project;
    if (!Load(in, project)) return 1;
    Palette palette(project.palette);
    const int col = cli::ToInt((*at)[0], "column"), row = cli::ToInt((*at)[1], "row");
    const int i = ParseIndex(*index, palette);
    const int r = radius ? cli::ToInt(*radius, "radius") : 0;
    if (r < 0 || r > 12) throw cli::UsageError("--radius is 0..12");
    const CTerrainGrid& g = project.grid;
    // Vertices count from 0, so a terrain with 65 columns takes 0 to 64. Only the centre is tested
    // here; the disc around it may reach past the edge.
    if (col < 0 || row < 0 || col >= g.vertsX() || row >= g.vertsY())
        return cli::Fail("Vertex (" + std::to_string(col) + ", " + std::to_string(row) + ") is outside the " +
                         std::to_string(g.vertsX()) + " x " + std::to_string(g.vertsY()) + " terrain");
    project.grid.PaintAlphaDisc(col, row, r, i);
    return Save(project, out);
}

int RunPosterize(cli::Args& args) {
    auto o = args.take1("-o");
    if (!o) throw cli::UsageError("-o OUT is required");
    const bool keepTextures = args.flag("--keep-textures");
    auto rest = args.finish();
    if (rest.size() != 2) throw cli::UsageError("FILE and N are required");
    const int levels = cli::ToInt(rest[1], "levels");
    moraine::CProjectData project;
    if (!Load(rest[0], project)) return 1;
    Palette palette(project.palette);
    std::string error;
    if (!PosterizeAlphamap(project.grid, palette.man, levels, error)) return cli::Fail(error);
    // Kept textures stay with their index; the bands beyond the old palette have none.
    if (!keepTextures) palette.names.clear();
    // With --keep-textures, 3 names and 5 bands leave two blanks at the end, and 8 names lose
    // their last three; without it all are blank.
    palette.names.resize(size_t(palette.man.GetCount()));
    project.palette = palette.Records();
    return Save(project, *o);
}

// IMAGE is the output here, so there is no -o, and the project itself is only read.
int RunExportAlphamap(cli::Args& args) {
    auto rest = args.finish();
    if (rest.size() != 2) throw cli::UsageError("FILE and IMAGE are required");
    moraine::CProjectData project;
    if (!Load(rest[0], project)) return 1;
    Palette palette(project.palette);
    std::string error;
    if (!WriteAlphamapImage(project.grid, palette.man, rest[1], error)) return cli::Fail(error);
    return 0;
}

int RunImportAlphamap(cli::Args& args) {
    std::string out;
    auto o = args.take1("-o");
    if (!o) throw cli::UsageError("-o OUT is required");
    auto rest = args.finish();
    if (rest.size() != 2) throw cli::UsageError("FILE and IMAGE are required");
    moraine::CProjectData project;
    if (!Load(rest[0], project)) return 1;
    CAlphamapMan palette;
    std::string error;
    if (!ImportAlphamap(project.grid, palette, rest[1], error)) return cli::Fail(ForTerminal(error));
    // The old records go with their texture names, because the image brings only colours; textures
    // must be assigned again.
    project.palette.clear();
    for (int i = 0; i < palette.GetCount(); ++i)
        project.palette.push_back({palette.GetColour(i), {}});
    return Save(project, *o);
}

// The 16-bit import: samples mapped to --range, else the file's own range, else 0..H; or a DEM's
// samples times --dem-scale.
bool IsPng16File(const std::string& path) {
    std::vector<uint8_t> head;
    std::string error;
    std::FILE* f = moraine::OpenRegularFile(path, error);
    // A file that cannot be opened counts as not 16-bit, which leaves the error message to the
    // loader that runs next.
    if (!f) return false;
    // Reaches the end of a PNG's header chunk, 8 bytes of signature and 25 of IHDR, where the bit
    // depth is stored.
    head.resize(33);
    const size_t n = std::fread(head.data(), 1, head.size(), f);
    std::fclose(f);
    // A shorter file leaves only the bytes really read, so IsPng16 does not judge padding zeros.
    head.resize(n);
    return IsPng16(head);
}

int RunImport16(moraine::CProjectData& project, const std::string& path, float maxHeight,
                const std::optional<std::vector<std::string>>& range,
                const std::optional<std::string>& demScale,
                const std::optional<std::vector<std::string>>& size, const std::string& out) {
    // Without --size both stay 0, which leaves the dimensions to the loader.
    const int w = size ? cli::ToInt((*size)[0], "--size W") : 0;
    const int hgt = size ? cli::ToInt((*size)[1], "--size H") : 0;
    if (w < 0 || hgt < 0) throw cli::UsageError("--size W H must not be negative");
    moraine::GreyImage16 image;
    std::optional<HeightRange> fileRange;
    std::string error;
    if (!LoadHeightmap16(path, w, hgt, image, fileRange, error)) return cli::Fail(error);
    HeightMapping mapping;
    // --dem-scale wins when --range is given as well. With --range 100 300 alone, sample 0 becomes
    // 100 and 65535 becomes 300.
    if (demScale) {
        mapping.dem = true;
        mapping.demScale = cli::ToFloat(*demScale, "--dem-scale");
    } else if (range) {
        mapping.range = {cli::ToFloat((*range)[0], "--range LOW"), cli::ToFloat((*range)[1], "--range HIGH")};
    } else {
        mapping.range = fileRange ? *fileRange : HeightRange{0, maxHeight};
    }
    CUndoStack undo;
    // The import wants an undo stack, but the command ends after one edit, so no capacity is given
    // to it.
    undo.SetCapacity(0);
    if (!moraine::ImportHeightmap16(project.grid, undo, image, mapping, error))
        return cli::Fail(ForTerminal(error));
    if (!mapping.dem) std::cout << "height range " << FormatHeightRange(mapping.range) << "\n";
    return Save(project, out);
}

int RunExportHeightmap(cli::Args& args) {
    auto bits = args.take1("--bits");
    auto rest = args.finish();
    if (rest.size() != 2) throw cli::UsageError("FILE and IMAGE are required");
    if (bits && *bits != "8" && *bits != "16") throw cli::UsageError("--bits is 8 or 16");
    moraine::CProjectData project;
    if (!Load(rest[0], project)) return 1;
    std::string error;
    // A raw file name selects 16 bits even with --bits 8.
    if ((bits && *bits == "16") || IsRaw16Path(rest[1])) {
        HeightRange range;
        if (!ExportHeightmap16(project.grid, rest[1], range, error)) return cli::Fail(error);
        // Samples are spread over 0..65535 and a RAW file has no header to hold the real range, so
        // this line gives the numbers to pass to --range when reading it back.
        std::cout << "height range " << FormatHeightRange(range) << "\n";
        return 0;
    }
    if (!ExportHeightmap(project.grid, rest[1], error)) return cli::Fail(error);
    return 0;
}

int RunImportHeightmap(cli::Args& args) {
    auto o = args.take1("-o");
    auto height = args.take1("--height");
    auto range = args.take("--range", 2);
    auto demScale = args.take1("--dem-scale");
    auto size = args.take("--size", 2);
    if (!o) throw cli::UsageError("-o OUT is required");
    auto rest = args.finish();
    if (rest.size() != 2) throw cli::UsageError("FILE and IMAGE are required");
    // Used on both routes: the height of the brightest grey in an 8-bit image, or the top of the
    // last-resort range in a 16-bit one.
    const float h = height ? cli::ToFloat(*height, "height") : 256.0f;
    moraine::CProjectData project;
    if (!Load(rest[0], project)) return 1;
    // --range, --dem-scale and --size pick the 16-bit route whatever the file is. IsPng16File
    // comes last as it has to open the file; the tests before it need only the arguments.
    if (range || demScale || size || IsRaw16Path(rest[1]) || IsPng16File(rest[1]))
        return RunImport16(project, rest[1], h, range, demScale, size, *o);
    moraine::Image image;
    std::string info, error;
    if (!LoadHeightmapImage(rest[1], image, info, error)) return cli::Fail(error);
    CUndoStack undo;
    undo.SetCapacity(0);
    if (!ImportHeightmap(project.grid, undo, &image, h, error)) return cli::Fail(ForTerminal(error));
    return Save(project, *o);
}

// Takes no -o: DIR is where the demo is written, and no project is read.
int RunDemoMod(cli::Args& args) {
    auto size = args.take1("--texture-size");
    auto rest = args.finish();
    if (rest.size() != 1) throw cli::UsageError("DIR is required");
    const int textureSize = size ? cli::ToInt(*size, "texture size") : 256;
    // A power of two shares no bit with the number below it: 256 & 255 is 0, but 96 & 95 is 64.
    if (textureSize < 8 || textureSize > 4096 || (textureSize & (textureSize - 1)) != 0)
        throw cli::UsageError("--texture-size is a power of two, 8..4096");
    std::string error;
    if (!moraine::WriteDemoMod(rest[0], textureSize, error)) return cli::Fail(error);
    std::cout << "demo work folder written to " << rest[0] << " (project maps/demo.mrn)\n";
    return 0;
}

// These objects exist for their constructors, which add the commands to the table in the order
// written here. The usage text is not read by the parser, so a new option needs both a take call
// and a change here. Each handler is wrapped in Guarded, or a Refused would not become exit status
// 1.
const cli::CliRegistrar
    palette({"palette",
             "FILE -o OUT [--add R G B]... [--colour I R G B] [--texture I PATH [--mod DIR]] "
             "[--swap A B] [--remove I]",
             "palette edits with the Alphamap tab's refusals (applied in that order)",
             [](cli::Args& a) { return Guarded(RunPalette, a); }});
const cli::CliRegistrar paint({"paint", "FILE -o OUT --at COL ROW --index I [--radius R]",
                               "paint the alphamap disc around a vertex",
                               [](cli::Args& a) { return Guarded(RunPaint, a); }});
const cli::CliRegistrar posterize({"posterize", "FILE -o OUT N [--keep-textures]",
                                   "replace palette and alphamap by N height bands (2..255); "
                                   "--keep-textures leaves each remaining index its texture",
                                   [](cli::Args& a) { return Guarded(RunPosterize, a); }});
const cli::CliRegistrar exportAlphamap({"export-alphamap", "FILE IMAGE",
                                        "write the alphamap image (PCX, PNG or BMP by extension)",
                                        [](cli::Args& a) { return Guarded(RunExportAlphamap, a); }});
const cli::CliRegistrar importAlphamap({"import-alphamap", "FILE IMAGE -o OUT",
                                        "read indices and palette colours from an alphamap image",
                                        [](cli::Args& a) { return Guarded(RunImportAlphamap, a); }});
const cli::CliRegistrar exportHeightmap(
    {"export-heightmap", "FILE IMAGE",
     "write the heights as an 8-bit grey image, north edge on top; with --bits 16 or a .r16/.raw "
     "name, the height range as 0..65535 (16-bit PNG or RAW)",
     [](cli::Args& a) { return Guarded(RunExportHeightmap, a); }});
const cli::CliRegistrar importHeightmap(
    {"import-heightmap", "FILE IMAGE [--height H] [--range LOW HIGH] [--dem-scale S] [--size W H] -o OUT",
     "rebuild the terrain from a grey image (brightest grey = H, default 256); 16-bit PNG "
     "and RAW (.r16/.raw, --size or square) map 0..65535 to --range, else the PNG's own "
     "range, else 0..H; --dem-scale reads elevation samples times S above the lowest",
     [](cli::Args& a) { return Guarded(RunImportHeightmap, a); }});

const cli::CliRegistrar
    demoMod({"demo-mod", "DIR [--texture-size N]",
             "write a demo work folder: procedural ground textures and a textured demo project",
             [](cli::Args& a) { return Guarded(RunDemoMod, a); }});

} // namespace

} // namespace moraine::cli
