/*
 * Turns the path of a map into argument lists for q3map2 and the engine, and q3map2's output into
 * plain messages. PrepareCompile checks the paths and fills a CompileSetup, from which
 * CompileSteps and EngineArguments build their lists without touching the disk. A log goes through
 * Feed, which joins the pieces into lines, then AddLine, which files a line under at most one
 * problem, and Messages, which words what was gathered. Finish has to follow the last Feed, or a
 * last line without a line end is never read.
 */
#include "mapio/MapCompile.h"

#include "common/TextBuffer.h"
#include "common/Vfs.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <unistd.h>

namespace moraine {

namespace fs = std::filesystem;

namespace {

bool Contains(std::string_view text, std::string_view what) {
    return text.find(what) != std::string_view::npos;
}

// The path as it really is on disk when it exists (links resolved), else made absolute.
fs::path Resolved(const fs::path& path) {
    std::error_code ec;
    fs::path out = fs::weakly_canonical(fs::absolute(path, ec), ec);
    return ec ? path : out;
}

// The folder's own name, also for a path given with a trailing separator.
std::string FolderName(const fs::path& folder) {
    // For /games/mymod/ the filename is empty, so parent_path first drops the separator and the
    // name comes out as mymod.
    return folder.has_filename() ? folder.filename().string() : folder.parent_path().filename().string();
}

std::string Trimmed(std::string_view text) {
    // The cast is needed because isspace is undefined for negative values, which bytes above 0x7f
    // become where char is signed.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return std::string(text);
}

// "******* leaked *******" on the console, "MAP LEAKED" in other builds, "Leak file ..." where the leak
// file is named. Matched whole, so a map called leaked.map named in other lines is not taken for one.
bool IsLeakLine(std::string_view line) {
    if (Contains(line, "MAP LEAKED") || line.rfind("Leak file", 0) == 0) return true;
    // In "******* leaked *******" the word is found at 7: the seven characters before it and what
    // follows its 8 characters, spaces included, must be nothing but stars. One other character on
    // either side rejects the line.
    const size_t at = line.find(" leaked ");
    if (at == std::string_view::npos || at == 0) return false;
    const std::string_view stars = line.substr(0, at);
    return stars.find_first_not_of('*') == std::string_view::npos &&
           line.substr(at + 8).find_first_not_of('*') == std::string_view::npos;
}

// The name printed after a message's words: quotes, a colon and a closing full stop taken off.
std::string NameAfter(std::string_view line, size_t at) {
    std::string name = Trimmed(line.substr(std::min(at, line.size())));
    if (!name.empty() && name.front() == ':') name = Trimmed(std::string_view(name).substr(1));
    // The full stop goes before the quotes because it stands outside them: : "textures/a.tga".
    // loses its colon, then the stop, then both quotes, and leaves textures/a.tga.
    if (!name.empty() && name.back() == '.') name.pop_back();
    if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front())
        name = name.substr(1, name.size() - 2);
    return name.substr(0, 300);
}

constexpr std::string_view kErrorBanner = "************ ERROR ************";

} // namespace

// The folder's name is compared in lower case, so /games/mymod/Maps/a.map also gives /games/mymod.
fs::path WorkFolderOfMap(const fs::path& map) {
    const fs::path folder = map.parent_path();
    if (LowerAscii(folder.filename().string()) != "maps") return {};
    return folder.parent_path();
}

