/*
 * Turns a line-based text table into entity classes, and placed entities into map text and back
 * into key pairs. Load limits the file's size and hands its text to Parse, which fills a list of
 * its own and replaces the table only when the whole text is accepted, so a failed load leaves the
 * earlier classes in place. CheckEntityText holds the rules for text that stands between quotes;
 * CheckPointEntity applies them to a whole entity, and Parse uses that same check for a class's
 * starting keys. PointEntityMapText writes what it is given without checking, so an entity has to
 * pass CheckPointEntity first.
 */
#include "models/PointEntities.h"

#include "common/FileIO.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

namespace moraine {

namespace {

// The table is a short hand-written file: anything far larger is not one.
constexpr uintmax_t kMaxTableBytes = uintmax_t(1) << 20;
// Also bounds the search for duplicate names, which compares each new class with all the earlier
// ones.
constexpr size_t kMaxClasses = 1024;
constexpr float kMaxBox = 4096.0f;

// Folds ASCII letters only, so the result does not depend on the locale and other bytes must match
// exactly. The sizes are compared first because std::equal would otherwise read past the end of a
// shorter b.
bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
               return lower(x) == lower(y);
           });
}

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// Puts one space between words whatever stood in the line, so a run of blanks or a tab inside a
// value becomes a single space.
std::string Join(const std::vector<std::string>& words, size_t from) {
    std::string text;
    for (size_t i = from; i < words.size(); ++i)
        text += (i > from ? " " : "") + words[i];
    return text;
}

// The number must fill the whole text: "12x" fails because r.ptr stops at the x. from_chars also
// accepts "inf" and "nan", which the isfinite test refuses. value may have been written even when
// the result is false.
bool ToFloat(const std::string& text, float& value) {
    const char* end = text.data() + text.size();
    auto r = std::from_chars(text.data(), end, value);
    return r.ec == std::errc() && r.ptr == end && std::isfinite(value);
}

// A whole number, written the way maps write them ("-24", "0").
std::string Whole(float v) {
    // lround rounds halves away from zero: 2.5 gives "3" and -2.5 gives "-3".
    return std::to_string(std::lround(v));
}

std::string ShortNumber(float value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

} // namespace

bool CEntityClassTable::Load(const std::filesystem::path& path, std::string& error) {
    std::string text;
    std::error_code ec;
    // The size is asked for before reading, so an oversized file is never loaded into memory. A
    // missing file is reported through ec instead of an exception.
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) {
        error = path.string() + ": the entity class table cannot be read";
        return false;
    }
    if (size > kMaxTableBytes) {
        error = path.string() + ": the entity class table is larger than 1 MB";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    // A file that could not be opened has left in failed. An empty file marks all as failed
    // instead, so it gets past this test and Parse refuses it for listing no class.
    if (!in && !in.eof()) {
        error = path.string() + ": the entity class table cannot be read";
        return false;
    }
    text = all.str();
    // Tested again on what was really read, since the file may have grown after its size was
    // taken.
    if (text.size() > kMaxTableBytes) {
        error = path.string() + ": the entity class table is larger than 1 MB";
        return false;
    }
    return Parse(text, path.string(), error);
}

