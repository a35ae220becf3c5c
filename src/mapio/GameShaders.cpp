#include "mapio/GameShaders.h"

#include "common/TextBuffer.h"
#include "mapio/GameScripts.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <system_error>

namespace moraine {

namespace {

constexpr const char* kQuake3Sky = "skies/q3dm0";

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

bool ForEachShaderName(const std::string& text, const std::function<bool(std::string_view name)>& visit) {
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
            if (depth == 0 && !visit(std::string_view(text).substr(i, end - i))) return false;
            i = end;
        }
    }
    return true;
}

std::vector<std::string> ShaderNamesInScript(const std::string& text) {
    std::vector<std::string> names;
    ForEachShaderName(text, [&names](std::string_view name) {
        names.emplace_back(name);
        return true;
    });
    return names;
}

bool GameHasShader(const Vfs& files, const std::string& shaderName) {
    // A brush face names its shader relative to textures/, as the compiler and the engine look it up.
    return !FindShaderScript(files, "textures/" + shaderName).empty();
}

std::string DefaultSkyShader(const Vfs& files, bool isQuake3) {
    if (isQuake3 || GameHasShader(files, kQuake3Sky)) return kQuake3Sky;
    return "common/caulk";
}

} // namespace moraine
