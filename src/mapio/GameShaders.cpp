/*
 * Splits shader scripts into words and braces and answers from them which shaders and sky shaders
 * the game data defines. WalkScript hands each token with its depth to the name listing and to
 * SkyShadersInScript, which gathers one block at a time. The functions taking a Vfs go through the
 * scripts in ShaderScriptFiles order, so an earlier script wins. Nothing is kept between calls:
 * each search reads the scripts again.
 */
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

// Walks a script's words and braces, comments left out: visit gets each with the brace depth it stands at
// (a brace: the depth after it). False from visit stops the walk.
bool WalkScript(const std::string& text,
                const std::function<bool(std::string_view token, int depth)>& visit) {
    int depth = 0;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (IsBlank(c)) {
            ++i;
        } else if (text.compare(i, 2, "//") == 0) {
            // With no newline left, find gives npos, the largest size_t, which ends the loop.
            i = text.find('\n', i);
        } else if (text.compare(i, 2, "/*") == 0) {
            i = text.find("*/", i + 2);
            // npos + 2 would wrap round to 1 and walk the text again from there, without end, so
            // an unclosed comment has to keep npos.
            if (i != std::string::npos) i += 2;
        } else if (c == '{' || c == '}') {
            // Held at 0, so a stray "}" does not push the names after it below the outer level.
            depth = std::max(0, depth + (c == '{' ? 1 : -1));
            if (!visit(std::string_view(text).substr(i, 1), depth)) return false;
            ++i;
        } else {
            size_t end = i;
            // Only a blank or a brace ends a word: "sky{" gives "sky" and "{", while "a//b" stays
            // one word.
            while (end < text.size() && !IsBlank(text[end]) && text[end] != '{' && text[end] != '}')
                ++end;
            if (!visit(std::string_view(text).substr(i, end - i), depth)) return false;
            i = end;
        }
    }
    return true;
}

} // namespace

bool ForEachShaderName(const std::string& text, const std::function<bool(std::string_view name)>& visit) {
    return WalkScript(text, [&visit](std::string_view token, int depth) {
        // Tokens inside a block answer true to keep the walk going. The brace test is needed
        // because an outer "}" arrives with depth 0, like a name.
        return depth != 0 || token == "{" || token == "}" || visit(token);
    });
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
    auto close = [&] {
        const std::string lower = LowerAscii(shader);
        // "textures/" is 9 characters long, so "textures/skies/blue" is kept as "skies/blue" and a
        // bare "textures/" is dropped. The insert stands last: only a block that passes the other
        // tests takes its name.
        if (sky && lower.rfind("textures/", 0) == 0 && lower.size() > 9 && seen.insert(lower).second)
            skies.push_back({shader.substr(9), sun});
        sky = sun = false;
    };
    WalkScript(text, [&](std::string_view token, int depth) {
        if (token == "{" || token == "}") {
            // Only the "}" that closes the whole block has depth 0; that of an inner stage has at
            // least 1 and leaves the flags standing.
            if (token == "}" && depth == 0) close();
        } else if (depth == 0) {
            shader = token;
            sky = sun = false;
        } else {
            const std::string lower = LowerAscii(std::string(token));
            sky = sky || lower == "skyparms";
            sun = sun || lower == "q3map_sun" || lower == "q3map_sunext";
        }
        return true;
    });
    return skies;
}

std::optional<GameSkyShader> FindGameSkyShader(const Vfs& files, std::string_view name) {
    const std::string wanted = LowerAscii(std::string(name));
    for (const VfsFile* file : ShaderScriptFiles(files)) {
        std::string text, error;
        if (!ReadShaderScript(files, *file, text, error)) continue;
        for (GameSkyShader& sky : SkyShadersInScript(text))
            if (LowerAscii(sky.name) == wanted) return sky;
    }
    return std::nullopt;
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
                // Below 0x21 lie the control characters and the space. Without the cast, bytes
                // from 0x80 up could be negative and be refused too.
                return c == '"' || c == '{' || c == '}' || c == '\\' || static_cast<unsigned char>(c) < 0x21;
            });
            if (safe && seen.insert(LowerAscii(sky.name)).second) skies.push_back(std::move(sky));
            // The limit cuts before the sort, so a full list holds the first skies found, not the
            // first by name.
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
    // With isQuake3 set, the scripts are not read at all.
    if (isQuake3 || GameHasShader(files, kQuake3Sky)) return kQuake3Sky;
    return "common/caulk";
}

} // namespace moraine