// On failure setup keeps what it held: it is reset only after the last check has passed.
Result PrepareCompile(const fs::path& map, const fs::path& workFolder, const fs::path& baseSetting,
                      CompileSetup& setup) {
    std::error_code ec;
    if (!fs::is_regular_file(map, ec)) return Result::Fail("The map " + map.string() + " does not exist");
    if (workFolder.empty() || !fs::is_directory(workFolder, ec))
        return Result::Fail("The work folder " + workFolder.string() + " does not exist");
    // Links are resolved first, so the parent folders taken below are the real ones and not those
    // of a link.
    const fs::path mapFile = Resolved(map);
    const fs::path work = Resolved(workFolder);
    // The engine loads maps from the game's maps folder only, and q3map2 finds the game from there.
    if (!fs::equivalent(mapFile.parent_path(), work / "maps", ec))
        return Result::Fail("The map " + map.string() + " is not in the maps folder of the work folder " +
                            workFolder.string() + ": the game loads maps only from there");

    setup = CompileSetup();
    setup.map = mapFile;
    setup.basePath = work.parent_path().string();
    const fs::path base = Vfs::FindBaseFolder(work, baseSetting);
    const std::string workName = FolderName(work);
    // Without a base game the work folder's own name is tested instead. Work folder mymod with
    // base baseoa gives baseGame "baseoa" and gameFolder "mymod"; with base baseq3 baseGame stays
    // empty; a work folder baseoa with no base gives baseGame "baseoa" and no gameFolder.
    const std::string baseName = base.empty() ? workName : FolderName(base);
    // q3map2 always searches baseq3; any other base game must be named.
    if (LowerAscii(baseName) == "baseoa" || (!base.empty() && LowerAscii(baseName) != "baseq3"))
        setup.baseGame = baseName;
    // A work folder that is the base game itself needs no mod folder.
    const std::string lowerWork = LowerAscii(workName);
    if (!(base.empty() && (lowerWork == "baseq3" || lowerWork == "baseoa"))) setup.gameFolder = workName;
    // Both names are equal when, say, a work folder baseoa is used with a base game baseoa found
    // elsewhere; clearing one keeps the same -fs_game from being passed twice.
    if (setup.gameFolder == setup.baseGame) setup.gameFolder.clear();
    if (!base.empty()) {
        // Compared as found: a base game linked in beside the work folder is found there by q3map2 too.
        const fs::path baseParent = fs::absolute(base, ec).parent_path();
        // With the work folder in /home/me and the base game in /opt/q3, baseGamePath becomes
        // /opt/q3 and CompileSteps passes it as a second -fs_basepath. When both lie in one folder
        // it stays empty.
        if (!fs::equivalent(baseParent, work.parent_path(), ec)) setup.baseGamePath = baseParent.string();
    }
    return Result::Ok();
}

std::vector<CompileStep> CompileSteps(const CompileSetup& setup, bool full) {
    // q3map2 takes the game and its paths before the stage switch, which must come first of the rest.
    std::vector<std::string> common = {"-game", "quake3", "-fs_basepath", setup.basePath};
    if (!setup.baseGamePath.empty()) common.insert(common.end(), {"-fs_basepath", setup.baseGamePath});
    // The first -fs_game is searched first: the work folder's files win over the base game's.
    if (!setup.gameFolder.empty()) common.insert(common.end(), {"-fs_game", setup.gameFolder});
    if (!setup.baseGame.empty()) common.insert(common.end(), {"-fs_game", setup.baseGame});
    // Each stage gets its own copy of the common arguments, then its switches, then the map as the
    // last argument: -game quake3 -fs_basepath /g -fs_game mymod -fs_game baseoa -meta
    // /g/mymod/maps/a.map.
    auto step = [&](const char* name, std::initializer_list<const char*> switches) {
        CompileStep s{name, common};
        s.args.insert(s.args.end(), switches.begin(), switches.end());
        s.args.push_back(setup.map.string());
        return s;
    };
    // The steps must run in this order: -vis and -light work on the .bsp that the BSP stage
    // writes.
    std::vector<CompileStep> steps = {step("BSP", {"-meta"})};
    if (full) {
        steps.push_back(step("VIS", {"-vis"}));
        steps.push_back(step("LIGHT", {"-light", "-fast"}));
    }
    return steps;
}

std::vector<std::string> EngineArguments(const CompileSetup& setup) {
    std::vector<std::string> args = {"+set", "fs_basepath", setup.basePath};
    if (!setup.gameFolder.empty()) args.insert(args.end(), {"+set", "fs_game", setup.gameFolder});
    // The name is not checked here; CheckEngineMapName is the test for it. +devmap comes last so
    // that the variables are set before the map loads.
    args.insert(args.end(), {"+set", "sv_pure", "0", "+devmap", setup.map.stem().string()});
    return args;
}

std::string CheckEngineMapName(const std::string& name) {
    if (name.empty()) return "The map has no name.";
    for (const char c : name) {
        // Without the cast, bytes above 0x7f would be negative where char is signed, fall below
        // 0x20 and get every name with UTF-8 letters refused.
        const auto u = static_cast<unsigned char>(c);
        if (c == '+' || c == ' ' || c == '"' || c == '\'' || c == ';' || u < 0x20 || u == 0x7f)
            return "The game cannot load a map named \"" + name +
                   "\" from its command line: it would read the +, spaces, quotes, semicolons or "
                   "control characters as more commands. Export the map under a name without them.";
    }
    return {};
}

