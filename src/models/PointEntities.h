// Point entities: the spawns, items, flags and lights a playable map needs besides its terrain and
// models. The classes the editor offers come from a text table shipped in the data folder
// (entities/classes.txt), so a mod's items can be added without a new build; each placed entity names
// one class and carries its own keys. Every name, key and value is checked before it is kept, so that
// nothing read from a file or typed by the user can break the map text it is written into.
#pragma once

#include "common/Vector.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace moraine {

using CEntityKeys = std::vector<std::pair<std::string, std::string>>;

// One class of the table.
struct CEntityClass {
    std::string name;                               // the map's "classname"
    std::string group;                              // the panel's heading ("Weapons")
    CVector3 mins{-16, -16, -16}, maxs{16, 16, 16}; // the box about the origin
    float height = 16;                              // the origin's height above the ground
    uint32_t colour = 0x808080;                     // packed RGB, red in bits 0-7
    std::string model;                              // game path of the model drawn, or empty
    CEntityKeys keys;                               // the keys a new entity starts with
};

class CEntityClassTable {
public:
    // Reads the table file; false with a message naming the file and line.
    bool Load(const std::filesystem::path& path, std::string& error);
    // The same from text; fileName only names the file in messages.
    bool Parse(std::string_view text, const std::string& fileName, std::string& error);

    const std::vector<CEntityClass>& Classes() const { return m_classes; }
    // The class of this name (as the game compares them: without regard to case), or null.
    const CEntityClass* Find(std::string_view name) const;

private:
    std::vector<CEntityClass> m_classes;
};

// A placed point entity. x and y are relative to the terrain's own origin, as placed models are; z is
// the height above the ground under it, so the entity follows the terrain as it is reshaped.
struct CPointEntity {
    std::string classname;
    CVector3 position{0, 0, 0};
    float angle = 0; // degrees about Z, written as "angle" when not 0
    CEntityKeys keys;
    bool operator==(const CPointEntity& o) const {
        return classname == o.classname && position.x == o.position.x && position.y == o.position.y &&
               position.z == o.position.z && angle == o.angle && keys == o.keys;
    }
    // The value of a key, or null.
    const std::string* Key(std::string_view key) const;
};

// Limits of what an entity holds: map compilers and the game read keys and values into fixed buffers.
inline constexpr size_t kMaxEntityKeyLength = 63;
inline constexpr size_t kMaxEntityValueLength = 1023;
inline constexpr size_t kMaxEntityKeys = 64;
inline constexpr size_t kMaxPointEntities = 4096;

// A new entity of a class at x, y: the class's height above the ground and its starting keys.
CPointEntity NewPointEntity(const CEntityClass& entityClass, float x, float y, float angle = 0);

// Empty when text may stand between the quotes of a map as a class name, key or value; otherwise why
// not ("the key \"a{\" holds a brace"). what names it in the message ("class name", "key", "value").
std::string CheckEntityText(std::string_view text, std::string_view what, size_t maxLength);
// Checks a whole entity: its class name, each key and value, no key twice, and none of the keys the
// export writes itself (classname, origin, angle). Empty when sound.
std::string CheckPointEntity(const CPointEntity& entity);

// The key and value pairs of an entity's text ("{" "key" "value" ... "}"), in order; text outside
// quotes is passed over. Pairs whose key or value would be refused by CheckEntityText are left out.
CEntityKeys ParseEntityKeyText(std::string_view text);

// The map text of one entity: "{", classname, origin (whole units), angle, keys, "}", CR LF line ends.
// origin is the entity's map position.
std::string PointEntityMapText(const CPointEntity& entity, const CVector3& origin);

} // namespace moraine
