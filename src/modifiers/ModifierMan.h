// The modifier library: every definition file (*.mdf) of the modifiers folder compiled once, the
// placement of the active scripted modifier, and the one script object that compiles and runs them.
#pragma once

#include "common/Random.h"
#include "modifiers/ModifierScript.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace moraine {

class CTerrainGrid;

// Setup flag bits of a definition.
enum CModifierFlag : uint32_t {
    fl_modeAdd = 1,
    fl_modeCompare = 2,
    fl_modeForce = 4,
    fl_Radius = 8,
    fl_squareRadius = 16,
    fl_positiveHeight = 32,
};

// Combination modes of a scripted modifier.
enum CModifierMode : int { ModeAdd = 0, ModeCompare = 1, ModeReplace = 2 };

struct CModifierDef {
    std::string name;
    std::string description;
    std::unique_ptr<CModifierScript::Program> code; // null for an unused entry
    uint32_t flags = 0;
};

// A definition file the library could not take: where and why.
struct CModifierFailure {
    std::string file;
    int line = 0; // in the file, from 1; 0 when the fault is not on one line
    std::string message;
};

inline constexpr const char* kModifiersExceeded = "Modifiers exceeded";
inline constexpr const char* kModSelectError = "mod select error";
inline constexpr const char* kModOutOfRange = "mod out of range";

class CModifierMan {
public:
    static constexpr int MaxDefinitions = 128;

    CModifierMan();
    CModifierMan(const CModifierMan&) = delete;
    CModifierMan& operator=(const CModifierMan&) = delete;

    // Creates (or truncates) the compiler log file; without it the log is only kept in memory.
    bool OpenLog(const std::filesystem::path& path) { return m_log.Open(path); }
    const CompilerLog& Log() const { return m_log; }
    CompilerLog& Log() { return m_log; }
    Random& GetRandom() { return m_random; }

    // Loads every *.mdf file of the folder in name order. Always true; messages meant for a message box
    // ("Modifiers exceeded") are appended to messages when given.
    bool LoadDefinitions(const std::filesystem::path& folder, std::vector<std::string>* messages = nullptr);
    // Loads one definition from its file text; name is the definition name, path what the log shows.
    // False when the file was skipped.
    bool LoadDefinitionText(const std::string& name, std::string_view text, const std::string& path,
                            std::vector<std::string>* messages = nullptr);
    // Appends a definition with no description and no flags; null when the library is full.
    CModifierDef* AddDefinition(const std::string& name, const CModifierScript::Program& code);

    // Takes the definitions, faults and log of a library compiled elsewhere (built is left with this
    // one's); no definition is selected and the runaway list starts over. The tool's place, size and
    // random numbers stay.
    void TakeLibrary(CModifierMan& built);

    int GetDefinitionCount() const { return definitionCount; }
    // The faults of the definitions that did not compile, since the last LoadDefinitions, in file order
    // (a file may have several); FailedFiles counts the files.
    const std::vector<CModifierFailure>& Failures() const { return m_failures; }
    int FailedFiles() const { return m_failedFiles; }
    void GetDefinitionName(int index, std::string& text) const;
    const CModifierDef& GetDefinition(int index) const { return definitions[static_cast<size_t>(index)]; }
    // Index of the definition with this name, or -1.
    int FindDefinition(std::string_view name) const;
    // Copies the definition's code into the script and selects it; false (kModSelectError) when index
    // is not a loaded definition.
    bool SelectDefinition(int index);
    const CModifierDef& GetSelectedDefinition() const { return GetDefinition(selected); }
    uint32_t GetSelectedFlags() const { return selected >= 0 ? GetSelectedDefinition().flags : 0; }

    // Placement.
    void MoveBy(float dx, float dy) {
        posX += dx;
        posY += dy;
    }
    void SetPosition(float x, float y) {
        posX = x;
        posY = y;
    }
    void AddHeight(float d) { height += d; }
    void SetHeight(float h) { height = h; }
    void AddRadius(float d) {
        radius += d;
        if (radius < 0) radius = 0;
    }
    void SetRadius(float r) { radius = r; }
    float GetRadius() const { return radius; }
    float GetHeight() const { return height; }

    // Runs the selected definition over the grid's selected height buffer in the given mode. A run
    // stopped by the step bound leaves its vertex unchanged and is noted once in the compiler log.
    void Apply(CTerrainGrid& grid, int mode);
    // When set (not the epoch), Apply stops at the first row it starts past this time, leaving the rows
    // after it as they were, and sets cutShort. Previews use it so a slow script cannot hold the editor.
    std::chrono::steady_clock::time_point deadline{};
    bool cutShort = false;
    // When set, called before each row with the rows done and their total; false stops the run there
    // as the deadline does (a run on another thread is cancelled through it).
    std::function<bool(int64_t, int64_t)> rowProgress;
    // Definitions stopped by the step bound in some run (probably looping forever), by name.
    const std::vector<std::string>& Runaway() const { return m_runaway; }
    // A definition another library's run (on a copy) found running away.
    void NoteRunaway(const std::string& name);
    // The lowest and highest height of the buffer Apply runs on, when the caller already knows them
    // (MinZ and MaxZ of the scripts): spares Apply a scan of the whole grid. Apply clears it.
    bool heightRangeKnown = false;
    float knownMinZ = 0, knownMaxZ = 0;
    // Lets Apply run suitable programs over many vertices at once (same results; off only to compare).
    bool allowBatch = true;
    // Results below 0 are kept (the caller lifts the terrain's base); otherwise they become 0.
    bool keepBelowZero = false;

private:
    // LoadDefinitionText without writing the log file (the caller writes it once).
    bool CompileDefinition(const std::string& name, std::string_view text, const std::string& path,
                           std::vector<std::string>* messages);

    void NoteFailure(const std::string& path, std::string_view text, size_t codeAt);

    CompilerLog m_log;
    Random m_random;
    std::vector<CModifierFailure> m_failures;
    std::vector<std::string> m_runaway;
    int m_failedFiles = 0;

public:
    float radius = 0.1f;
    int selected = -1;
    int definitionCount = 0;
    std::array<CModifierDef, MaxDefinitions> definitions;
    float posX = 0, posY = 0, height = 0;
    // Degrees, counter-clockwise: each vertex's position is turned by -angle about the tool's centre
    // before the script sees it, so the shape the script draws turns by angle.
    float angle = 0;
    CModifierScript script;
};

// The text after the first `begin` with the first following `end` removed; false when either is missing.
bool ExtractSection(std::string_view text, std::string_view begin, std::string_view end, std::string& out);
// The six setup flags of a setup text.
uint32_t ReadSetupFlags(std::string_view setup);
// The description of a setup text ("" when it has none), backslash-n turned into CR LF.
std::string ReadDescription(std::string_view setup);
// Replaces the eleven reserved names, in order, by their memory cells.
std::string SubstituteReservedNames(std::string code);
// Turns every line feed not preceded by a carriage return into CR LF.
std::string NormalizeLineEnds(std::string_view text);
// The generator seed of a tool position: the fractional parts of x and y summed, times 100.
int SeedForPosition(float x, float y);

} // namespace moraine