std::string CheckCompiledMap(const fs::path& bsp, fs::file_time_type started) {
    std::error_code ec;
    if (!fs::is_regular_file(bsp, ec)) return "q3map2 ended without error but wrote no " + bsp.string() + ".";
    // The two seconds of slack below work like this: for a compile started at 12:00:10, a file
    // stamped 12:00:08 still counts as new and one stamped 12:00:07 does not. A time that cannot
    // be read counts as old.
    const fs::file_time_type written = fs::last_write_time(bsp, ec);
    // A file system with coarse times may stamp the new file a little before our clock's start.
    if (ec || written + std::chrono::seconds(2) < started)
        return "q3map2 ended without error but did not write " + bsp.string() +
               ": the file there is older than this compile.";
    return {};
}

fs::path CompiledMapPath(const fs::path& map) {
    fs::path bsp = map;
    return bsp.replace_extension(".bsp");
}

fs::path FindProgram(const std::string& nameOrPath, std::string_view pathList) {
    // The regular file test is needed beside access, since a folder that may be entered also
    // passes X_OK.
    auto runnable = [](const fs::path& p) {
        std::error_code ec;
        return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
    };
    if (nameOrPath.empty()) return {};
    // A name with a slash is a path and is not looked up in pathList, even when nothing runnable
    // lies there.
    if (nameOrPath.find('/') != std::string::npos)
        return runnable(nameOrPath) ? fs::path(nameOrPath) : fs::path();
    while (!pathList.empty()) {
        const size_t colon = pathList.find(':');
        const std::string_view dir = pathList.substr(0, colon);
        // An empty entry is the current folder, as the shell reads it.
        const fs::path candidate = (dir.empty() ? fs::path(".") : fs::path(dir)) / nameOrPath;
        if (runnable(candidate)) return candidate;
        if (colon == std::string_view::npos) break;
        pathList.remove_prefix(colon + 1);
    }
    return {};
}

void CompileLog::Feed(std::string_view chunk) {
    while (!chunk.empty()) {
        const size_t end = chunk.find('\n');
        const std::string_view piece = chunk.substr(0, end);
        // m_partial never grows beyond kMaxLine: once it is full the room left is 0 and the rest
        // of the line is dropped up to its line end. Fed "ab" and then "c\nd", the buffer passes
        // on "abc" and keeps "d".
        m_partial.append(piece.substr(0, kMaxLine - std::min(kMaxLine, m_partial.size())));
        // Leaving here matters: npos + 1 wraps to 0, so remove_prefix below would take nothing off
        // and the loop would not end.
        if (end == std::string_view::npos) break;
        AddLine(m_partial);
        m_partial.clear();
        chunk.remove_prefix(end + 1);
    }
}

void CompileLog::Finish() {
    if (!m_partial.empty()) AddLine(m_partial);
    // Clearing the buffer keeps a second Finish from reading the same line again.
    m_partial.clear();
}

void CompileLog::AddLine(std::string_view raw) {
    std::string line = Trimmed(raw);
    // The banner stands on its own line and the reason follows; some builds print both on one line.
    const bool banner = Contains(line, kErrorBanner);
    if (banner) line = Trimmed(std::string_view(line).substr(line.find(kErrorBanner) + kErrorBanner.size()));
    // A line is a reason when it shares the banner's line or comes directly after a banner that
    // stood alone. The lone banner sets m_afterBanner and returns as empty below; the next line
    // reads the flag here, before it is set anew.
    const bool reason = m_afterBanner || banner;
    m_afterBanner = banner && line.empty();
    if (line.empty()) return;

    // The first match wins. The known failures are tested before the general reason, so one that
    // follows an ERROR banner gets its own message and not kOtherError.
    if (IsLeakLine(line)) {
        m_problems |= kLeak;
    } else if (Contains(line, "Backwards tree volume")) {
        m_problems |= kNoHull;
    } else if (Contains(line, "Bad pcx file")) {
        m_problems |= kBadPcx;
        if (m_pcxFile.empty())
            m_pcxFile = Trimmed(std::string_view(line).substr(line.find("Bad pcx file") + 12));
    } else if (Contains(line, "MAX_MAP_DRAW_SURFS") || Contains(line, "-maxmapdrawsurfs")) {
        m_problems |= kDrawSurfaces;
    } else if (const size_t at = line.find("Couldn't find image for shader"); at != std::string::npos) {
        m_problems |= kMissingImages;
        // 30 is the length of the words searched for, so the name starts right behind them; the
        // 12, 6, 19 and 21 in the other branches are the same kind of offset and must change with
        // their text.
        m_shaders.Add(Trimmed(std::string_view(line).substr(at + 30)));
    } else if (const size_t game = line.find("Game \"");
               game != std::string::npos && Contains(line, "is unknown")) {
        m_problems |= kUnknownGame;
        // In a line starting with Game "foo" is unknown, the name begins at 6 and the closing
        // quote is at 9, which leaves the three letters foo.
        const size_t close = line.find('"', game + 6);
        if (m_game.empty() && close != std::string::npos)
            m_game = line.substr(game + 6, std::min<size_t>(close - game - 6, 100));
    } else if (const size_t file = line.find("Unable to open file"); file != std::string::npos) {
        m_problems |= kMissingFiles;
        m_files.Add(NameAfter(line, file + 19));
    } else if (const size_t shader = line.find("Unable to load shader"); shader != std::string::npos) {
        m_problems |= kMissingShaders;
        m_badShaders.Add(NameAfter(line, shader + 21));
    } else if (reason && m_otherError.empty()) {
        // Only the first unknown reason is kept. A later one fails this branch's test and is
        // looked at only as a possible warning.
        m_problems |= kOtherError;
        m_otherError = line.substr(0, 500);
    } else if (const size_t warning = line.find("WARNING:"); warning != std::string::npos) {
        if (m_warnings.size() < kMaxWarnings) m_warnings.push_back(line.substr(warning, 500));
        ++m_warningCount;
    }
}

