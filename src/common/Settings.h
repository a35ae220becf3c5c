// The user's preferences that persist between runs, kept in the "general" section of Moraine.ini.
// Every subsystem reads the fields directly; only the Preferences dialog, the start-up sequence and the
// Modifier tab change them.
#pragma once

#include "common/Vector.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace moraine {

class CSettings {
public:
    CSettings() { SetDefaults(); }
    virtual ~CSettings() = default;

    // Folder of the running executable, from /proc/self/exe.
    void SetExeFolder();
    // Another folder in its place (tests, portable layouts).
    void SetExeFolder(const std::filesystem::path& folder) { ExeFolder = folder; }
    void SetDefaults();

    // The executable's folder joined with a relative name; backslashes in the name separate folders.
    std::filesystem::path MakeExePath(std::string_view name) const;
    // Where Moraine.ini lives: beside the executable when that folder is writable, otherwise in the
    // user's configuration folder ($XDG_CONFIG_HOME/moraine or ~/.config/moraine).
    std::filesystem::path SettingsPath() const;

    // Reads the file; false, with no field changed, when it cannot be opened or is not a plausible
    // settings file (larger than kMaxFileBytes). Missing keys take their fallbacks, malformed or
    // out-of-range values keep or fall back as documented in Settings.cpp.
    bool Load(const std::filesystem::path& path);
    bool Load(const std::filesystem::path& path, std::string& error);
    // Writes every key, replacing values in place in an existing file and appending missing keys.
    // Written whole or not at all; false with a message when the file could not be written.
    bool Save(const std::filesystem::path& path, std::string& error) const;

    // What the terrain colouring needs.
    const CVector3& GetFlatTriangleColor() const { return FlatTriangleColor; }
    const CVector3& GetSteepTriangleColor() const { return SteepTriangleColor; }
    const CVector3& GetExcludedTriangleColor() const { return ExcludedTriangleColor; }
    float GetSlopeMax() const { return SlopeMax; }

    static constexpr int64_t kMaxFileBytes = int64_t(1) << 20;
    static constexpr int kMinUndo = 1;
    static constexpr int kMaxUndo = 100;
    static constexpr int kDefaultRecoverySeconds = 120;
    static constexpr int kMaxRecoverySeconds = 86400;

    // Fields, named after their keys in the file. Colours packed as red | green << 8 | blue << 16.
    std::filesystem::path ExeFolder;               // never stored
    std::string GameBasePath;                      // the work mod folder; empty when not set
    std::string BmpImportBasePath;                 // heightmap import folder
    std::string BmpExportBasePath;                 // heightmap export folder
    int32_t Undo = 100;                            // undo levels, 1..100
    std::array<int32_t, 3> PlayerSize{32, 32, 56}; // x, y, z in map units
    float SlopeMax = 45.0f;                        // degrees; steeper triangles are steep
    float VertexDragStep = 4.0f;                   // never stored
    std::string TextureFilterExt;                  // "jpg;tga"
    uint32_t BackgroundColor3D = 0;                // packed
    CVector3 SteepTriangleColor;                   // 0..1 per component
    CVector3 FlatTriangleColor;                    //
    CVector3 ExcludedTriangleColor;                //
    std::string WorldShadersIgnore;                // ';'-separated shader names
    uint32_t OverlayFrameColor3D = 0;              // packed
    int32_t OverlayFrameTransparency3D = 64;       // 0..255, alpha = value / 255
    bool OverlayFrameAAS3D = true;                 // smooth overlay frame lines
    float Fov = 100.0f;                            // vertical field of view, degrees
    bool IsQuake3 = false;                         // sky box shader and "Clouds" export option
    std::string BaseGameFolder; // the base game when no baseq3/baseoa is beside the work folder
    std::string Q3Map2Path;     // the map compiler; empty: q3map2 found on the PATH
    std::string EnginePath;     // the game engine Run starts; empty when not set
    // Seconds between the editor's recovery copies of a changed project; 0 turns them off. Written to
    // the file only when it differs from the default.
    int32_t RecoverySeconds = kDefaultRecoverySeconds;
};

// Folder of the running executable (the current folder when it cannot be found).
std::filesystem::path ExecutableFolder();

// The user's own settings folder ($XDG_CONFIG_HOME/moraine or ~/.config/moraine), whatever the
// executable's folder allows; empty when neither is known.
std::filesystem::path UserSettingsFolder();

// The settings file location for an executable folder and the user's XDG_CONFIG_HOME and HOME values
// (either may be null or empty).
std::filesystem::path SettingsFileLocation(const std::filesystem::path& exeFolder, const char* xdgConfigHome,
                                           const char* home);

uint32_t PackColour(int red, int green, int blue);

} // namespace moraine
