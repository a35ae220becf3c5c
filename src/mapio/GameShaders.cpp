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

std::vector<GameSkyShader> SkyShadersInScript(const std::string& text) {
    std::vector<GameSkyShader> skies;
    std::set<std::string> seen;
    std::string shader; // the block being read, as the script names it
    bool sky = false, sun = false;
    int depth = 0;
    auto close = [&] {
        const std::string lower = LowerAscii(shader);
        if (sky && lower.rfind("textures/", 0) == 0 && lower.size() > 9 && seen.insert(lower).second)
            skies.push_back({shader.substr(9), sun});
        sky = sun = false;
    };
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
            if (c == '}' && depth == 0) close();
            ++i;
        } else {
            size_t end = i;
            while (end < text.size() && !IsBlank(text[end]) && text[end] != '{' && text[end] != '}')
                ++end;
            const std::string word = text.substr(i, end - i);
            if (depth == 0) {
                shader = word;
                sky = sun = false;
            } else {
                const std::string lower = LowerAscii(word);
                sky = sky || lower == "skyparms";
                sun = sun || lower == "q3map_sun" || lower == "q3map_sunext";
            }
            i = end;
        }
    }
    return skies;
}

std::vector<GameSkyShader> GameSkyShaders(const Vfs& files, size_t limit) {
    std::vector<GameSkyShader> skies;
    std::set<std::string> seen;
    for (const VfsFile* file : ShaderScriptFiles(files)) {
        std::string text, error;
        if (!ReadShaderScript(files, *file, text, error)) continue;
        for (GameSkyShader& sky : SkyShadersInScript(text)) {
            // The name goes into the map as a value: quotes, braces and control characters would break it.
            const bool safe = std::none_of(sky.name.begin(), sky.name.end(), [](char c) {
                return c == '"' || c == '{' || c == '}' || c == '\\' || static_cast<unsigned char>(c) < 0x21;
            });
            if (safe && seen.insert(LowerAscii(sky.name)).second) skies.push_back(std::move(sky));
            if (skies.size() >= limit) break;
        }
        if (skies.size() >= limit) break;
    }
    std::sort(skies.begin(), skies.end(), [](const GameSkyShader& a, const GameSkyShader& b) {
        return LowerAscii(a.name) < LowerAscii(b.name);
    });
    return skies;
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
