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

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::string ScriptBaseName(std::string name) {
    const std::string ext = ".shader";
    if (name.size() > ext.size()) {
        std::string tail = name.substr(name.size() - ext.size());
        std::transform(tail.begin(), tail.end(), tail.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        if (tail == ext) name.resize(name.size() - ext.size());
    }
    return name;
}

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
    std::set<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const std::string file = it->path().filename().string();
        const std::string base = ScriptBaseName(file);
        if (base != file && !base.empty()) names.insert(base);
    }
    return {names.begin(), names.end()};
}

} // namespace

std::string UpdateShaderList(const fs::path& scriptsFolder, const std::string& scriptName) {
    const std::string name = ScriptBaseName(scriptName);
    if (name.empty()) return {};
    const fs::path listPath = scriptsFolder / "shaderlist.txt";
    // The engine looks names up without regard to case on Linux; so do we, for an existing list.
    const fs::path existing = FindFileNoCase(listPath);
    if (!existing.empty()) {
        std::string text, error;
        if (ReadWholeFile(existing, text, error, kMaxListBytes) < 0)
            return error.empty() ? "Cannot read " + existing.string() : error;
        if (Lists(text, name)) return {};
        const std::string lineEnd =
            text.find("\r\n") != std::string::npos || text.find('\n') == std::string::npos ? "\r\n" : "\n";
        if (!text.empty() && text.back() != '\n') text += lineEnd;
        text += name + lineEnd;
        return WriteFileAtomic(existing, text);
    }
    std::vector<std::string> names = ScriptsIn(scriptsFolder);
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    std::string text;
    for (const std::string& script : names)
        text += script + "\r\n";
    std::error_code ec;
    fs::create_directories(scriptsFolder, ec);
    return WriteFileAtomic(listPath, text);
}

} // namespace moraine
