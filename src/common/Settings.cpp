#include "common/Settings.h"

#include "common/IniFile.h"
#include "common/TextBuffer.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <unistd.h>

namespace moraine {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSection = "general";
constexpr float kByteToUnit = 0.003921569f; // 1/255

using Triple = std::array<int32_t, 3>;

// Values a hand-edited file may hold that the editor cannot use: the view needs a field of view
// strictly between 0 and 180 degrees, and transparency is a byte.
constexpr uint32_t kMaxFov = 179;
constexpr uint32_t kMaxSlope = 90;
constexpr uint32_t kMaxTransparency = 255;
// A player box is at least one unit and no larger than a whole map.
constexpr int32_t kMaxPlayerSize = 65536;

// Leading decimal digits of a profile number; text that starts with no digit gives 0. Saturates
// instead of overflowing.
uint32_t LeadingNumber(std::string_view text) {
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(c - '0'), UINT32_MAX);
    }
    return static_cast<uint32_t>(value);
}

// Three whitespace-separated decimal integers, as "%d %d %d" reads them; nothing unless all three are
// there. Numbers beyond the 32-bit range saturate.
std::optional<Triple> ParseTriple(std::string_view text) {
    Triple out{};
    size_t at = 0;
    for (int32_t& number : out) {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
            ++at;
        bool negative = false;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
        size_t digits = at;
        int64_t value = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            value = std::min<int64_t>(value * 10 + (text[at] - '0'), int64_t(INT32_MAX) + 1);
            ++at;
        }
        if (at == digits) return std::nullopt;
        value = negative ? -value : std::min<int64_t>(value, INT32_MAX);
        number = static_cast<int32_t>(value);
    }
    return out;
}

std::string FormatTriple(int a, int b, int c) {
    return std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c);
}

// Truncation toward zero without undefined behaviour for NaN or huge values.
int TruncateToInt(float value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0f) return INT_MAX;
    if (value <= -2147483648.0f) return INT_MIN;
    return static_cast<int>(value);
}

class Reader {
public:
    explicit Reader(const IniFile& ini) : m_ini(ini) {}

    std::string Text(const char* key, std::string_view fallback) const {
        auto value = m_ini.Get(kSection, key);
        return value ? *value : std::string(fallback.substr(0, IniFile::kMaxValue));
    }
    // A present but empty value counts as missing, as with the profile functions.
    uint32_t Number(const char* key, uint32_t fallback) const {
        auto value = m_ini.Get(kSection, key);
        return value && !value->empty() ? LeadingNumber(*value) : fallback;
    }
    std::optional<Triple> Numbers(const char* key, const char* fallback) const {
        return ParseTriple(Text(key, fallback));
    }

private:
    const IniFile& m_ini;
};

bool InByteRange(const Triple& t) {
    return std::all_of(t.begin(), t.end(), [](int32_t v) { return v >= 0 && v <= 255; });
}

CVector3 UnitColour(const Triple& t) {
    return {static_cast<float>(t[0]) * kByteToUnit, static_cast<float>(t[1]) * kByteToUnit,
            static_cast<float>(t[2]) * kByteToUnit};
}

std::string ColourText(const CVector3& c) {
    return FormatTriple(TruncateToInt(c.x * 255.0f), TruncateToInt(c.y * 255.0f),
                        TruncateToInt(c.z * 255.0f));
}

std::string PackedText(uint32_t colour) {
    return FormatTriple(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                        static_cast<int>((colour >> 16) & 0xFF));
}

} // namespace

uint32_t PackColour(int red, int green, int blue) {
    return (static_cast<uint32_t>(red) & 0xFF) | (static_cast<uint32_t>(green) & 0xFF) << 8 |
           (static_cast<uint32_t>(blue) & 0xFF) << 16;
}

fs::path ExecutableFolder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && exe.has_parent_path()) return exe.parent_path();
    fs::path here = fs::current_path(ec);
    return ec ? fs::path(".") : here;
}

fs::path UserSettingsFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    if (xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / "moraine";
    if (home && *home) return fs::path(home) / ".config" / "moraine";
    return {};
}

