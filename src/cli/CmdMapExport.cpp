// moraine-cli metashader and export-map: the terrain entity export with every choice of the export
// options, and the metashader it writes, generated on its own.
#include "alphamap/AlphamapImage.h"
#include "alphamap/AlphamapMan.h"
#include "alphamap/TextureList.h"
#include "cli/Cli.h"
#include "common/FileIO.h"
#include "mapio/ExportOptions.h"
#include "mapio/Metashader.h"
#include "mapio/TerrainExport.h"
#include "models/ModelMan.h"
#include "project/ProjectFile.h"
#include "project/ProjectModels.h"

#include <iostream>
#include <optional>

namespace {

namespace fs = std::filesystem;

// A project with its palette textures loaded from the work mod, as the editor holds it after File/Open.
struct ExportDocument {
    moraine::CProjectData project;
    CTextureList textures;
    CAlphamapMan palette;
    CModelMan library;
    std::string title;

    bool Load(const fs::path& file, const std::string& mod, int& status) {
        moraine::ProjectStatus loaded = project.Load(file);
        if (!loaded) {
            status = cli::Fail(loaded.error);
            return false;
        }
        title = file.stem().string();
        moraine::ProjectLookups lookups;
        if (!mod.empty())
            lookups.findTexture = [this](const fs::path& path) { return textures.FindOrLoad(path.string()); };
        auto entries = moraine::ResolvePalette(project.palette, mod, project.version, lookups);
        std::vector<uint32_t> colours;
        for (const auto& entry : entries)
            colours.push_back(entry.colour);
        palette.SetEntries(colours);
        for (size_t i = 0; i < entries.size() && i < size_t(CAlphamapMan::kMaxEntries); ++i)
            palette.SetTexture(static_cast<int>(i), entries[i].texture);
        return true;
    }

    // The export pre-check; its message is followed by "Failed to export", as the editor shows it.
    bool Check(const std::string& mod, int& status) {
        std::string message = CheckExportable(mod, ExportPaletteFrom(palette), project.grid);
        if (message.empty()) return true;
        status = cli::Fail(message + "\nFailed to export");
        return false;
    }
};

std::vector<CMetashaderTexture> MetashaderPalette(const CAlphamapMan& palette) {
    std::vector<CMetashaderTexture> textures;
    for (const CExportPaletteEntry& entry : ExportPaletteFrom(palette))
        textures.push_back(entry.texture);
    return textures;
}

// The progress bar, redrawn only when the shown percentage changes.
void Progress(int done, int total) {
    static int lastPercent = -1;
    const int percent = static_cast<int>(static_cast<long long>(done) * 100 / (total > 0 ? total : 1));
    if (percent == lastPercent && done != total) return;
    lastPercent = percent;
    cli::ShowProgress(done, total);
}

int RunMetashader(cli::Args& args) {
    auto templateName = args.take1("--template");
    auto folder = args.take1("--texture-folder");
    auto name = args.take1("--name");
    const std::string mod = cli::TakeModFolder(args).value_or("");
    auto out = args.take1("-o");
    auto data = args.take1("--data");
    auto rest = args.finish();
    if (rest.size() != 1) throw cli::UsageError("one project FILE is needed");
    if (!templateName) throw cli::UsageError("--template T is required");
    if (!folder) throw cli::UsageError("--texture-folder F is required");
    if (!name) throw cli::UsageError("--name N is required");

    int status = 0;
    ExportDocument doc;
    if (!doc.Load(rest[0], mod, status) || !doc.Check(mod, status)) return status;
    CTextBuffer text;
    std::string error;
    const fs::path templates = cli::DataFolder(data) / "templates";
    if (!GenerateMetashader(text, error, templates, *templateName, *folder, *name,
                            MetashaderPalette(doc.palette), MetashaderGridInfo(doc.project.grid)))
        return cli::Fail(error);
    if (!out) {
        std::cout << text.Str();
        return 0;
    }
    moraine::WriteError written = moraine::WriteFileAtomic(*out, text.Str());
    return written.empty() ? 0 : cli::Fail(written);
}

// The command line's choices, laid over the defaults once the project is loaded.
struct Choices {
    std::optional<std::string> textureFolder, metashaderName, metashaderFile, alphamapFile, gridSize,
        topShader, sideShader;
    bool noMetashader = false, noShaderList = false, noAlphamap = false, noModels = false, skybox = false,
         thin = false, allTriangles = false, insert = false, breath = false, dust = false;

    explicit Choices(cli::Args& args)
        : textureFolder(args.take1("--texture-folder")), metashaderName(args.take1("--name")),
          metashaderFile(args.take1("--metashader-file")), alphamapFile(args.take1("--alphamap-file")),
          gridSize(args.take1("--gridsize")), topShader(args.take1("--top-shader")),
          sideShader(args.take1("--side-shader")), noMetashader(args.flag("--no-metashader")),
          noShaderList(args.flag("--no-shaderlist")), noAlphamap(args.flag("--no-alphamap")),
          noModels(args.flag("--no-models")), skybox(args.flag("--skybox")), thin(args.flag("--thin")),
          allTriangles(args.flag("--all-triangles")), insert(args.flag("--insert")),
          breath(args.flag("--enable-breath")), dust(args.flag("--enable-dust")) {}

