// moraine-cli modifiers and apply: list the modifier library, apply an edit tool to a project.
#include "cli/Cli.h"
#include "common/FileIO.h"
#include "modifiers/EditTools.h"
#include "modifiers/ModifierMan.h"
#include "project/ProjectFile.h"
#include "terrain/Undo.h"

#include <filesystem>
#include <iostream>
#include <string>

namespace moraine::cli {

namespace {

namespace fs = std::filesystem;

// Loads the library; "Modifiers exceeded" and similar messages go to standard error, as the editor
// would show them in a message box.
void LoadLibrary(CModifierMan& man, const std::optional<std::string>& dataOption) {
    // With no --data option, DataFolder decides the location. RunModifiers resolves the same
    // option again for its "not found" message, so both must keep using the same "modifiers"
    // subfolder.
    const fs::path data = cli::DataFolder(dataOption);
    std::vector<std::string> messages;
    man.LoadDefinitions(data / "modifiers", &messages);
    for (const auto& m : messages)
        std::cerr << "moraine-cli: " << m << "\n";
}

// Spells out the set bits in table order, whatever order they were combined in: fl_Radius with
// fl_modeAdd gives "fl_modeAdd fl_Radius". Bits without a table entry are passed over silently,
// which is why RunModifiers prints the raw number next to the names.
std::string FlagNames(uint32_t flags) {
    static const std::pair<uint32_t, const char*> kNames[] = {
        {fl_modeAdd, "fl_modeAdd"},           {fl_modeCompare, "fl_modeCompare"},
        {fl_modeForce, "fl_modeForce"},       {fl_Radius, "fl_Radius"},
        {fl_squareRadius, "fl_squareRadius"}, {fl_positiveHeight, "fl_positiveHeight"},
    };
    std::string text;
    // A space goes before each name except the first, so no trailing separator has to be removed.
    for (const auto& [bit, name] : kNames)
        if (flags & bit) text += (text.empty() ? "" : " ") + std::string(name);
    return text.empty() ? "(none)" : text;
}

// Names the modes as the user sees them: fl_modeForce appears as "Replace", the counterpart of
// --mode replace. RunApply uses the same text to say which modes a modifier offers.
std::string ModeNames(uint32_t flags) {
    std::string text;
    if (flags & fl_modeAdd) text += "Add ";
    if (flags & fl_modeCompare) text += "Compare ";
    if (flags & fl_modeForce) text += "Replace ";
    // Must come before pop_back, which is undefined on an empty string. Past this point the text
    // ends in one surplus space: "Add Compare " becomes "Add Compare".
    if (text.empty()) return "(none)";
    text.pop_back();
    return text;
}

// The description on indented lines (its CR LF pairs become line breaks).
std::string Indented(const std::string& text) {
    // The first line gets its indent here and later lines get theirs after each line feed, so "a",
    // CR, LF, "b" becomes two lines that both start with four spaces.
    std::string out = "    ";
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a CR directly followed by LF is dropped; a lone CR is copied. The length test keeps
        // the look-ahead inside the text.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
        if (text[i] == '\n') out += "    ";
    }
    return out;
}

// Lists the definitions on standard output and sends diagnostics to standard error or the --log
// file. Files that fail to compile do not by themselves make the command fail: it returns 0 as
// long as at least one definition was loaded and the log could be written.
int RunModifiers(cli::Args& args) {
    auto data = args.take1("--data");
    auto logFile = args.take1("--log");
    if (!args.finish().empty()) throw cli::UsageError("unexpected argument");
    CModifierMan man;
    LoadLibrary(man, data);
    for (int i = 0; i < man.GetDefinitionCount(); ++i) {
        const CModifierDef& def = man.GetDefinition(i);
        std::cout << def.name << "\n"
                  << "  flags: " << def.flags << " (" << FlagNames(def.flags) << ")\n"
                  << "  modes: " << ModeNames(def.flags) << "\n"
                  << "  description:\n"
                  << Indented(def.description.empty() ? "(none)" : def.description) << "\n";
    }
    // The log goes out in every case: when nothing compiled it is the only place that says why.
    const std::string& log = man.Log().Text();
    // With --log the file is written even when the log is empty, so an old log does not linger
    // from a previous run. Without it, a non-empty log goes to standard error.
    if (logFile) {
        const moraine::WriteError error = moraine::WriteFileAtomic(*logFile, log);
        if (!error.empty()) return cli::Fail(error);
    } else if (!log.empty()) {
        std::cerr << log;
    }
    if (man.FailedFiles() > 0)
        std::cerr << "moraine-cli: " << man.FailedFiles() << " modifier definition file(s) failed to compile"
                  << (logFile ? ": see " + *logFile : std::string()) << "\n";
    // Checked last, so that the log and the count of failed files have already been reported when
    // the command gives up.
    if (man.GetDefinitionCount() == 0)
        return cli::Fail("No modifier definitions found in " +
                         (cli::DataFolder(data) / "modifiers").string());
    return 0;
}

// Returns the fallback when the option is absent, without checking it against the range. Both
// bounds are accepted. The range text is used only in the message, so it has to be kept in step
// with lo and hi by hand.
float Ranged(const std::optional<std::string>& text, const char* what, const char* range, float lo, float hi,
             float fallback) {
    if (!text) return fallback;
    const float v = cli::ToFloat(*text, what);
    if (v < lo || v > hi) throw cli::UsageError(std::string(what) + " must lie in " + range);
    return v;
}

// The match is exact and in lower case. The result also serves RunApply as an index into
// kModeFlag, so a new mode needs an entry there as well.
int ModeFromName(const std::string& name) {
    if (name == "add") return ModeAdd;
    if (name == "compare") return ModeCompare;
    if (name == "replace") return ModeReplace;
    throw cli::UsageError("--mode must be add, compare or replace");
}

// Validates the option combinations first, then loads the project, sets up one of three kinds of
// tool (Smooth, Base or a scripted modifier), applies it count times and saves. The output is
// written only after all passes, so an earlier failure leaves no file behind.
int RunApply(cli::Args& args) {
    auto out = args.take1("-o");
    auto toolName = args.take1("--tool");
    auto at = args.take("--at", 2);
    auto radius = args.take1("--radius");
    auto height = args.take1("--height");
    auto mode = args.take1("--mode");
    auto angle = args.take1("--angle");
    auto noise = args.take1("--noise");
    auto smooth = args.take1("--smooth");
    auto scale = args.take1("--scale");
    auto times = args.take1("--times");
    auto data = args.take1("--data");
    const std::vector<std::string> rest = args.finish();
    if (rest.size() != 1) throw cli::UsageError("one project FILE is required");
    if (!out) throw cli::UsageError("-o OUT is required");
    if (!toolName) throw cli::UsageError("--tool is required");
    const int count = times ? cli::ToInt(*times, "--times") : 1;
    if (count < 1) throw cli::UsageError("--times must be at least 1");
    // Without --at the tool is centred on 0, 0.
    const float x = at ? cli::ToFloat((*at)[0], "--at X") : 0.0f;
    const float y = at ? cli::ToFloat((*at)[1], "--at Y") : 0.0f;
    const bool isBase = *toolName == "base";
    // Options that the chosen tool would not use are refused instead of being ignored, so a
    // mistyped command does not quietly produce a different result. These checks need only the
    // tool's name and therefore run before any file is read.
    if (!isBase && (noise || smooth || scale))
        throw cli::UsageError("--noise, --smooth and --scale belong to --tool base");
    if (isBase && height) throw cli::UsageError("--tool base has no --height");
    if (mode && (isBase || *toolName == "smooth"))
        throw cli::UsageError("--mode belongs to scripted modifiers");
    if (angle && (isBase || *toolName == "smooth"))
        throw cli::UsageError("--angle belongs to scripted modifiers");

    moraine::CProjectData project;
    if (auto status = project.Load(rest[0]); !status) return cli::Fail(status.message);

    // Declared for every tool because SelectTool and ApplyNow take it, but the library is loaded
    // only in the scripted branch. For Smooth and Base it holds no loaded definitions, and --data
    // has no effect.
    CModifierMan man;
    moraine::ToolState tool;
    tool.toolX = x;
    tool.toolY = y;
    if (*toolName == "smooth") {
        // The tool is selected first and the options are applied afterwards, so that given values
        // have the last word. Options left out keep what the tool state already holds.
        moraine::SelectTool(tool, man, moraine::ToolSmooth);
        if (radius) tool.smoothRadius = cli::ToFloat(*radius, "--radius");
        if (height) tool.smoothHeight = cli::ToFloat(*height, "--height");
    } else if (isBase) {
        moraine::SelectTool(tool, man, moraine::ToolBase);
        tool.baseNoise = Ranged(noise, "--noise", "0..1", 0, 1, 0);
        const float slider = Ranged(smooth, "--smooth", "0..10", 0, 10, 0);
        // Finds fractions by a round trip through int: 2.5 becomes 2 and no longer matches, while
        // 3 stays 3. Ranged has already limited the value to 0..10, so the conversion cannot
        // overflow.
        if (smooth && slider != static_cast<float>(static_cast<int>(slider)))
            throw cli::UsageError("--smooth must be a whole number 0..10");
        // Turns the slider into an odd kernel size: 0 gives 1, 3 gives 7 and 10 gives 21.
        tool.baseKernel = 2 * static_cast<int>(slider) + 1;
        // The fallback is 1 here, not 0 as for noise and smooth.
        tool.baseScale = Ranged(scale, "--scale", "0..2", 0, 2, 1);
        // A radius keeps Base within the disc around --at; without one it works on the whole grid.
        if (radius) {
            tool.baseInDisc = true;
            tool.baseRadius = cli::ToFloat(*radius, "--radius");
            // The negated test refuses 0, negative values and NaN alike.
            if (!(tool.baseRadius > 0)) throw cli::UsageError("--radius must be above 0");
        }
    } else {
        LoadLibrary(man, data);
        // The library must be loaded before this lookup. A negative index means that no definition
        // has that name.
        const int index = man.FindDefinition(*toolName);
        if (index < 0) return cli::Fail("no modifier named " + *toolName + " in the library");
        std::string error;
        // Scripted modifiers are numbered from ToolFirstModifier upwards in library order, so the
        // index found above is added to it. A failed selection ends the command with the reason
        // SelectTool supplied.
        if (!moraine::SelectTool(tool, man, moraine::ToolFirstModifier + index, &error))
            return cli::Fail(error);
        // The position is given to the modifier manager as well as to the tool state, which
        // received the same x and y above.
        man.SetPosition(x, y);
        if (radius) man.SetRadius(cli::ToFloat(*radius, "--radius"));
        if (height) man.SetHeight(cli::ToFloat(*height, "--height"));
        if (angle) man.angle = cli::ToFloat(*angle, "--angle");
        if (mode) {
            const int wanted = ModeFromName(*mode);
            // Indexed by the value from ModeFromName, so the entries must stay in the order of
            // ModeAdd, ModeCompare and ModeReplace, and those must be 0, 1 and 2.
            static const uint32_t kModeFlag[] = {fl_modeAdd, fl_modeCompare, fl_modeForce};
            // A mode the modifier does not declare is refused here, before any height is changed.
            // Without --mode this block is skipped and toolMode keeps its value from the
            // selection.
            if (!(man.GetSelectedFlags() & kModeFlag[wanted]))
                return cli::Fail(*toolName + " does not offer the " + *mode +
                                 " mode (offered: " + ModeNames(man.GetSelectedFlags()) + ")");
            tool.toolMode = wanted;
        }
        man.Log().Clear(); // only what the application itself reports from here on
    }

    CUndoStack undo;
    undo.SetCapacity(0); // a batch run keeps no history
    tool.digBelowBase = true;
    // Each pass works on the grid the previous one left, so --times 3 compounds the effect. The
    // project base is lifted after every pass, not once at the end, so the next pass already
    // starts from the lifted project.
    for (int i = 0; i < count; ++i) {
        moraine::ApplyNow(tool, man, project.grid, undo, false);
        cli::LiftProjectBase(project);
        cli::ShowProgress(i + 1, count);
    }
    // Messages logged while applying are shown but do not stop the save or change the exit status.
    if (!man.Log().Text().empty()) std::cerr << man.Log().Text();
    if (auto status = project.Save(*out); !status) return cli::Fail(status.error);
    return 0;
}

const cli::CliRegistrar registerModifiers({"modifiers", "[--data DIR] [--log FILE]",
                                           "load and compile the modifier library and list its definitions",
                                           RunModifiers});
// The tool names "smooth" and "base" are tested before the library is searched, so a scripted
// modifier with exactly one of those names cannot be reached through --tool.
const cli::CliRegistrar registerApply(
    {"apply",
     "FILE -o OUT --tool smooth|base|NAME [--at X Y] [--radius R] [--height H] [--mode add|compare|replace] "
     "[--angle DEG] "
     "[--noise N] [--smooth S] [--scale F] [--times K] [--data DIR]",
     "apply an edit tool (Smooth, Base or a scripted modifier) K times to the committed heights; Base with "
     "--radius works within the disc around --at only",
     RunApply});

} // namespace

} // namespace moraine::cli
