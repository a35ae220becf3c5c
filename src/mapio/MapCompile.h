// Compiling an exported map with q3map2 and starting the game on it: the command lines, built from where
// the map and the work folder lie, and a reader of q3map2's log that turns the failures mappers meet most
// into plain words. Nothing here runs a program: the editor and moraine-cli do, each in its own way.
#pragma once

#include "common/Result.h"

#include <cstddef>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace moraine {

// Where the compiler and the engine find the game: derived from the work folder and the base game.
struct CompileSetup {
    std::filesystem::path map; // the .map file, absolute
    std::string basePath;      // the folder holding the work folder
    std::string baseGamePath;  // the folder holding the base game, when it is not basePath
    std::string gameFolder;    // the work folder's name; empty when the work folder is the base game
    std::string baseGame;      // the base game folder's own name ("baseoa"); empty for baseq3 or none
};

// The work folder of a map kept in its maps folder (WORK/maps/NAME.map); empty when the map is not in a
// folder called maps.
std::filesystem::path WorkFolderOfMap(const std::filesystem::path& map);

// Fills setup for a map that must lie directly in the work folder's maps folder (the engine loads maps
// only from there). baseSetting is the BaseGameFolder setting (may be empty).
Result PrepareCompile(const std::filesystem::path& map, const std::filesystem::path& workFolder,
                      const std::filesystem::path& baseSetting, CompileSetup& setup);

struct CompileStep {
    std::string name;              // "BSP", "VIS", "LIGHT"
    std::vector<std::string> args; // q3map2's arguments, the program itself not included
};

// BSP with -meta; with full also -vis, then -light -fast. Every stage names the .map file: q3map2 finds
// the .bsp beside it. The game is always "quake3" (the one name every q3map2 knows) and a base game other
// than baseq3 is given as a second -fs_game, which every fork reads (not all know -fs_basegame).
std::vector<CompileStep> CompileSteps(const CompileSetup& setup, bool full);

// The engine's arguments: +set fs_basepath B +set fs_game G +set sv_pure 0 +devmap NAME (NAME is the
// map's stem; a pure server would load no loose map).
std::vector<std::string> EngineArguments(const CompileSetup& setup);

// Empty when the engine can be given the map's name on its command line, else why not: the engine reads
// "+" as the start of another command and splits at spaces and quotes.
std::string CheckEngineMapName(const std::string& name);

// Empty when the compiled map exists and was written at or after started (the compile's start), else why
// it is not a result of this compile.
std::string CheckCompiledMap(const std::filesystem::path& bsp, std::filesystem::file_time_type started);

// The compiled map beside the .map: the same path with .bsp.
std::filesystem::path CompiledMapPath(const std::filesystem::path& map);

// A program named by a path (anything holding a '/') when that file is executable, else the first
// executable of that name in the ':'-separated pathList. Empty when none is found.
std::filesystem::path FindProgram(const std::string& nameOrPath, std::string_view pathList);

// Reads q3map2's output as it arrives and recognises the failures it knows.
class CompileLog {
public:
    enum Problem : unsigned {
        kLeak = 1u << 0,
        kNoHull = 1u << 1, // "Backwards tree volume"
        kBadPcx = 1u << 2,
        kMissingImages = 1u << 3,
        kDrawSurfaces = 1u << 4,
        kOtherError = 1u << 5,     // an ERROR banner with a reason none of the above knows
        kUnknownGame = 1u << 6,    // "Game ... is unknown": q3map2 then searches the wrong folders
        kMissingFiles = 1u << 7,   // "Unable to open file": a model or image the map uses is not there
        kMissingShaders = 1u << 8, // "Unable to load shader"
    };
    // Problems that only look wrong: the map still plays.
    static constexpr unsigned kWarnings = kMissingImages | kMissingFiles | kMissingShaders;
    // A line longer than this is cut: a program printing without line ends cannot fill our memory.
    static constexpr size_t kMaxLine = 64 * 1024;
    // Shader and file names remembered for the message; the count goes on beyond.
    static constexpr size_t kMaxShaders = 200;
    // Other warning lines kept for the notes; the count goes on beyond.
    static constexpr size_t kMaxWarnings = 200;

    // Output in any pieces; whole lines are read as they complete.
    void Feed(std::string_view chunk);
    // The last line, when the output did not end with a line end.
    void Finish();
    void AddLine(std::string_view line);

    unsigned problems() const { return m_problems; }
    // A problem that leaves the map unusable even when q3map2 exits with success (a leak drops the
    // terrain, every other one stops q3map2); missing images only look wrong.
    bool HasFailure() const { return (m_problems & ~kWarnings) != 0; }
    // One plain message per problem found, in the order of the Problem bits.
    std::vector<std::string> Messages() const;
    // Every other "WARNING:" line, as printed (the first kMaxWarnings), and how many there were.
    const std::vector<std::string>& otherWarnings() const { return m_warnings; }
    size_t otherWarningCount() const { return m_warningCount; }

private:
    std::string m_partial;
    unsigned m_problems = 0;
    bool m_afterBanner = false;
    std::string m_pcxFile;
    std::string m_otherError;
    // Names seen for one kind of problem: the first kMaxShaders kept, every distinct one counted.
    struct Names {
        std::set<std::string> names;
        size_t count = 0;
        void Add(const std::string& name);
        std::string Listed() const;
    };
    Names m_shaders, m_files, m_badShaders;
    std::string m_game;
    std::vector<std::string> m_warnings;
    size_t m_warningCount = 0;
};

} // namespace moraine