    void ApplyTo(CExportOptions& o) const {
        auto set = [](std::string& field, const std::optional<std::string>& value) {
            if (value) field = *value;
        };
        set(o.textureFolder, textureFolder);
        set(o.metashaderName, metashaderName);
        set(o.metashaderFile, metashaderFile);
        set(o.alphamapFile, alphamapFile);
        set(o.gridSize, gridSize);
        set(o.topShader, topShader);
        set(o.sideShader, sideShader);
        o.saveMetashader = !noMetashader;
        o.updateShaderList = !noShaderList;
        o.saveAlphamap = !noAlphamap;
        o.includeModels = !noModels;
        o.skybox = skybox;
        o.thinMesh = thin;
        o.exportAllTriangles = allTriangles;
        o.insertIntoMap = insert;
        o.setEnableBreath = breath;
        o.setEnableDust = dust;
    }
};

int RunExportMap(cli::Args& args) {
    auto mod = cli::TakeModFolder(args);
    auto map = args.take1("--map");
    auto templateName = args.take1("--template");
    auto data = args.take1("--data");
    auto player = args.take("--player-start", 2);
    const bool quake3 = args.flag("--quake3");
    const Choices choices(args);
    auto rest = args.finish();
    if (rest.size() != 1) throw cli::UsageError("one project FILE is needed");
    if (!mod) throw cli::UsageError("--mod DIR is required (or set GameBasePath in Moraine.ini)");
    if (!map) throw cli::UsageError("--map OUT.map is required");
    CVector3 playerPos{0, 0, 0};
    if (player)
        playerPos = {cli::ToFloat((*player)[0], "--player-start X"), cli::ToFloat((*player)[1], "Y"), 0};

    int status = 0;
    ExportDocument doc;
    if (!doc.Load(rest[0], *mod, status) || !doc.Check(*mod, status)) return status;
    CTerrainGrid& grid = doc.project.grid;

    CExportOptions options = DefaultExportOptions(grid, doc.title);
    choices.ApplyTo(options);
    options.playerStart = player.has_value();

    const fs::path templates = cli::DataFolder(data) / "templates";
    const std::vector<std::string> offered = ReadTemplateList(templates);
    options.templateName = templateName ? *templateName : (offered.empty() ? "" : offered.front());

    CTextBuffer metashader;
    if (!options.templateName.empty() && options.saveMetashader) {
        std::string error;
        if (!GenerateMetashader(metashader, error, templates, options.templateName, options.textureFolder,
                                options.metashaderName, MetashaderPalette(doc.palette),
                                MetashaderGridInfo(grid)))
            return cli::Fail(error);
    }
    std::string refusal = CheckExportOptions(options, !options.templateName.empty());
    if (!refusal.empty()) return cli::Fail(refusal);

    CMapExportInput input;
    input.grid = &grid;
    input.palette = ExportPaletteFrom(doc.palette);
    input.gameBasePath = *mod;
    input.isQuake3 = quake3;
    input.templatesDir = templates;
    // Picking reads the triangles' cached corner heights: take them from the committed terrain first.
    for (int t = 0; t < grid.triangleCount(); ++t)
        grid.RefreshTriangleHeights(t);
    if (options.playerStart) {
        CPickResult pick;
        playerPos.z = grid.PickVertex(playerPos.x, playerPos.y, pick) ? pick.height : 0.0f;
        input.playerPos = playerPos;
    }
    if (options.includeModels && !doc.project.models.empty()) {
        doc.library.LoadModels(*mod);
        moraine::PlaceModelRecords(doc.project.models, doc.library);
        doc.library.SnapToTerrain(grid);
        input.models = ModelEntitiesFrom(doc.library);
    }

    CMapExportResult result = ExportTerrain(
        input, options, metashader.Str(), *map,
        [&](const fs::path& path) {
            std::string error;
            WriteAlphamapImage(grid, doc.palette, path.string(), error);
            return error;
        },
        Progress);
    for (const fs::path& path : result.written)
        std::cout << "wrote " << path.string() << "\n";
    if (options.saveMap && result.ok) std::cout << result.brushCount << " brushes\n";
    for (const std::string& error : result.errors)
        cli::Fail(error);
    return result.ok ? 0 : 1;
}

const cli::CliRegistrar registerMetashader({"metashader",
                                            "FILE --template T --texture-folder F --name N [--mod DIR] "
                                            "[-o OUT.shader] [--data DIR]",
                                            "generate the metashader of a project (printed when no -o)",
                                            RunMetashader});

const cli::CliRegistrar registerExportMap(
    {"export-map",
     "FILE --mod DIR --map OUT.map [--template T] [--texture-folder F] [--name N] [--metashader-file "
     "NAME.shader] "
     "[--alphamap-file REL] [--no-metashader] [--no-shaderlist] [--no-alphamap] [--skybox] [--player-start X "
     "Y] [--thin] "
     "[--all-triangles] [--no-models] [--insert] [--gridsize \"A B C\"] [--top-shader S] [--side-shader S] "
     "[--enable-breath] [--enable-dust] [--quake3] [--data DIR]",
     "export the terrain entity map, its metashader and its alphamap into a work mod", RunExportMap});

} // namespace