bool CEntityClassTable::Parse(std::string_view text, const std::string& fileName, std::string& error) {
    std::vector<CEntityClass> classes;
    int lineNumber = 0;
    // Returns false so that callers can write "return fail(...)". lineNumber is captured by
    // reference, so the message names the line being read at that moment.
    auto fail = [&](const std::string& message) {
        error = fileName + ", line " + std::to_string(lineNumber) + ": " + message;
        return false;
    };
    if (text.find('\0') != std::string_view::npos) {
        error = fileName + ": the entity class table holds a NUL byte";
        return false;
    }
    size_t start = 0;
    // The <= lets empty text, or text ending in a line feed, give one last empty line, which is
    // skipped. After the final line start is size + 1, which ends the loop.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(start, end - start));
        start = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A # starts a comment wherever it stands, even inside a word, so no name or value in the
        // table can contain one.
        const size_t hash = line.find('#');
        const std::vector<std::string> words = Words(hash == std::string::npos ? line : line.substr(0, hash));
        if (words.empty()) continue;
        const std::string& field = words[0];
        if (field == "class") {
            if (words.size() != 2) return fail("\"class\" takes one name");
            if (std::string why = CheckEntityText(words[1], "class name", kMaxEntityKeyLength); !why.empty())
                return fail(why);
            // Find ignores case and returns the first match, so a second class differing only in
            // case could never be found.
            for (const CEntityClass& c : classes)
                if (EqualNoCase(c.name, words[1])) return fail("the class " + words[1] + " is listed twice");
            if (classes.size() >= kMaxClasses)
                return fail("more than " + std::to_string(kMaxClasses) + " classes");
            classes.emplace_back();
            classes.back().name = words[1];
            continue;
        }
        if (classes.empty()) return fail("\"" + field + "\" comes before the first \"class\"");
        // Fields belong to the class begun last. The reference is taken anew for each line because
        // adding a class may move the vector's elements.
        CEntityClass& c = classes.back();
        if (field == "group") {
            if (words.size() < 2) return fail("\"group\" takes a name");
            c.group = Join(words, 1);
        } else if (field == "box") {
            float v[6];
            if (words.size() != 7) return fail("\"box\" takes six numbers");
            for (int i = 0; i < 6; ++i)
                if (!ToFloat(words[static_cast<size_t>(i) + 1], v[i]) || std::fabs(v[i]) > kMaxBox)
                    return fail("\"box\" takes six numbers of at most 4096");
            c.mins = {v[0], v[1], v[2]};
            c.maxs = {v[3], v[4], v[5]};
            if (!(c.mins.x < c.maxs.x && c.mins.y < c.maxs.y && c.mins.z < c.maxs.z))
                return fail("the box's first corner must lie below its second");
        } else if (field == "height") {
            if (words.size() != 2 || !ToFloat(words[1], c.height) || std::fabs(c.height) > kMaxBox)
                return fail("\"height\" takes one number of at most 4096");
        } else if (field == "colour") {
            if (words.size() != 4) return fail("\"colour\" takes red, green and blue (0 to 255)");
            uint32_t packed = 0;
            for (int i = 0; i < 3; ++i) {
                float v = 0;
                if (!ToFloat(words[static_cast<size_t>(i) + 1], v) || v < 0 || v > 255)
                    return fail("\"colour\" takes red, green and blue (0 to 255)");
                // Red goes to the lowest byte and fractions are cut off: "colour 255 128 0" gives
                // 0x0080FF.
                packed |= static_cast<uint32_t>(v) << (8 * i);
            }
            c.colour = packed;
        } else if (field == "model") {
            if (words.size() != 2) return fail("\"model\" takes one game path");
            if (std::string why = CheckEntityText(words[1], "model path", kMaxEntityValueLength);
                !why.empty())
                return fail(why);
            c.model = words[1];
        } else if (field == "key") {
            if (words.size() < 3) return fail("\"key\" takes a key and a value");
            // The value is the rest of the line ("_color" "1 0.9 0.8").
            const std::string value = Join(words, 2);
            if (c.keys.size() >= kMaxEntityKeys) return fail("more than 64 keys");
            c.keys.emplace_back(words[1], value);
            // A probe entity with the keys so far goes through the check for placed entities, so a
            // class cannot start with a repeated key or with one the export writes itself.
            CPointEntity probe;
            probe.classname = c.name;
            probe.keys = c.keys;
            if (std::string why = CheckPointEntity(probe); !why.empty()) return fail(why);
        } else {
            return fail("unknown field \"" + field + "\"");
        }
    }
    if (classes.empty()) {
        error = fileName + ": the entity class table lists no class";
        return false;
    }
    m_classes = std::move(classes);
    return true;
}

const CEntityClass* CEntityClassTable::Find(std::string_view name) const {
    for (const CEntityClass& c : m_classes)
        if (EqualNoCase(c.name, name)) return &c;
    return nullptr;
}

// The pointer leads into keys and is good only until that list changes.
const std::string* CPointEntity::Key(std::string_view key) const {
    for (const auto& [k, v] : keys)
        if (EqualNoCase(k, key)) return &v;
    return nullptr;
}

