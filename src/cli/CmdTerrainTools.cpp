// moraine-cli erode, stamp and scatter: hydraulic and thermal erosion, grey images pressed into the
// terrain, and models placed by rules.
#include "cli/Cli.h"
#include "common/ImageGrey16.h"
#include "models/ModelMan.h"
#include "models/PointEntities.h"
#include "models/Scatter.h"
#include "project/ProjectFile.h"
#include "project/ProjectModels.h"
#include "terrain/Erosion.h"
#include "terrain/Stamp.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

namespace moraine::cli {

namespace {

// ToInt gives a signed value, so seeds run from 0 to 2147483647. Without the test, -1 would turn
// into 4294967295 in the cast.
uint32_t ToSeed(const std::string& text) {
    const int v = cli::ToInt(text, "--seed");
    if (v < 0) throw cli::UsageError("--seed must be 0 or more");
    return uint32_t(v);
}

// Used to find where the values of --indices end. The brush command has its own copy in another
// unnamed namespace, so a change here does not reach it.
bool IsNumber(const std::string& text) {
    if (text.empty()) return false;
    char* end = nullptr;
    std::strtod(text.c_str(), &end);
    return end && *end == '\0';
}

// The placed models stand on the terrain's new ground, as the editor settles them after the edit
// (a model that keeps its own height stays).
void SettleProjectModels(CProjectData& project) {
    // Run this after the last height change, since it reads the finished ground. Only z is
    // written; x and y stay as placed.
    CTerrainGrid& grid = project.grid;
    grid.SelectHeightBuffer(0);
    for (auto& model : project.models) {
        if (model.keys.keepHeight) continue;
        const int tri = grid.FindTriangleAt(model.position.x, model.position.y);
        // A model outside the terrain has no ground to stand on and keeps its z.
        if (tri < 0) continue;
        // Edits write vertex heights, while the triangles hold cached ones that may be stale or
        // not yet set after a load. Without this refresh the pick could return the old ground.
        // Only the triangle under the model is needed, so the others are left alone.
        grid.RefreshTriangleHeights(tri);
        CPickResult pick;
        if (grid.PickVertex(model.position.x, model.position.y, pick)) model.position.z = pick.height;
    }
}

// Data runs from the loaded grid into a separate height field, through Erode, back into the grid,
// and then to the models. Each step needs the result of the one before.
int RunErode(cli::Args& args) {
    auto out = args.take1("-o");
    auto kind = args.take1("--kind");
    auto seed = args.take1("--seed");
    auto iterations = args.take1("--iterations");
    auto strength = args.take1("--strength");
    auto talus = args.take1("--talus");
    auto at = args.take("--at", 2);
    auto radius = args.take1("--radius");
    const auto rest = args.finish();
    if (rest.size() != 1) throw cli::UsageError("one project FILE is required");
    if (!out) throw cli::UsageError("-o OUT is required");
    if (!kind || (*kind != "hydraulic" && *kind != "thermal"))
        throw cli::UsageError("--kind must be hydraulic or thermal");
    // The two has_value results differ exactly when one option came without the other, so this one
    // test covers both mistakes.
    if (at.has_value() != radius.has_value()) throw cli::UsageError("--at X Y and --radius R go together");
    ErosionSettings s;
    s.kind = *kind == "thermal" ? ErosionKind::Thermal : ErosionKind::Hydraulic;
    // For thermal erosion 50 is the final default. For hydraulic erosion 50000 only gives
    // CheckErosionSettings a count to judge, because the real default depends on a grid that is
    // not loaded yet.
    s.iterations = s.kind == ErosionKind::Thermal ? 50 : 50000;
    if (seed) s.seed = ToSeed(*seed);
    if (iterations) s.iterations = cli::ToInt(*iterations, "--iterations");
    if (strength) s.strength = cli::ToFloat(*strength, "--strength");
    if (talus) s.talusDegrees = cli::ToFloat(*talus, "--talus");
    if (at) {
        s.within = true;
        s.x = cli::ToFloat((*at)[0], "--at X");
        s.y = cli::ToFloat((*at)[1], "--at Y");
        s.radius = cli::ToFloat(*radius, "--radius");
    }
    // Settings are judged before loading, so a bad value is reported at once and as a usage error.
    if (std::string error = CheckErosionSettings(s); !error.empty()) throw cli::UsageError(error);

    CProjectData project;
    if (auto status = project.Load(rest[0]); !status) return cli::Fail(status.message);
    // Replaces the provisional count now that the number of vertices is known. A count given with
    // --iterations is left as it is.
    if (s.kind == ErosionKind::Hydraulic && !iterations)
        s.iterations = DefaultDroplets(project.grid.vertsX(), project.grid.vertsY());
    HeightField field = CopyHeightField(project.grid);
    Erode(field, s, [](int64_t done, int64_t total) {
        // Progress is scaled to thousandths: 12500 of 50000 gives 250. Multiplying first matters,
        // since done / total alone would be 0 until the end, and the product is formed in 64 bits
        // before it is narrowed to int.
        ShowProgress(int(done * 1000 / total), 1000);
        return true;
    });
    StoreHeightField(project.grid, field);
    // Must follow StoreHeightField, because the models are settled on the grid and not on the
    // working copy.
    SettleProjectModels(project);
    if (auto status = project.Save(*out); !status) return cli::Fail(status.error);
    return 0;
}

// The positional order is FILE, then IMAGE. The image is read and checked before the project, so
// an unreadable picture fails before any terrain work.
int RunStamp(cli::Args& args) {
    auto out = args.take1("-o");
    auto at = args.take("--at", 2);
    auto radius = args.take1("--radius");
    auto angle = args.take1("--angle");
    auto height = args.take1("--height");
    auto mode = args.take1("--mode");
    const auto rest = args.finish();
    if (rest.size() != 2) throw cli::UsageError("FILE and IMAGE are required");
    if (!out) throw cli::UsageError("-o OUT is required");
    if (!at) throw cli::UsageError("--at X Y is required");
    StampSettings s;
    s.x = cli::ToFloat((*at)[0], "--at X");
    s.y = cli::ToFloat((*at)[1], "--at Y");
    if (radius) s.radius = cli::ToFloat(*radius, "--radius");
    if (angle) s.angle = cli::ToFloat(*angle, "--angle");
    if (height) s.height = cli::ToFloat(*height, "--height");
    if (mode) {
        // The default mode is cleared so that an unknown name can be told from a match. The loop
        // relies on the modes being consecutive from StampAdd to StampReplace and on
        // kStampModeNames being indexed by them.
        s.mode = -1;
        for (int m = StampAdd; m <= StampReplace; ++m)
            if (*mode == kStampModeNames[m]) s.mode = m;
        if (s.mode < 0) throw cli::UsageError("--mode must be add, compare or replace");
    }
    GreyImage16 image;
    std::string error;
    if (!LoadGreyImage(rest[1], image, error)) return cli::Fail(error);
    // This check needs the loaded image as well as the settings, so it reports through Fail and
    // not as a usage error.
    if (error = CheckStamp(image, s); !error.empty()) return cli::Fail(error);
    CProjectData project;
    if (auto status = project.Load(rest[0]); !status) return cli::Fail(status.message);
    int first = -1, last = -1;
    project.grid.SelectHeightBuffer(0);
    ApplyStamp(project.grid, image, s, first, last);
    // first is still -1 when the stamp touched nothing. That is only a warning: the project is
    // saved all the same and the command returns 0.
    if (first < 0) std::cerr << "moraine-cli: the stamp lies off the terrain: nothing changed\n";
    // The lift moves ground and models together, including those that keep their own height.
    // Settling then puts the remaining models on the stamped surface at its final level.
    LiftProjectBase(project);
    SettleProjectModels(project);
    if (auto status = project.Save(*out); !status) return cli::Fail(status.error);
    return 0;
}

// Point entities of a class from the data folder's table at the points the rules give.
int ScatterEntities(CProjectData& project, const std::string& className,
                    const std::optional<std::string>& data, const ScatterRules& rules,
                    const std::string& out) {
    const auto tablePath = cli::DataFolder(data) / "entities" / "classes.txt";
    CEntityClassTable table;
    std::string error;
    if (!table.Load(tablePath, error)) return cli::Fail(error);
    // entityClass points to the entry found in the table, so table has to stay alive until the
    // entities below are built.
    const CEntityClass* entityClass = table.Find(className);
    if (!entityClass)
        return cli::Fail("unknown entity class " + className + " (the classes are listed in " +
                         tablePath.string() + ")");
    // Spacing is measured from models and entities alike. The positions are copied before anything
    // is added, so the list describes the project as it was loaded.
    std::vector<CVector3> existing;
    for (const auto& m : project.models)
        existing.push_back(m.position);
    auto& entities = project.extras.entities;
    for (const auto& e : entities)
        existing.push_back(e.position);
    auto points = Scatter(project.grid, rules, existing, error);
    if (!error.empty()) return cli::Fail(error);
    // The sizes are unsigned, so a project already over the limit must not be subtracted directly.
    // With a limit of 100 and 120 entities, min gives 100 - 100 = 0, where 100 - 120 would wrap to
    // a huge number.
    const size_t room = kMaxPointEntities - std::min(kMaxPointEntities, entities.size());
    if (points.size() > room) {
        // The surplus is worked out before resize, which would make it 0. The first points in
        // Scatter's order are kept.
        std::cerr << "moraine-cli: " << points.size() - room << " more would pass the project's "
                  << kMaxPointEntities << " entities: they were left out\n";
        points.resize(room);
    }
    // Only position and angle are handed on. The scale of a point has no use here, which is why
    // RunScatter refuses --scale together with --entity.
    for (const auto& p : points)
        entities.push_back(NewPointEntity(*entityClass, p.position.x, p.position.y, p.angle));
    std::cout << points.size() << " " << entityClass->name << (points.size() == 1 ? " entity" : " entities")
              << " scattered (" << entities.size() << " in all)\n";
    if (auto status = project.Save(out); !status) return cli::Fail(status.error);
    return 0;
}

// Serves two jobs with one set of rules: models are placed here, entities in ScatterEntities. The
// rules are complete before the project is loaded, and the paths part right after.
int RunScatter(cli::Args& args) {
    auto mod = cli::TakeModFolder(args);
    auto out = args.take1("-o");
    auto name = args.take1("--model");
    auto density = args.take1("--density");
    auto seed = args.take1("--seed");
    auto maxSlope = args.take1("--max-slope");
    auto height = args.take("--height", 2);
    auto indices = args.takeList("--indices", IsNumber);
    auto angle = args.take("--angle", 2);
    auto scale = args.take("--scale", 2);
    auto spacing = args.take1("--spacing");
    auto entityClassName = args.take1("--entity");
    auto data = args.take1("--data");
    const auto rest = args.finish();
    if (rest.size() != 1) throw cli::UsageError("one project FILE is required");
    if (!out) throw cli::UsageError("-o OUT is required");
    // The test is true when both names are given and when neither is, so exactly one gets through.
    if (name.has_value() == entityClassName.has_value())
        throw cli::UsageError("one of --model NAME and --entity CLASS is required");
    // Only models need the game files, so an entity run goes on without a mod folder.
    if (name && !mod) throw cli::UsageError("--mod DIR is required (or set GameBasePath in Moraine.ini)");
    if (entityClassName && scale) throw cli::UsageError("--scale belongs to --model: entities have no scale");
    if (!density) throw cli::UsageError("--density D is required");
    ScatterRules r;
    r.density = cli::ToFloat(*density, "--density");
    if (seed) r.seed = ToSeed(*seed);
    if (maxSlope) r.maxSlope = cli::ToFloat(*maxSlope, "--max-slope");
    // The flag is what marks the limits as given, since no height value could stand for no limit.
    if (height) {
        r.limitHeight = true;
        r.minHeight = cli::ToFloat((*height)[0], "--height MIN");
        r.maxHeight = cli::ToFloat((*height)[1], "--height MAX");
    }
    if (indices)
        for (const auto& i : *indices)
            r.indices.push_back(cli::ToInt(i, "--indices"));
    if (angle) {
        r.minAngle = cli::ToFloat((*angle)[0], "--angle MIN");
        r.maxAngle = cli::ToFloat((*angle)[1], "--angle MAX");
    }
    if (scale) {
        r.minScale = cli::ToFloat((*scale)[0], "--scale MIN");
        r.maxScale = cli::ToFloat((*scale)[1], "--scale MAX");
    }
    if (spacing) r.spacing = cli::ToFloat(*spacing, "--spacing");

    CProjectData project;
    if (auto status = project.Load(rest[0]); !status) return cli::Fail(status.message);
    // Must branch off before the mod folder is used: mod may be empty for an entity run, and
    // reading it then would be undefined. Below this line name is set, and the check above has
    // made sure that mod is too.
    if (entityClassName) return ScatterEntities(project, *entityClassName, data, r, *out);
    std::error_code ec;
    // The overload with an error code does not throw, so a path that cannot be examined ends in
    // the same message as one that is not a folder.
    if (!std::filesystem::is_directory(*mod, ec)) return cli::Fail("work mod folder not found: " + *mod);
    CModelMan library;
    library.LoadModels(std::make_shared<const Vfs>(cli::OpenGameFiles(*mod)), *mod);
    // The pointer comes from library, so library must outlive the uses of model down to the record
    // name.
    const CMd3Model* model = library.FindModelByName(*name);
    if (!model) return cli::Fail("no model named " + *name + " in " + *mod + "/models");
    // The model must prove readable before any point is computed, so a broken file never ends up
    // placed in the project.
    if (!library.Require(*model).IsValid()) return cli::Fail(model->path + ": " + model->LoadError());

    // Here only models count for the spacing; the project's point entities are not added to the
    // list as they are in ScatterEntities.
    std::vector<CVector3> existing;
    for (const auto& m : project.models)
        existing.push_back(m.position);
    std::string error;
    const auto points = Scatter(project.grid, r, existing, error);
    if (!error.empty()) return cli::Fail(error);
    const std::string stored = ModelRecordName(*model);
    // Each copy stores the same record name with its own angle and scale. The final false is
    // keepHeight, so a later erode or stamp will settle these models on the new ground.
    for (const auto& p : points)
        project.models.push_back({stored, p.position, CModelKeys{p.angle, p.scale, false}});
    std::cout << points.size() << (points.size() == 1 ? " model" : " models") << " scattered ("
              << project.models.size() << " placed in all)\n";
    if (auto status = project.Save(*out); !status) return cli::Fail(status.error);
    return 0;
}

// The default of 50 passes is typed out here and set in RunErode, so the two have to be changed
// together.
const cli::CliRegistrar registerErode(
    {"erode",
     "FILE -o OUT --kind hydraulic|thermal [--seed N] [--iterations N] [--strength S] [--talus DEG] "
     "[--at X Y --radius R]",
     "erode the heights: hydraulic droplets (N droplets, default one per vertex, 1000 to 200000) or thermal "
     "sliding (N passes, "
     "default 50, slopes above --talus degrees, default 35); strength 0..1 (default 0.5); the same seed "
     "gives the same terrain; --at/--radius keep it to a disc",
     RunErode});
// RunStamp sets no radius, height or mode of its own when an option is absent; the defaults named
// here are those of StampSettings and must follow it.
const cli::CliRegistrar registerStamp(
    {"stamp",
     "FILE IMAGE -o OUT --at X Y [--radius R] [--angle DEG] [--height H] [--mode add|compare|replace]",
     "press a grey image (8 or 16 bit) into the heights: it covers the 2R square box turned by the angle, "
     "white standing for H (defaults: R 512, H 256, add)",
     RunStamp});
// The bracketed alternatives mirror the checks in RunScatter: one of --model and --entity, with
// --mod tied to the first. --scale is listed for both but works only with --model.
const cli::CliRegistrar registerScatter(
    {"scatter",
     "FILE -o OUT (--mod DIR --model NAME | --entity CLASS [--data DIR]) --density D [--seed N] "
     "[--max-slope DEG] [--height MIN MAX] [--indices I...] [--angle MIN MAX] [--scale MIN MAX] "
     "[--spacing UNITS]",
     "place models or point entities by rules: D tries per 1,000 x 1,000 units, kept where slope, height and "
     "palette index "
     "suit and no other model stands within the spacing; random angle and scale in their ranges",
     RunScatter});

} // namespace

} // namespace moraine::cli
