// moraine-cli entity: add, list and remove the point entities of a project (spawns, items, lights).
#include "cli/Cli.h"
#include "models/PointEntities.h"
#include "project/ProjectFile.h"
#include "terrain/GridExtent.h"

#include <charconv>
#include <cmath>
#include <iostream>

namespace moraine::cli {

namespace {

// Without a precision argument, to_chars writes the shortest text that reads back as the same
// float, so 64 prints as "64" and 0.1f as "0.1", whatever the locale. That form fits 32 characters
// for every float, which is why the result's error code is not looked at.
std::string Number(float v) {
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, result.ptr);
}

// Yields an exit status and not a bool: 0 means project is filled, anything else is handed back
// unchanged by the callers through "if (int status = Load(...)) return status;".
int Load(const std::string& file, CProjectData& project) {
    auto loaded = project.Load(file);
    if (!loaded) return cli::Fail(loaded.message);
    return 0;
}

int Save(const std::string& out, const CProjectData& project) {
    auto saved = project.Save(out);
    if (!saved) return cli::Fail(saved.error);
    return 0;
}

// Builds and checks the entity completely before the project is read, and reaches Save only after
// the last refusal, so a refused add writes no output. The options are taken before finish(),
// whose result is then counted as the positional arguments.
int RunAdd(cli::Args& args) {
    auto data = args.take1("--data");
    auto out = args.take1("-o");
    auto name = args.take1("--class");
    auto at = args.take("--at", 2);
    auto angle = args.take1("--angle");
    auto height = args.take1("--height");
    auto keys = args.takeAll("--key", 2);
    auto rest = args.finish();
    if (rest.size() != 1) throw cli::UsageError("one project FILE is required");
    if (!out) throw cli::UsageError("-o OUT is required");
    if (!name) throw cli::UsageError("--class CLASS is required");
    if (!at) throw cli::UsageError("--at X Y is required");

    const auto tablePath = cli::DataFolder(data) / "entities" / "classes.txt";
    CEntityClassTable table;
    std::string error;
    if (!table.Load(tablePath, error)) return cli::Fail(error);
    const CEntityClass* entityClass = table.Find(*name);
    if (!entityClass)
        return cli::Fail("unknown entity class " + *name + " (the classes are listed in " +
                         tablePath.string() + ")");
    const float x = cli::ToFloat((*at)[0], "--at X"), y = cli::ToFloat((*at)[1], "--at Y");
    // The class supplies the starting values and the options then overwrite them, so --height,
    // --angle and --key have to be applied after this call.
    CPointEntity entity = NewPointEntity(*entityClass, x, y);
    if (height) entity.position.z = cli::ToFloat(*height, "--height");
    if (angle) entity.angle = cli::ToFloat(*angle, "--angle");
    // A key the entity already has gets the new value in place; a new one is appended. Later pairs
    // see the earlier ones, so "--key wait 5 --key wait 10" ends with wait at 10 and adds no
    // second pair.
    for (const auto& kv : keys) {
        bool replaced = false;
        for (auto& [k, v] : entity.keys)
            if (k == kv[0]) {
                v = kv[1];
                replaced = true;
            }
        if (!replaced) entity.keys.emplace_back(kv[0], kv[1]);
    }
    // Runs after all the overrides, so the values from the command line are checked along with
    // those of the class.
    if (std::string why = CheckPointEntity(entity); !why.empty()) return cli::Fail("refused: " + why);

    CProjectData project;
    if (int status = Load(rest[0], project)) return status;
    // Off the terrain the entity would stand outside the sky box and leak the compiled map.
    if (!GridCovers(project.grid, entity.position.x, entity.position.y))
        return cli::Fail("refused: --at " + (*at)[0] + " " + (*at)[1] + " is off the terrain (" +
                         GridExtentText(project.grid) + ")");
    // The test is >= because one more is about to be added: a project holding exactly
    // kMaxPointEntities is already full.
    if (project.extras.entities.size() >= kMaxPointEntities)
        return cli::Fail("the project already holds " + std::to_string(kMaxPointEntities) + " entities");
    // Appending leaves the indices of the existing entities unchanged. The entity is moved from
    // here, so its position has to be read before this line.
    project.extras.entities.push_back(std::move(entity));
    return Save(*out, project);
}

// Reads the project without saving it. Both forms print the entities in stored order; the text
// form shows only X and Y of the player start, while the JSON form adds Z.
int RunList(cli::Args& args) {
    const bool json = args.flag("--json");
    auto rest = args.finish();
    if (rest.size() != 1) throw cli::UsageError("one project FILE is required");
    CProjectData project;
    if (int status = Load(rest[0], project)) return status;
    const auto& entities = project.extras.entities;
    const CVector3& start = project.extras.playerStart;
    if (!json) {
        if (project.extras.hasPlayerStart)
            std::cout << "player start  " << Number(start.x) << " " << Number(start.y) << "\n";
        // The number at the start of each line is the one that remove expects after --index.
        for (size_t i = 0; i < entities.size(); ++i) {
            const CPointEntity& e = entities[i];
            std::cout << i << "  " << e.classname << "  at " << Number(e.position.x) << " "
                      << Number(e.position.y) << "  height " << Number(e.position.z) << "  angle "
                      << Number(e.angle);
            for (const auto& [key, value] : e.keys)
                std::cout << "  \"" << key << "\" \"" << value << "\"";
            std::cout << "\n";
        }
        return 0;
    }
    // The JSON is put together by hand: strings go through JsonString for quoting, numbers through
    // Number. playerStart is present in either case, as null when the project has none.
    std::cout << "{\"playerStart\": ";
    if (project.extras.hasPlayerStart)
        std::cout << "[" << Number(start.x) << ", " << Number(start.y) << ", " << Number(start.z) << "]";
    else
        std::cout << "null";
    std::cout << ", \"entities\": [";
    for (size_t i = 0; i < entities.size(); ++i) {
        const CPointEntity& e = entities[i];
        // The separator goes before each object, and the first gets only a newline, so no comma is
        // left after the last one.
        std::cout << (i ? ",\n" : "\n") << "  {\"class\": " << cli::JsonString(e.classname)
                  << ", \"position\": [" << Number(e.position.x) << ", " << Number(e.position.y)
                  << "], \"height\": " << Number(e.position.z) << ", \"angle\": " << Number(e.angle)
                  << ", \"keys\": {";
        for (size_t k = 0; k < e.keys.size(); ++k)
            std::cout << (k ? ", " : "") << cli::JsonString(e.keys[k].first) << ": "
                      << cli::JsonString(e.keys[k].second);
        std::cout << "}}";
    }
    // With no entities the bracket closes on the same line, giving "entities": []; otherwise it
    // goes on a line of its own.
    std::cout << (entities.empty() ? "]}\n" : "\n]}\n");
    return 0;
}

int RunRemove(cli::Args& args) {
    auto out = args.take1("-o");
    auto index = args.take1("--index");
    auto rest = args.finish();
    if (rest.size() != 1) throw cli::UsageError("one project FILE is required");
    if (!out) throw cli::UsageError("-o OUT is required");
    if (!index) throw cli::UsageError("--index N is required");
    const int n = cli::ToInt(*index, "--index");
    CProjectData project;
    if (int status = Load(rest[0], project)) return status;
    auto& entities = project.extras.entities;
    // The sign is tested before the cast to size_t, so the cast only sees values from 0 up. With 3
    // entities, 0 to 2 pass and 3 is refused.
    if (n < 0 || static_cast<size_t>(n) >= entities.size())
        return cli::Fail("no entity " + *index + " (the project has " + std::to_string(entities.size()) +
                         ")");
    // Later entities move down by one: after removing 2, the former 3 is 2. To remove several by
    // the numbers of one listing, start with the highest.
    entities.erase(entities.begin() + n);
    return Save(*out, project);
}

// takeFront removes the action word, so the chosen handler finds only its own arguments; left in
// place, it would count as a second positional argument and fail the handlers' size check.
int RunEntity(cli::Args& args) {
    const auto action = args.takeFront();
    if (!action) throw cli::UsageError("an action is needed: add, list or remove");
    if (*action == "add") return RunAdd(args);
    if (*action == "list") return RunList(args);
    if (*action == "remove") return RunRemove(args);
    throw cli::UsageError("unknown action " + *action + " (add, list or remove)");
}

// Nothing else here refers to this object: constructing it during static initialization is what
// hands the command's name, usage, help and handler to the registrar.
const cli::CliRegistrar registerEntity(
    {"entity",
     "add FILE -o OUT --class CLASS --at X Y [--angle A] [--height H] [--key KEY VALUE]... [--data DIR] | "
     "list FILE [--json] | remove FILE -o OUT --index N",
     "add, list or remove the point entities of a project (spawns, weapons, items, flags, lights); add "
     "takes the class's keys and height above the ground from the entity class table, --key sets one "
     "more or replaces one; list prints class, position, height, angle and keys (and the player start)",
     RunEntity});

} // namespace

} // namespace moraine::cli
