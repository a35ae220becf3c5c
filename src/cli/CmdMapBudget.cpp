// moraine-cli map-budget: what the export of a project writes and what q3map2 makes of it, against the
// compilers' and the engine's limits.
#include "cli/Cli.h"
#include "common/Settings.h"
#include "document/Document.h"
#include "mapio/MapBudget.h"

#include <iostream>

namespace moraine::cli {

namespace {

// Counts what exporting one project would produce and prints it, as JSON or as readable lines,
// without writing a map. The options are taken from args first, because finish() must leave just
// the project file behind. They are then laid over the document's default export options, and
// Document::MapBudget turns the result into the budget that is printed. A limit that is exceeded
// is reported as text but does not change the exit status, which stays 0.
int RunMapBudget(cli::Args& args) {
    const bool json = args.flag("--json");
    auto optimise = args.take1("--optimise");
    const bool skybox = args.flag("--skybox");
    const bool allTriangles = args.flag("--all-triangles");
    const bool noModels = args.flag("--no-models");
    const bool insert = args.flag("--insert");
    auto sideShader = args.take1("--side-shader");
    auto mod = cli::TakeModFolder(args);
    auto rest = args.finish();
    if (rest.size() != 1) throw cli::UsageError("one project FILE is needed");

    CSettings settings;
    // Without a mod folder the base path is empty; the budget is still made, only without the
    // model library.
    settings.GameBasePath = mod.value_or("");
    moraine::Document doc(settings, cli::DataFolder(std::nullopt));
    // Placed models count, and keep the ground under them, only when the library can find them.
    if (mod && !noModels) doc.LoadModelLibrary();
    if (moraine::Result opened = doc.Open(rest[0]); !opened) return cli::Fail(opened.message);
    CExportOptions options = doc.DefaultExportOptions();
    options.skybox = skybox;
    options.exportAllTriangles = allTriangles;
    options.includeModels = !noModels;
    options.insertIntoMap = insert;
    if (sideShader) options.sideShader = *sideShader;
    if (optimise) {
        options.optimise = 1;
        options.optimiseTolerance = cli::ToFloat(*optimise, "--optimise TOLERANCE");
        // Written as a negated range test so that a NaN is refused too: comparisons with NaN are
        // false, so testing for "below 0 or above the maximum" would let it through. Both ends of
        // the range are accepted.
        if (!(options.optimiseTolerance >= 0 && options.optimiseTolerance <= kMaxOptimiseTolerance))
            throw cli::UsageError("--optimise TOLERANCE must be from 0 to " +
                                  std::to_string(static_cast<int>(kMaxOptimiseTolerance)) + " map units");
    }
    const CMapBudget budget = doc.MapBudget(options);
    if (json) {
        std::cout << BudgetJson(budget);
        return 0;
    }
    for (const std::string& line : BudgetLines(budget))
        std::cout << line << "\n";
    // Reached for text output only, since --json has returned by now. A script that reads the JSON
    // has to find excesses in the budget itself.
    for (const std::string& excess : BudgetExcesses(budget))
        std::cout << "Over the limit: " << excess << "\n";
    return 0;
}

const cli::CliRegistrar registerMapBudget(
    {"map-budget",
     "FILE [--json] [--optimise TOLERANCE] [--skybox] [--all-triangles] [--no-models] [--insert] "
     "[--side-shader S] [--mod DIR]",
     "what the export writes (brushes, brush sides, draw surfaces before -meta, the alphamap) against the "
     "limits of q3map2 and the engine; --optimise TOLERANCE counts the merged terrain",
     RunMapBudget});

} // namespace

} // namespace moraine::cli
