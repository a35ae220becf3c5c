// moraine-cli map-info and import-map: File > Import > Radiant map on project files. The import dialog's
// list becomes map-info; the choices of its options become import-map's options.
#include "cli/Cli.h"
#include "common/Settings.h"
#include "document/Document.h"
#include "mapio/TerrainImport.h"

#include <iostream>

namespace moraine::cli {

namespace {

int RunMapInfo(cli::Args& args) {
    auto rest = args.finish();
    if (rest.size() != 1) throw cli::UsageError("one MAP is needed");
    const ResultOf<CMapInfo> read = ReadMapInfo(rest[0]);
    if (!read) return cli::Fail(read.message);
    const CMapInfo& info = read.value();
    std::cout << "Filename : " << info.path.string() << "\nmessage : " << info.message << "\n";
    std::cout << "terrains : " << info.terrains.size() << "\n";
    for (const CMapTerrainInfo& t : info.terrains)
        std::cout << t.number << "\tlayers " << t.layers << "\tshader " << t.shader << "\talphamap "
                  << t.alphamap << "\n";
    return 0;
}

int RunImportMap(cli::Args& args) {
    auto mod = cli::TakeModFolder(args);
    auto out = args.take1("-o");
    auto terrain = args.take1("--terrain");
    const bool world = args.flag("--world");
    const bool models = args.flag("--models");
    const bool entities = args.flag("--entities");
    auto rest = args.finish();
    if (rest.size() != 1) throw cli::UsageError("one MAP is needed");
    if (!mod) throw cli::UsageError("--mod DIR is required (or set GameBasePath in Moraine.ini)");
    if (!out) throw cli::UsageError("-o OUT.mrn is required");

    CSettings settings;
    settings.GameBasePath = *mod;
    moraine::Document doc(settings, cli::DataFolder(std::nullopt));
    CMapImportOptions options;
    options.workFolder = *mod;
    options.importWorld = world;
    options.importModels = models;
    options.importEntities = entities;
    // Without --terrain the map's first terrain is taken, as a mapper would pick it in the list. The
    // import's own walk counts the terrains: the map is read once.
    options.selectedTerrain = terrain ? cli::ToInt(*terrain, "--terrain") : 0;

    // A new document: the default grid, an empty palette.
    doc.New();
    // The map's models are placed from the work folder's library.
    if (models) doc.LoadModelLibrary();
    CMapImportResult result;
    if (moraine::Result imported = doc.ImportMap(rest[0], options, result); !imported)
        return cli::Fail(imported.message);
    // A project without the terrain it was asked for would be a blank one passed off as the import.
    if (result.terrainCount == 0)
        return cli::Fail("The map " + rest[0] +
                         " holds no terrain (a func_group with \"terrain\" \"1\"): nothing was imported");
    if (terrain && (options.selectedTerrain < 0 || options.selectedTerrain >= result.terrainCount))
        return cli::Fail("The map has no terrain " + *terrain + " (it has " +
                         std::to_string(result.terrainCount) + ")");
    if (!terrain && result.terrainCount > 1)
        std::cerr << "moraine-cli: the map holds " << result.terrainCount
                  << " terrains; importing terrain 0 (choose with --terrain N)\n";
    if (options.selectedTerrain >= 0 && !result.terrainRebuilt)
        return cli::Fail(result.notes.empty() ? "No terrain was rebuilt" : result.notes.front());
    if (moraine::Result saved = doc.Save(*out); !saved) return cli::Fail(saved.message);

    for (const std::string& note : result.notes)
        std::cerr << "moraine-cli: " << note << "\n";
    const CTerrainGrid& g = doc.grid();
    if (result.terrainRebuilt) {
        int excluded = 0;
        for (int t = 0; t < g.triangleCount(); ++t)
            excluded += g.IsExcluded(t) ? 1 : 0;
        std::cout << "terrain " << options.selectedTerrain << ": " << g.cellsX() << " x " << g.cellsY()
                  << " cells over " << g.widthX() << " x " << g.widthY() << ", origin " << g.GetOrigin().x
                  << " " << g.GetOrigin().y << " " << g.GetOrigin().z << ", " << excluded
                  << " excluded triangles\n";
        std::cout << "palette: " << doc.palette().GetCount() << " indices, " << result.texturesMatched
                  << " texture shaders matched\n";
    }
    if (models) std::cout << "models: " << doc.models().placed.size() << " placed\n";
    if (entities) std::cout << "entities: " << doc.entities().size() << " placed\n";
    if (world) std::cout << "world: " << result.worldBrushes << " brushes (shown by the editor, not saved)\n";
    return 0;
}

const cli::CliRegistrar mapInfo({"map-info", "MAP",
                                 "list the terrain entities of a Radiant map and its worldspawn message",
                                 RunMapInfo});
const cli::CliRegistrar importMap({"import-map",
                                   "MAP --mod DIR -o OUT [--terrain N] [--world] [--models] [--entities]",
                                   "rebuild a terrain (and palette, textures) from a Radiant map; --models "
                                   "places its misc_models, --entities its point entities (the first "
                                   "info_player_start becomes the player start)",
                                   RunImportMap});

} // namespace

} // namespace moraine::cli