void CompileLog::Names::Add(const std::string& name) {
    if (names.size() < kMaxShaders) {
        if (names.insert(name).second) ++count;
    } else if (!names.count(name)) {
        ++count;
    }
}

std::string CompileLog::Names::Listed() const {
    std::string out;
    size_t listed = 0;
    for (const std::string& s : names) {
        // The length is tested before a name is added, so the list may pass 300 characters by its
        // last name, and the first name is listed however long it is. The dots show that names
        // were left out, here or by the kMaxShaders cap.
        if (out.size() > 300) break;
        out += (out.empty() ? "" : ", ") + s;
        ++listed;
    }
    if (listed < count) out += ", ...";
    return out;
}

std::vector<std::string> CompileLog::Messages() const {
    std::vector<std::string> out;
    // The tests follow the order of the Problem bits, which callers are promised; a new problem
    // belongs at its bit's place.
    if (m_problems & kLeak)
        out.push_back(
            "The map leaks: q3map2 found no sealed inside holding an entity, so the compiled map "
            "is not playable and may lack the terrain. Export with the sky box on and a player start "
            "inside it.");
    if (m_problems & kNoHull)
        out.push_back("q3map2 stopped at \"Backwards tree volume\": nothing closes the map in. Export it "
                      "with the sky box on.");
    if (m_problems & kBadPcx)
        out.push_back("q3map2 could not read the PCX alphamap" + (m_pcxFile.empty() ? "" : " " + m_pcxFile) +
                      ": it reads PCX images only below 640 x 480 pixels. Export the terrain again (a grid "
                      "this large gets a TGA alphamap) or shrink the grid.");
    if (m_problems & kMissingImages) {
        out.push_back("q3map2 found no image for " + std::to_string(m_shaders.count) +
                      (m_shaders.count == 1 ? " shader" : " shaders") + " (" + m_shaders.Listed() +
                      "): the textures must be in the work folder or the game data, and when a "
                      "scripts/shaderlist.txt is in the game's search path it must list the terrain's "
                      "shader script.");
    }
    if (m_problems & kDrawSurfaces)
        out.push_back("The map has more draw surfaces than q3map2 compiles by default (131,072): pass "
                      "-maxmapdrawsurfs with a larger number, or make the terrain smaller.");
    if (m_problems & kOtherError) out.push_back("q3map2 stopped with an error: " + m_otherError);
    if (m_problems & kUnknownGame)
        out.push_back("q3map2 does not know the game \"" + m_game +
                      "\" and searched the wrong folders: the compiled map would lack the base game's "
                      "models, sky and textures.");
    if (m_problems & kMissingFiles)
        out.push_back("q3map2 could not open " + std::to_string(m_files.count) +
                      (m_files.count == 1 ? " file" : " files") + " the map uses (" + m_files.Listed() +
                      "): models are left out and images drawn grey. Put them in the work folder or the "
                      "base game beside it.");
    if (m_problems & kMissingShaders)
        out.push_back("q3map2 could not load " + std::to_string(m_badShaders.count) +
                      (m_badShaders.count == 1 ? " shader" : " shaders") + " (" + m_badShaders.Listed() +
                      "): their surfaces get no shader's flags.");
    return out;
}

} // namespace moraine
