/*
 * Makes sure a shader script is named in the scripts folder's shaderlist.txt. PlanShaderList
 * decides what to write without touching the disk, giving the path and the complete new text;
 * UpdateShaderList carries the plan out. An empty error with an empty path means there is nothing
 * to do.
 */
#include "mapio/ShaderList.h"

#include "common/FileIO.h"
#include "common/TextBuffer.h"

#include <algorithm>
#include <set>
#include <system_error>
#include <vector>

namespace moraine {

namespace {

namespace fs = std::filesystem;

constexpr int64_t kMaxListBytes = int64_t(4) << 20;

// The '\r' matters: Lists splits at '\n' alone, so lines of a CRLF file still carry it.
std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// "Moor.SHADER" gives "Moor". A name that is only ".shader" stays as it is, and so does one
// without the extension.
std::string ScriptBaseName(std::string name) {
    const std::string ext = ".shader";
    if (name.size() > ext.size()) {
        if (LowerAscii(name.substr(name.size() - ext.size())) == ext) name.resize(name.size() - ext.size());
    }
    return name;
}

// A line counts only when all of it, trimmed, equals the name, case included.
bool Lists(const std::string& text, const std::string& name) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (Trim(text.substr(start, end - start)) == name) return true;
        start = end + 1;
    }
    return false;
}

// Every .shader script of the folder by name, sorted so the list does not depend on directory order.
std::vector<std::string> ScriptsIn(const fs::path& folder) {
    // The set also merges names that differ only in the case of the extension.
    std::set<std::string> names;
    std::error_code ec;
    // Errors go to ec instead of being thrown, so a folder that is missing gives an empty list.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const std::string file = it->path().filename().string();
        const std::string base = ScriptBaseName(file);
        // A base equal to the file name means no extension was cut, so the file is not a script.
        if (base != file && !base.empty()) names.insert(base);
    }
    return {names.begin(), names.end()};
}

} // namespace

std::string PlanShaderList(const fs::path& scriptsFolder, const std::string& scriptName, fs::path& listPath,
                           std::string& text) {
    listPath.clear();
    text.clear();
    const std::string name = ScriptBaseName(scriptName);
    if (name.empty()) return {};
    // The engine looks names up without regard to case on Linux; so do we, for an existing list.
    const fs::path existing = FindFileNoCase(scriptsFolder / "shaderlist.txt");
    std::error_code ec;
    if (!existing.empty() && !fs::exists(existing, ec)) {
        // A link to nothing: the list to write is named, and the writer says what is wrong with it.
        listPath = existing;
        return {};
    }
    if (!existing.empty()) {
        std::string old, error;
        if (ReadWholeFile(existing, old, error, kMaxListBytes) < 0)
            return error.empty() ? "Cannot read " + existing.string() : error;
        if (Lists(old, name)) return {};
        // Follows the file's own line ends: "\n" only when it has line feeds and no "\r\n". A file
        // without any line end gets "\r\n".
        const std::string lineEnd =
            old.find("\r\n") != std::string::npos || old.find('\n') == std::string::npos ? "\r\n" : "\n";
        // Closes an unfinished last line first, or "b" and a new "c" would become the single entry
        // "bc".
        if (!old.empty() && old.back() != '\n') old += lineEnd;
        text = old + name + lineEnd;
        listPath = existing;
        return {};
    }
    std::vector<std::string> names = ScriptsIn(scriptsFolder);
    // The script may not be on disk yet; it then goes after the sorted names.
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    for (const std::string& script : names)
        text += script + "\r\n";
    listPath = scriptsFolder / "shaderlist.txt";
    return {};
}

std::string UpdateShaderList(const fs::path& scriptsFolder, const std::string& scriptName) {
    fs::path listPath;
    std::string text;
    if (std::string error = PlanShaderList(scriptsFolder, scriptName, listPath, text); !error.empty())
        return error;
    if (listPath.empty()) return {};
    std::error_code ec;
    // A plan can name a list in a folder that does not exist yet.
    fs::create_directories(scriptsFolder, ec);
    return WriteFileAtomic(listPath, text);
}

} // namespace moraine
