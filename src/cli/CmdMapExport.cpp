// moraine-cli metashader and export-map: the terrain entity export with every choice of the export
// options, and the metashader it writes, generated on its own.
#include "cli/Cli.h"
#include "common/FileIO.h"
#include "common/Settings.h"
#include "document/Document.h"
#include "mapio/ExportOptions.h"
#include "terrain/GridExtent.h"

#include <iostream>
#include <optional>
#include <sstream>

namespace moraine::cli {

namespace {

namespace fs = std::filesystem;

// Opens FILE in a document as File/Open does (palette textures loaded from the work mod, the
// document's GameBasePath), then runs the export pre-check, whose message ends "Failed to export" as the
// editor shows it. The model library is read first when placed models are to be exported.
bool OpenForExport(moraine::Document& doc, const fs::path& file, bool withModels, int& status) {
    if (withModels) doc.LoadModelLibrary();
    // On failure, status receives the exit code the caller must return. On success it is left
    // untouched, so callers set it to 0 beforehand and look at it only when this function returns
    // false.
    if (moraine::Result opened = doc.Open(file); !opened) {
        status = cli::Fail(opened.message);
        return false;
    }
    if (moraine::Result check = doc.CheckExportable(); !check) {
        status = cli::Fail(check.message);
        return false;
    }
    return true;
}

// The progress bar, redrawn only when the shown percentage changes.
void Progress(int done, int total) {
    // Static, so the last percentage survives between calls. No real percentage is -1, so the
    // first call is drawn.
    static int lastPercent = -1;
    // The product is widened before multiplying: in a 32-bit int, done * 100 would overflow once
    // done passed 21,474,836. A total of 0 or less is replaced by 1 to avoid dividing by zero.
    // With done 1 and total 3 the result is 33.
    const int percent = static_cast<int>(static_cast<long long>(done) * 100 / (total > 0 ? total : 1));
    // The last step is drawn even when its percentage repeats the previous one, so a finished run
    // does not depend on the filter to show its end.
    if (percent == lastPercent && done != total) return;
    lastPercent = percent;
    cli::ShowProgress(done, total);
}

// Generates the metashader text from the loaded project and sends it to standard output or to a
// file. A mod folder is optional here, unlike in export-map, and the model library is not loaded.
// The take calls come before finish(), which must be left with the project file alone.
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

    CSettings settings;
    settings.GameBasePath = mod;
    moraine::Document doc(settings, cli::DataFolder(data));
    int status = 0;
    if (!OpenForExport(doc, rest[0], false, status)) return status;
    // Starts from a plain CExportOptions, not from the document's defaults as export-map does. The
    // template, texture folder and name are therefore required on the command line instead of
    // being filled in.
    CExportOptions options;
    options.templateName = *templateName;
    options.textureFolder = *folder;
    options.metashaderName = *name;
    std::string text;
    if (moraine::Result made = doc.GenerateMetashader(options, text); !made) return cli::Fail(made.message);
    // Only the metashader goes to standard output in this case, so it can be redirected or piped
    // as it is.
    if (!out) {
        std::cout << text;
        return 0;
    }
    // An empty WriteError means success. The file is written only if the overwrite check gave no
    // message, and either step's message ends up in the same final test.
    moraine::WriteError written = moraine::RefuseProjectOverwrite(*out);
    if (written.empty()) written = moraine::WriteFileAtomic(*out, text);
    return written.empty() ? 0 : cli::Fail(written);
}

// The command line's choices, laid over the defaults once the project is loaded.
struct Choices {
    // An empty optional means the option was not given and the default stays. An option given with
    // an empty string still counts as given and replaces the default with that empty text.
    std::optional<std::string> textureFolder, metashaderName, metashaderFile, alphamapFile, gridSize,
        topShader, sideShader, skyShader, skyHeight, minlight, ambient, optimise;
    bool noMetashader = false, noShaderList = false, noAlphamap = false, noModels = false, skybox = false,
         thin = false, allTriangles = false, insert = false, breath = false, dust = false;