fs::path SettingsFileLocation(const fs::path& exeFolder, const char* xdgConfigHome, const char* home) {
    const fs::path beside = exeFolder / "Moraine.ini";
    if (::access(exeFolder.empty() ? "." : exeFolder.c_str(), W_OK) == 0) return beside;
    // XDG asks for an absolute path; a relative one is ignored.
    if (xdgConfigHome && fs::path(xdgConfigHome).is_absolute())
        return fs::path(xdgConfigHome) / "moraine" / "Moraine.ini";
    if (home && *home) return fs::path(home) / ".config" / "moraine" / "Moraine.ini";
    return beside;
}

void CSettings::SetExeFolder() {
    ExeFolder = ExecutableFolder();
}

void CSettings::SetDefaults() {
    GameBasePath.clear();
    BmpImportBasePath.clear();
    BmpExportBasePath.clear();
    BackgroundColor3D = PackColour(120, 120, 120);
    OverlayFrameColor3D = PackColour(255, 255, 255);
    OverlayFrameTransparency3D = 64;
    OverlayFrameAAS3D = true;
    Fov = 100.0f;
    Undo = 100;
    IsQuake3 = false;
    PlayerSize = {32, 32, 56};
    SlopeMax = 45.0f;
    VertexDragStep = 4.0f;
    FlatTriangleColor = {0.9f, 0.0f, 0.0f};
    SteepTriangleColor = {1.0f, 1.0f, 0.0f};
    ExcludedTriangleColor = {0.8f, 0.0f, 0.8f};
    TextureFilterExt = "jpg;tga";
    WorldShadersIgnore = "common/clip;common/hint;common/areaportal;common/clusterportal";
    Q3Map2Path.clear();
    EnginePath.clear();
    RecoverySeconds = kDefaultRecoverySeconds;
}

fs::path CSettings::MakeExePath(std::string_view name) const {
    std::string relative(name);
    std::replace(relative.begin(), relative.end(), '\\', '/');
    return ExeFolder / relative;
}