// Names, keys and model paths must be non-empty and free of spaces; only what == "value" lifts
// both rules, so callers have to pass that exact word for values. Messages quote at most the first
// 40 characters.
std::string CheckEntityText(std::string_view text, std::string_view what, size_t maxLength) {
    const std::string shown = "the " + std::string(what) + " \"" +
                              std::string(text.substr(0, std::min<size_t>(text.size(), 40))) + "\"";
    if (text.size() > maxLength)
        return "the " + std::string(what) + " is longer than " + std::to_string(maxLength) + " characters";
    for (char ch : text) {
        // Where char is signed, bytes from 128 up are negative and would count as control
        // characters; the cast lets UTF-8 text through.
        const auto c = static_cast<unsigned char>(ch);
        if (ch == '"') return shown + " holds a quote";
        if (ch == '{' || ch == '}') return shown + " holds a brace";
        if (c < 32 || c == 127)
            return "the " + std::string(what) + " holds a line break or control character";
    }
    if (what != "value" && text.empty()) return "the " + std::string(what) + " is empty";
    if (what != "value" && text.find_first_of(" \t") != std::string_view::npos)
        return shown + " holds a space";
    return {};
}

CPointEntity NewPointEntity(const CEntityClass& entityClass, float x, float y, float angle) {
    CPointEntity entity;
    entity.classname = entityClass.name;
    // z is the class's height above the ground, not a map height.
    entity.position = {x, y, entityClass.height};
    entity.angle = angle;
    entity.keys = entityClass.keys;
    return entity;
}

std::string CheckPointEntity(const CPointEntity& entity) {
    if (std::string why = CheckEntityText(entity.classname, "class name", kMaxEntityKeyLength); !why.empty())
        return why;
    if (!std::isfinite(entity.position.x) || !std::isfinite(entity.position.y) ||
        !std::isfinite(entity.position.z) || !std::isfinite(entity.angle))
        return "the position or angle is not a number";
    // Tested before the loop, whose search for repeated keys compares each key with all earlier
    // ones.
    if (entity.keys.size() > kMaxEntityKeys) return "more than " + std::to_string(kMaxEntityKeys) + " keys";
    for (size_t i = 0; i < entity.keys.size(); ++i) {
        const auto& [key, value] = entity.keys[i];
        if (std::string why = CheckEntityText(key, "key", kMaxEntityKeyLength); !why.empty()) return why;
        if (std::string why = CheckEntityText(value, "value", kMaxEntityValueLength); !why.empty())
            return why;
        // PointEntityMapText writes these three itself, so one among the keys would appear twice
        // in the map.
        for (const char* own : {"classname", "origin", "angle"})
            if (EqualNoCase(key, own)) return "the key \"" + key + "\" is set by the editor itself";
        for (size_t j = 0; j < i; ++j)
            if (EqualNoCase(entity.keys[j].first, key)) return "the key \"" + key + "\" is given twice";
    }
    return {};
}

// Collects the quoted strings first and pairs them by position afterwards. classname, origin and
// repeated keys are kept, although CheckPointEntity refuses them among an entity's keys.
CEntityKeys ParseEntityKeyText(std::string_view text) {
    std::vector<std::string> quoted;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '"') {
            ++i;
            continue;
        }
        const size_t close = text.find('"', i + 1);
        // A quote that is never closed ends the scan; the strings before it still count.
        if (close == std::string_view::npos) break;
        quoted.emplace_back(text.substr(i + 1, close - i - 1));
        i = close + 1;
    }
    CEntityKeys keys;
    // An odd string left at the end has no value and is dropped.
    for (size_t k = 0; k + 1 < quoted.size(); k += 2) {
        if (!CheckEntityText(quoted[k], "key", kMaxEntityKeyLength).empty() ||
            !CheckEntityText(quoted[k + 1], "value", kMaxEntityValueLength).empty())
            continue;
        keys.emplace_back(std::move(quoted[k]), std::move(quoted[k + 1]));
    }
    return keys;
}

// The origin is a parameter because entity.position holds a height above the ground and terrain
// coordinates, which are not what the map needs.
std::string PointEntityMapText(const CPointEntity& entity, const CVector3& origin) {
    std::string text = "{\r\n\"classname\" \"" + entity.classname + "\"\r\n\"origin\" \"" + Whole(origin.x) +
                       " " + Whole(origin.y) + " " + Whole(origin.z) + "\"\r\n";
    if (entity.angle != 0) text += "\"angle\" \"" + ShortNumber(entity.angle) + "\"\r\n";
    for (const auto& [key, value] : entity.keys)
        text += "\"" + key + "\" \"" + value + "\"\r\n";
    return text + "}\r\n";
}

} // namespace moraine