    // Takes its options out of args, so a Choices must be built before args.finish() is called;
    // otherwise these options would still be among the arguments when finish() looks at them.
    explicit Choices(cli::Args& args)
        : textureFolder(args.take1("--texture-folder")), metashaderName(args.take1("--name")),
          metashaderFile(args.take1("--metashader-file")), alphamapFile(args.take1("--alphamap-file")),
          gridSize(args.take1("--gridsize")), topShader(args.take1("--top-shader")),
          sideShader(args.take1("--side-shader")), skyShader(args.take1("--sky")),
          skyHeight(args.take1("--sky-height")), minlight(args.take1("--minlight")),
          ambient(args.take1("--ambient")), optimise(args.take1("--optimise")),
          noMetashader(args.flag("--no-metashader")), noShaderList(args.flag("--no-shaderlist")),
          noAlphamap(args.flag("--no-alphamap")), noModels(args.flag("--no-models")),
          skybox(args.flag("--skybox")), thin(args.flag("--thin")),
          allTriangles(args.flag("--all-triangles")), insert(args.flag("--insert")),
          breath(args.flag("--enable-breath")), dust(args.flag("--enable-dust")) {}

    // Text and number options replace a default only when they were given. The switches are
    // assigned in every case, so for those fields whatever the defaults held is lost: without
    // --skybox, for example, skybox becomes false even if the default was true.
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
        set(o.skyShader, skyShader);
        set(o.minlight, minlight);
        set(o.ambient, ambient);
        // The number is parsed here and not in the constructor, so a bad --sky-height is noticed
        // only once the project has been opened.
        if (skyHeight) o.skyHeight = cli::ToInt(*skyHeight, "--sky-height");
        // These four switches are negative on the command line and positive in the options, hence
        // the inversion: giving no switch saves the metashader and the alphamap, updates the
        // shader list and includes the models.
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
        // Giving a tolerance is what turns optimisation on. Without --optimise both fields keep
        // their defaults.
        if (optimise) {
            o.optimise = 1;
            o.optimiseTolerance = cli::ToFloat(*optimise, "--optimise TOLERANCE");
        }
    }
};