fs::path CSettings::SettingsPath() const {
    return SettingsFileLocation(ExeFolder, std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

bool CSettings::Load(const fs::path& path) {
    std::string error;
    return Load(path, error);
}

// Keys in the order they are read. Missing keys take the fallbacks (which differ from the defaults);
// a malformed triple keeps the field as it was, a malformed number reads as 0. Values the editor
// cannot use fall back too: undo levels are kept within 1..100, a field of view outside 1..179, a
// slope above 90 or a transparency above 255 takes the missing-key fallback, and a triangle colour or
// player size with a component out of range keeps the field as it was.
bool CSettings::Load(const fs::path& path, std::string& error) {
    std::string bytes;
    if (ReadWholeFile(path, bytes, error, kMaxFileBytes) < 0) return false;
    IniFile ini;
    ini.Parse(bytes);
    Reader read(ini);

    GameBasePath = read.Text("GameBasePath", "");
    BmpImportBasePath = read.Text("BmpImportBasePath", "");
    BmpExportBasePath = read.Text("BmpExportBasePath", "");
    TextureFilterExt = read.Text("TextureFilterExt", "jpg;tga");
    if (auto t = read.Numbers("BackgroundColor3D", "128 128 128"))
        BackgroundColor3D = PackColour((*t)[0], (*t)[1], (*t)[2]);
    if (auto t = read.Numbers("OverlayFrameColor3D", "255 255 255"))
        OverlayFrameColor3D = PackColour((*t)[0], (*t)[1], (*t)[2]);
    uint32_t transparency = read.Number("OverlayFrameTransparency3D", 64);
    OverlayFrameTransparency3D = static_cast<int32_t>(transparency <= kMaxTransparency ? transparency : 64);
    OverlayFrameAAS3D = read.Number("OverlayFrameAAS3D", 1) == 1;
    uint32_t fov = read.Number("Fov", 90);
    Fov = static_cast<float>(fov >= 1 && fov <= kMaxFov ? fov : 90);
    Undo = static_cast<int32_t>(std::clamp<uint32_t>(read.Number("Undo", 100), kMinUndo, kMaxUndo));
    uint32_t slope = read.Number("SlopeMax", 45);
    SlopeMax = static_cast<float>(slope <= kMaxSlope ? slope : 45);
    IsQuake3 = read.Number("IsQuake3", 0) == 1;
    if (auto t = read.Numbers("SteepTriangleColor", "255 255 0"); t && InByteRange(*t))
        SteepTriangleColor = UnitColour(*t);
    if (auto t = read.Numbers("FlatTriangleColor", "255 0 0"); t && InByteRange(*t))
        FlatTriangleColor = UnitColour(*t);
    if (auto t = read.Numbers("ExcludedTriangleColor", "255 0 0"); t && InByteRange(*t))
        ExcludedTriangleColor = UnitColour(*t);
    if (auto t = read.Numbers("PlayerSize", "32 32 56");
        t && std::all_of(t->begin(), t->end(), [](int32_t v) { return v >= 1 && v <= kMaxPlayerSize; }))
        PlayerSize = *t;
    WorldShadersIgnore = read.Text("WorldShadersIgnore", WorldShadersIgnore);
    BaseGameFolder = read.Text("BaseGameFolder", BaseGameFolder);
    Q3Map2Path = read.Text("Q3Map2Path", Q3Map2Path);
    EnginePath = read.Text("EnginePath", EnginePath);
    RecoverySeconds = static_cast<int32_t>(
        std::min<uint32_t>(read.Number("RecoverySeconds", kDefaultRecoverySeconds), kMaxRecoverySeconds));
    return true;
}

bool CSettings::Save(const fs::path& path, std::string& error) const {
    // Start from the file as it is, so its order, comments and other keys survive; a file that cannot
    // be read is replaced by a fresh one.
    IniFile ini;
    std::string bytes, ignored;
    if (ReadWholeFile(path, bytes, ignored, kMaxFileBytes) >= 0) ini.Parse(bytes);

    ini.Set(kSection, "GameBasePath", GameBasePath);
    ini.Set(kSection, "BmpImportBasePath", BmpImportBasePath);
    ini.Set(kSection, "BmpExportBasePath", BmpExportBasePath);
    ini.Set(kSection, "TextureFilterExt", TextureFilterExt);
    ini.Set(kSection, "PlayerSize", FormatTriple(PlayerSize[0], PlayerSize[1], PlayerSize[2]));
    ini.Set(kSection, "BackgroundColor3D", PackedText(BackgroundColor3D));
    ini.Set(kSection, "OverlayFrameColor3D", PackedText(OverlayFrameColor3D));
    ini.Set(kSection, "OverlayFrameTransparency3D", std::to_string(OverlayFrameTransparency3D));
    ini.Set(kSection, "OverlayFrameAAS3D", OverlayFrameAAS3D ? "1" : "0");
    ini.Set(kSection, "Fov", std::to_string(TruncateToInt(Fov)));
    ini.Set(kSection, "Undo", std::to_string(Undo));
    ini.Set(kSection, "SlopeMax", std::to_string(TruncateToInt(SlopeMax)));
    ini.Set(kSection, "SteepTriangleColor", ColourText(SteepTriangleColor));
    ini.Set(kSection, "FlatTriangleColor", ColourText(FlatTriangleColor));
    ini.Set(kSection, "ExcludedTriangleColor", ColourText(ExcludedTriangleColor));
    ini.Set(kSection, "IsQuake3", IsQuake3 ? "1" : "0");
    ini.Set(kSection, "WorldShadersIgnore", WorldShadersIgnore);
    ini.Set(kSection, "BaseGameFolder", BaseGameFolder);
    ini.Set(kSection, "Q3Map2Path", Q3Map2Path);
    ini.Set(kSection, "EnginePath", EnginePath);
    if (RecoverySeconds != kDefaultRecoverySeconds || ini.Get(kSection, "RecoverySeconds"))
        ini.Set(kSection, "RecoverySeconds", std::to_string(RecoverySeconds));

    // The user's configuration folder may not exist yet on a first run.
    std::error_code ec;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    return WriteWholeFile(path, ini.Text(), error);
}

} // namespace moraine
