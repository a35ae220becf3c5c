#include "mapio/GameShaders.h"

#include "common/TextBuffer.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <system_error>

namespace moraine {

namespace {

namespace fs = std::filesystem;

constexpr const char* kQuake3Sky = "skies/q3dm0";

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Every .shader file of folder/scripts, in name order.
std::vector<fs::path> ScriptsOf(const fs::path& folder) {
    std::set<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder / "scripts", ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec) && Lower(it->path().extension().string()) == ".shader")
            files.insert(it->path());
    }
    return {files.begin(), files.end()};
}

} // namespace

std::vector<std::string> ShaderNamesInScript(const std::string& text) {
    std::vector<std::string> names;
    int depth = 0;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (IsBlank(c)) {
            ++i;
        } else if (text.compare(i, 2, "//") == 0) {
            i = text.find('\n', i);
        } else if (text.compare(i, 2, "/*") == 0) {
            i = text.find("*/", i + 2);
            if (i != std::string::npos) i += 2;
        } else if (c == '{' || c == '}') {
            depth = std::max(0, depth + (c == '{' ? 1 : -1));
            ++i;
        } else {
            size_t end = i;
            while (end < text.size() && !IsBlank(text[end]) && text[end] != '{' && text[end] != '}')
                ++end;
            if (depth == 0) names.push_back(text.substr(i, end - i));
            i = end;
        }
    }
    return names;
}

std::vector<fs::path> GameDataFolders(const std::string& gameBasePath) {
    std::vector<fs::path> folders;
    if (gameBasePath.empty()) return folders;
    fs::path work = fs::path(gameBasePath);
    if (!work.has_filename()) work = work.parent_path();
    folders.push_back(work);
    std::set<fs::path> bases;
    std::error_code ec;
    for (fs::directory_iterator it(work.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = Lower(it->path().filename().string());
        if (name.rfind("base", 0) == 0 && it->is_directory(ec) && it->path().filename() != work.filename())
            bases.insert(it->path());
    }
    folders.insert(folders.end(), bases.begin(), bases.end());
    return folders;
}

bool GameHasShader(const std::string& gameBasePath, const std::string& shaderName) {
    const std::string wanted = Lower(shaderName);
    for (const fs::path& folder : GameDataFolders(gameBasePath)) {
        for (const fs::path& script : ScriptsOf(folder)) {
            std::string text, error;
            if (ReadWholeFile(script, text, error) < 0) continue;
            for (const std::string& name : ShaderNamesInScript(text))
                if (Lower(name) == wanted) return true;
        }
    }
    return false;
}

std::string DefaultSkyShader(const std::string& gameBasePath, bool isQuake3) {
    if (isQuake3 || GameHasShader(gameBasePath, kQuake3Sky)) return kQuake3Sky;
    return "common/caulk";
}

} // namespace moraine
