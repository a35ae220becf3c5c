// moraine-cli models and place: list the MD3 model library of a work mod, place a model in a project.
#include "cli/Cli.h"
#include "models/ModelMan.h"
#include "project/ProjectFile.h"
#include "project/ProjectModels.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>

namespace moraine::cli {

namespace {

namespace fs = std::filesystem;

// Shortest text that reads back as the same float.
std::string Number(float v) {
    if (!std::isfinite(v)) return "null";
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, result.ptr);
}

std::string Vector(const CVector3& v, bool json) {
    if (json) return "[" + Number(v.x) + ", " + Number(v.y) + ", " + Number(v.z) + "]";
    return Number(v.x) + " " + Number(v.y) + " " + Number(v.z);
}

// Lists the library of the work mod's game files (its base game and archives included); false (after the
// message) when the folder itself is missing. A mod without models is not an error: the library is then
// empty, as in the editor. Models are read as they are required.
bool LoadLibrary(const std::string& mod, CModelMan& library, int& status) {
    std::error_code ec;
    if (!fs::is_directory(mod, ec)) {
        status = cli::Fail("work mod folder not found: " + mod);
        return false;
    }
    if (!library.LoadModels(std::make_shared<const moraine::Vfs>(cli::OpenGameFiles(mod)), mod))
        std::cerr << "moraine-cli: no .md3 model below " << mod << "/models\n";
    return true;
}

void PrintText(const CModelMan& library) {
    for (const auto& m : library.models) {
        std::cout << m->DisplayName();
        if (m->IsValid())
            std::cout << "  min " << Vector(m->boundsMin, false) << "  max " << Vector(m->boundsMax, false);
        else
            std::cout << "  unreadable: " << m->LoadError();
        std::cout << "\n";
    }
}

void PrintJson(const CModelMan& library) {
    std::cout << "[";
    for (size_t i = 0; i < library.models.size(); ++i) {
        const CMd3Model& m = *library.models[i];
        std::cout << (i ? ",\n" : "\n") << "  {\"name\": " << cli::JsonString(m.DisplayName())
                  << ", \"path\": " << cli::JsonString(m.path) << ", ";
        if (m.IsValid())
            std::cout << "\"boundsMin\": " << Vector(m.boundsMin, true)
                      << ", \"boundsMax\": " << Vector(m.boundsMax, true) << "}";
        else
            std::cout << "\"boundsMin\": null, \"boundsMax\": null, \"error\": "
                      << cli::JsonString(m.LoadError()) << "}";
    }
    std::cout << (library.models.empty() ? "]\n" : "\n]\n");
}

int RunModels(cli::Args& args) {
    const bool json = args.flag("--json");
    auto mod = cli::TakeModFolder(args);
    if (!args.finish().empty()) throw cli::UsageError("unexpected argument");
    if (!mod) throw cli::UsageError("--mod DIR is required (or set GameBasePath in Moraine.ini)");

    CModelMan library;
    int status = 0;
    if (!LoadLibrary(*mod, library, status)) return status;
    // The listing shows every model's bounds: each file is read here.
    for (const auto& m : library.models)
        if (!library.Require(*m).IsValid())
            std::cerr << "moraine-cli: " << m->path << ": " << m->LoadError() << "\n";
    if (json)
        PrintJson(library);
    else
        PrintText(library);
    return 0;
}

int RunPlace(cli::Args& args) {
    auto mod = cli::TakeModFolder(args);
    auto out = args.take1("-o");
    auto name = args.take1("--model");
    auto at = args.take("--at", 3);
    auto angle = args.take1("--angle");
    auto scale = args.take1("--scale");
    CModelKeys keys;
    keys.keepHeight = args.flag("--keep-z");
    auto rest = args.finish();
    if (rest.size() != 1) throw cli::UsageError("one project FILE is required");
    if (!mod) throw cli::UsageError("--mod DIR is required (or set GameBasePath in Moraine.ini)");
    if (!out) throw cli::UsageError("-o OUT is required");
    if (!name) throw cli::UsageError("--model NAME is required");
    if (!at) throw cli::UsageError("--at X Y Z is required");
    const CVector3 position(cli::ToFloat((*at)[0], "--at X"), cli::ToFloat((*at)[1], "--at Y"),
                            cli::ToFloat((*at)[2], "--at Z"));
    if (angle) keys.angle = cli::ToFloat(*angle, "--angle");
    if (scale) keys.scale = cli::ToFloat(*scale, "--scale");
    if (!(keys.scale > 0)) throw cli::UsageError("--scale must be above 0");

    CTerrainGrid grid;
    grid.Reset();
    std::vector<moraine::CPaletteRecord> palette;
    std::vector<moraine::CModelRecord> models;
    auto loaded = moraine::LoadProject(rest[0], grid, palette, models);
    if (!loaded) return cli::Fail(loaded.message);

    CModelMan library;
    int status = 0;
    if (!LoadLibrary(*mod, library, status)) return status;
    const CMd3Model* model = library.FindModelByName(*name);
    if (!model) return cli::Fail("no model named " + *name + " in " + *mod + "/models");
    // Only the model placed is read: a bad file elsewhere in the library does not matter here.
    if (!library.Require(*model).IsValid()) return cli::Fail(model->path + ": " + model->LoadError());

    // Records already in the file stay as they are, even those this library does not hold.
    models.push_back({moraine::ModelRecordName(*model), position, keys});
    auto saved = moraine::SaveProject(*out, grid, palette, models);
    if (!saved) return cli::Fail(saved.error);
    return 0;
}

const cli::CliRegistrar registerModels({"models", "--mod DIR [--json]",
                                        "list the MD3 model library below the work mod's models folder",
                                        RunModels});
const cli::CliRegistrar registerPlace(
    {"place", "FILE --mod DIR -o OUT --model NAME --at X Y Z [--angle A] [--scale S] [--keep-z]",
     "add a placed model to a project (NAME as models lists it); --angle turns it about Z (degrees) and "
     "--scale sizes it, written as the misc_model's angle and modelscale; without --keep-z it stands on "
     "the terrain when exported, with it Z is kept",
     RunPlace});

} // namespace

} // namespace moraine::cli
