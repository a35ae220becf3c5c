#include "mapio/MapCompile.h"

#include "common/TextBuffer.h"
#include "common/Vfs.h"

#include <algorithm>
#include <cctype>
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
    return folder.has_filename() ? folder.filename().string() : folder.parent_path().filename().string();
}

std::string Trimmed(std::string_view text) {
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
    const size_t at = line.find(" leaked ");
    if (at == std::string_view::npos || at == 0) return false;
    const std::string_view stars = line.substr(0, at);
    return stars.find_first_not_of('*') == std::string_view::npos &&
           line.substr(at + 8).find_first_not_of('*') == std::string_view::npos;
}

constexpr std::string_view kErrorBanner = "************ ERROR ************";

} // namespace

fs::path WorkFolderOfMap(const fs::path& map) {
    const fs::path folder = map.parent_path();
    if (LowerAscii(folder.filename().string()) != "maps") return {};
    return folder.parent_path();
}

Result PrepareCompile(const fs::path& map, const fs::path& workFolder, const fs::path& baseSetting,
                      CompileSetup& setup) {
    std::error_code ec;
    if (!fs::is_regular_file(map, ec)) return Result::Fail("The map " + map.string() + " does not exist");
    if (workFolder.empty() || !fs::is_directory(workFolder, ec))
        return Result::Fail("The work folder " + workFolder.string() + " does not exist");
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
    const std::string baseName = LowerAscii(base.empty() ? workName : FolderName(base));
    setup.game = baseName == "baseoa" ? "oa" : "quake3";
    // A work folder that is the base game itself needs no mod folder.
    const std::string lowerWork = LowerAscii(workName);
    if (!(base.empty() && (lowerWork == "baseq3" || lowerWork == "baseoa"))) setup.gameFolder = workName;
    if (!base.empty()) {
        // Compared as found: a base game linked in beside the work folder is found there by q3map2 too.
        const fs::path baseParent = fs::absolute(base, ec).parent_path();
        if (!fs::equivalent(baseParent, work.parent_path(), ec)) setup.baseGamePath = baseParent.string();
    }
    return Result::Ok();
}

std::vector<CompileStep> CompileSteps(const CompileSetup& setup, bool full) {
    // q3map2 takes the game and its paths before the stage switch, which must come first of the rest.
    std::vector<std::string> common = {"-game", setup.game, "-fs_basepath", setup.basePath};
    if (!setup.baseGamePath.empty()) common.insert(common.end(), {"-fs_basepath", setup.baseGamePath});
    if (!setup.gameFolder.empty()) common.insert(common.end(), {"-fs_game", setup.gameFolder});
    auto step = [&](const char* name, std::initializer_list<const char*> switches) {
        CompileStep s{name, common};
        s.args.insert(s.args.end(), switches.begin(), switches.end());
        s.args.push_back(setup.map.string());
        return s;
    };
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
    args.insert(args.end(), {"+devmap", setup.map.stem().string()});
    return args;
}

fs::path CompiledMapPath(const fs::path& map) {
    fs::path bsp = map;
    return bsp.replace_extension(".bsp");
}

fs::path FindProgram(const std::string& nameOrPath, std::string_view pathList) {
    auto runnable = [](const fs::path& p) {
        std::error_code ec;
        return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
    };
    if (nameOrPath.empty()) return {};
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
        m_partial.append(piece.substr(0, kMaxLine - std::min(kMaxLine, m_partial.size())));
        if (end == std::string_view::npos) break;
        AddLine(m_partial);
        m_partial.clear();
        chunk.remove_prefix(end + 1);
    }
}

void CompileLog::Finish() {
    if (!m_partial.empty()) AddLine(m_partial);
    m_partial.clear();
}

void CompileLog::AddLine(std::string_view raw) {
    std::string line = Trimmed(raw);
    // The banner stands on its own line and the reason follows; some builds print both on one line.
    const bool banner = Contains(line, kErrorBanner);
    if (banner) line = Trimmed(std::string_view(line).substr(line.find(kErrorBanner) + kErrorBanner.size()));
    const bool reason = m_afterBanner || banner;
    m_afterBanner = banner && line.empty();
    if (line.empty()) return;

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
        const std::string shader = Trimmed(std::string_view(line).substr(at + 30));
        if (m_shaders.size() < kMaxShaders) {
            if (m_shaders.insert(shader).second) ++m_shaderCount;
        } else if (!m_shaders.count(shader)) {
            ++m_shaderCount;
        }
    } else if (reason && m_otherError.empty()) {
        m_problems |= kOtherError;
        m_otherError = line.substr(0, 500);
    }
}

std::vector<std::string> CompileLog::Messages() const {
    std::vector<std::string> out;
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
        std::string names;
        size_t listed = 0;
        for (const std::string& s : m_shaders) {
            if (names.size() > 300) break;
            names += (names.empty() ? "" : ", ") + s;
            ++listed;
        }
        if (listed < m_shaderCount) names += ", ...";
        out.push_back("q3map2 found no image for " + std::to_string(m_shaderCount) +
                      (m_shaderCount == 1 ? " shader" : " shaders") + " (" + names +
                      "): the textures must be in the work folder or the game data, and when a "
                      "scripts/shaderlist.txt is in the game's search path it must list the terrain's "
                      "shader script.");
    }
    if (m_problems & kDrawSurfaces)
        out.push_back("The map has more draw surfaces than q3map2 compiles by default (131,072): pass "
                      "-maxmapdrawsurfs with a larger number, or make the terrain smaller.");
    if (m_problems & kOtherError) out.push_back("q3map2 stopped with an error: " + m_otherError);
    return out;
}

} // namespace moraine