// Works in a fixed order: read the command line, open and check the project, complete the options,
// generate the metashader, check the options and the player start, then snapshot and run the
// export. Later steps use fields that earlier ones fill in, so the order matters.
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
    // Parsed before the project is opened, so a malformed coordinate is reported without waiting
    // for the load. The height is left at 0 here.
    if (player)
        playerPos = {cli::ToFloat((*player)[0], "--player-start X"), cli::ToFloat((*player)[1], "Y"), 0};

    CSettings settings;
    settings.GameBasePath = *mod;
    settings.IsQuake3 = quake3;
    moraine::Document doc(settings, cli::DataFolder(data));
    int status = 0;
    // The model library is loaded unless --no-models was given, which matches the includeModels
    // value that ApplyTo sets later.
    if (!OpenForExport(doc, rest[0], !choices.noModels, status)) return status;

    moraine::DocExportRequest request;
    // A reference, not a copy: everything set through options below lands in the request that
    // BeginExport receives.
    CExportOptions& options = request.options;
    // The argument is true only when --sky is absent. When it is present, ApplyTo puts the given
    // shader in place right after.
    options = doc.DefaultExportOptions(!choices.skyShader);
    choices.ApplyTo(options);
    // Has to follow ApplyTo, because the default file name is derived from metashaderName and must
    // see a name given with --name. An explicit --metashader-file is left alone.
    if (!choices.metashaderFile)
        options.metashaderFile = DefaultMetashaderFile(doc.title(), options.metashaderName);
    // Also after ApplyTo, so the name given with --alphamap-file is the one passed in together
    // with the loaded grid.
    options.alphamapFile = AlphamapNameFor(doc.grid(), options.alphamapFile);
    options.playerStart = player.has_value();
    // The template is the one given, else the first one the document offers, else empty. An empty
    // name is allowed to go on: the metashader step is skipped and CheckExportOptions is told that
    // there is no template.
    const std::vector<std::string> offered = doc.TemplateNames();
    options.templateName = templateName ? *templateName : (offered.empty() ? "" : offered.front());

    // The generated text travels inside the request. With --no-metashader or without a template,
    // metashaderText stays empty.
    if (!options.templateName.empty() && options.saveMetashader) {
        if (moraine::Result made = doc.GenerateMetashader(options, request.metashaderText); !made)
            return cli::Fail(made.message);
    }
    // The check returns the reason for a refusal, and an empty string when the options can be
    // used. It runs after the file names have been completed, so it judges the final values.
    std::string refusal = CheckExportOptions(options, !options.templateName.empty());
    if (!refusal.empty()) return cli::Fail(refusal);

    // A start off the terrain stands outside the sky box: the compiled map would leak.
    if (player && !GridCovers(doc.grid(), playerPos.x, playerPos.y))
        return cli::Fail("--player-start " + (*player)[0] + " " + (*player)[1] + " is off the terrain (" +
                         GridExtentText(doc.grid()) + ")");
    // Without a ground height under the start the player stands at 0.
    doc.SetPlayerPos(playerPos);
    // The last field of the request to be filled. It must be set before BeginExport, which takes
    // the snapshot from the request.
    request.mapPath = *map;
    // The snapshot's warnings are told before the export's progress.
    const std::unique_ptr<moraine::DocExport> snapshot = doc.BeginExport(request);
    for (const std::string& note : snapshot->warnings)
        std::cerr << "moraine-cli: warning: " << note << "\n";
    // Run counts in 64 bits while Progress takes int, hence the casts. The callback returns true
    // on each call.
    moraine::DocExportResult result = snapshot->Run([](int64_t done, int64_t total) {
        Progress(static_cast<int>(done), static_cast<int>(total));
        return true;
    });
    // The written files are listed on standard output, while warnings, notes and errors go
    // elsewhere, so the list can be read by a script. The brush count appears only if a map was to
    // be saved.
    if (result) {
        for (const fs::path& path : result->written)
            std::cout << "wrote " << path.string() << "\n";
        if (options.saveMap) std::cout << result->brushCount << " brushes\n";
    }
    // Notes are printed whether the export succeeded or failed, and before the error lines.
    for (const std::string& note : result.notes)
        std::cerr << "moraine-cli: " << note << "\n";
    // Each of the exporter's failures is a line of the message.
    if (!result) {
        // Passing each line to Fail separately reports every failure as a message of its own.
        // Fail's return value is ignored here; the exit status is decided once at the end.
        std::istringstream lines(result.message);
        for (std::string line; std::getline(lines, line);)
            cli::Fail(line);
    }
    return result ? 0 : 1;
}

// The registrar is a namespace-scope constant, so the command is registered during static
// initialisation and needs no call from elsewhere in this file.
const cli::CliRegistrar registerMetashader({"metashader",
                                            "FILE --template T --texture-folder F --name N [--mod DIR] "
                                            "[-o OUT.shader] [--data DIR]",
                                            "generate the metashader of a project (printed when no -o)",
                                            RunMetashader});

const cli::CliRegistrar registerExportMap(
    {"export-map",
     "FILE --mod DIR --map OUT.map [--template T] [--texture-folder F] [--name N] [--metashader-file "
     "NAME.shader] "
     "[--alphamap-file REL] [--no-metashader] [--no-shaderlist] [--no-alphamap] [--skybox] [--sky SHADER] "
     "[--sky-height UNITS] [--minlight N] [--ambient N] "
     "[--player-start X Y] [--thin] "
     "[--all-triangles] [--no-models] [--insert] [--gridsize \"A B C\"] [--top-shader S] [--side-shader S] "
     "[--enable-breath] [--enable-dust] [--optimise TOLERANCE] [--quake3] [--data DIR]",
     "export the terrain entity map, its metashader and its alphamap into a work mod (--player-start X Y "
     "is in terrain coordinates: the origin is added; without --skybox or --player-start the map does not "
     "compile or play, and a warning says so; --optimise TOLERANCE merges flat ground into larger triangles, "
     "each dropped vertex within TOLERANCE map units of the surface)",
     RunExportMap});

} // namespace

} // namespace moraine::cli
