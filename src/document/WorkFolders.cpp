/*
 * Checks the folder a user picks as work folder and words the questions about it. CheckWorkFolders
 * lists the missing sub-folders, asks through the caller's callback, creates them on a yes and
 * reports failures and notes in one Result. IsQuake3Root separately looks for an engine executable
 * directly inside the folder. File system errors are taken as error codes, so an unreadable path
 * leads to an ordinary answer.
 */
#include "document/WorkFolders.h"

#include "common/TextBuffer.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <system_error>

namespace moraine {

namespace fs = std::filesystem;

namespace {

// Engine executables of the game and of the maintained engines built for Linux.
bool IsEngineName(const std::string& lowerName) {
    // The match is exact and the caller passes a lower-case name, so new entries must be written
    // in lower case.
    static const char* const names[] = {
        "quake3.exe",      "quake3",       "quake3.x86_64",  "quake3.x86",       "ioquake3",
        "ioquake3.x86_64", "ioquake3.x86", "ioquake3.i386",  "ioquake3.aarch64", "ioquake3.arm64",
        "quake3e",         "quake3e.x64",  "quake3e.x86_64", "quake3e.aarch64",  "ioq3ded.x86_64"};
    return std::find(std::begin(names), std::end(names), lowerName) != std::end(names);
}

} // namespace

std::vector<fs::path> MissingWorkFolders(const fs::path& folder) {
    std::vector<fs::path> missing;
    if (folder.empty()) return missing;
    for (const char* sub : {"maps", "scripts", "textures"}) {
        std::error_code ec;
        // A plain file of that name, or a path that can't be queried, counts as missing too.
        if (!fs::is_directory(folder / sub, ec)) missing.push_back(folder / sub);
    }
    return missing;
}

std::string MissingWorkFoldersQuestion(const std::vector<fs::path>& missing) {
    std::string text = "The following folders don't exist and need to be created :\r\n\r\n";
    for (const fs::path& path : missing)
        text += path.string() + "\r\n";
    text += "\r\nDo you let Moraine creating them for you now ?";
    return text;
}

Result CheckWorkFolders(const fs::path& folder, const std::function<bool(const std::string&)>& askCreate) {
    const std::vector<fs::path> missing = MissingWorkFolders(folder);
    // Refusing is not an error: a no, or no callback at all, gives Ok and creates nothing.
    if (missing.empty() || !askCreate || !askCreate(MissingWorkFoldersQuestion(missing))) return Result::Ok();
    std::string failed;
    bool texturesMade = false;
    for (const fs::path& path : missing) {
        std::error_code ec;
        fs::create_directories(path, ec);
        // The folder is checked again after creation, so success depends on it being there. One
        // failure doesn't stop the others from being tried.
        if (ec || !fs::is_directory(path, ec)) {
            failed += path.string() + (ec ? ": " + ec.message() : std::string()) + "\r\n";
            continue;
        }
        if (path.filename() == "textures") texturesMade = true;
    }
    Result r =
        failed.empty() ? Result::Ok() : Result::Fail("These folders could not be created :\r\n\r\n" + failed);
    // The note is added even when another folder failed, so a failed Result can carry it as well.
    if (texturesMade)
        // The base game's textures (loose and in its archives) are offered by Add folder as they are:
        // the note no longer asks for copies of them.
        r.notes.push_back(
            "The texture folder has been created because you had not one yet.\r\n\r\nThe textures of the "
            "base game are offered as they are: you can load a texture set\r\nfrom the men\u00f9 Textures "
            "at once. To use textures of your own, put them\r\nin subfolders of that folder.");
    return r;
}

bool IsQuake3Root(const fs::path& folder) {
    std::string text = folder.string();
    // Trailing separators go, but a lone "/" stays, so the file system root is not turned into an
    // empty path.
    while (text.size() > 1 && (text.back() == '/' || text.back() == '\\'))
        text.pop_back();
    if (text.empty()) return false;
    std::error_code ec;
    // Names are compared without case, as the engines themselves find files.
    for (fs::directory_iterator it(text, ec), end; !ec && it != end; it.increment(ec)) {
        if (!IsEngineName(LowerAscii(it->path().filename().string()))) continue;
        // A separate error code keeps a failed query on one entry from ending the loop, which
        // stops as soon as ec is set.
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;
        // The name alone is not enough: the file must also open for reading. Otherwise the search
        // goes on with the next entry.
        if (std::ifstream(it->path(), std::ios::binary).is_open()) return true;
    }
    // Also reached when the folder doesn't exist or can't be listed.
    return false;
}

std::string Quake3RootQuestion(const std::string& folder) {
    return "You have selected this folder as work MOD folder:\r\n\r\n" + folder +
           "\r\n\r\nThis seems to be the Quake3 ROOT folder instead.\r\n"
           "Moraine will not be able to export data correctly if you don't browse for a MOD folder "
           "instead.\r\n\r\n"
           "c:\\quake3\\baseq3\t\tis correct\r\n"
           "c:\\quake3\\missionpack\tis correct\r\n\r\n"
           "c:\\quake3\t\tis NOT\r\n\r\n"
           "Use this folder anyway ? (the map will not work if it's the Quake3 root folder)";
}

} // namespace moraine
