// The alphamap palette: up to 256 indices, each bound to a unique non-black colour and a ground texture
// owned by the texture list. Also the layout model of the 160 x 160 palette box of the Alphamap tab.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace moraine {

class CTexture;

class Image;

struct CCellRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool operator==(const CCellRect&) const = default;
};

struct CAlphamapEntry {
    CTexture* texture = nullptr; // not owned
    uint32_t colour = 0;         // packed RGB; 0 marks a free entry
    CCellRect cellRect;
};

class CAlphamapMan {
public:
    static constexpr int kMaxEntries = 256;
    static constexpr int kBoxSize = 160;

    CAlphamapMan();
    virtual ~CAlphamapMan() = default;

    void Reset();

    // Palette box layout: mode m (1..8) shows (9 - m) x 2 cells per row and column.
    void SetShowMode(int mode);
    int GetShowMode() const { return showMode; }
    static int CellsPerSide(int mode) { return (9 - mode) * 2; }
    int CellCount() const { return CellsPerSide(showMode) * CellsPerSide(showMode); }
    int CellAt(int x, int y) const;
    const CCellRect& GetCellRect(int i) const;

    // Plain accessors. Indices come from files and may be anything: outside the palette they read
    // black / no texture and write nothing.
    int GetCount() const { return count; }
    uint32_t GetColour(int i) const { return IsEntry(i) ? entries[i].colour : 0; }
    void SetColour(int i, uint32_t colour);
    CTexture* GetTexture(int i) const { return IsEntry(i) ? entries[i].texture : nullptr; }
    void SetTexture(int i, CTexture* texture);
    int GetSelected() const { return selected; }
    void SetSelected(int i) { selected = i >= -1 && i < kMaxEntries ? i : -1; }
    bool GetShowColours() const { return showColours; }
    void SetShowColours(bool on) { showColours = on; }

    int FindColour(uint32_t colour) const;
    bool UsesTexture(const CTexture* texture) const;
    void RemoveEntry(int i);
    void SwapEntries(int a, int b);

    // Appends a new index with the colour; "" on success, else the refusal the Alphamap tab shows.
    std::string AddEntry(uint32_t colour);
    // Changes the colour of an existing index with the colour box's refusals.
    std::string ChangeColour(int i, uint32_t colour);
    // A free cell can be created only when it is the first free one.
    bool IsFirstFreeCell(int cell) const;

    // What a left-button release over palette cell `cell` does, given the cell the press began on
    // (-1: pressed outside the box): swap the two entries (and the vertices' indices), open the colour
    // chooser to create the first free entry, select the cell, or nothing.
    enum class ReleaseAction { None, Swap, Create, Select };
    ReleaseAction ClassifyRelease(int cell, int dragSource) const;

    // The selected index gets the texture; false when no index is selected.
    bool AssignTextureToSelected(CTexture* texture);

    void SetColoursFromImage(const Image& image);
    // False with a message when the file cannot be read; the palette is then unchanged.
    bool LoadColoursFromFile(const std::string& path, std::string& error);

    void GetShaderNames(const std::string& folder, const std::string& base,
                        std::vector<std::string>& list) const;

    // Used when reading a project: the colours as stored (even black or repeated ones).
    void SetEntries(const std::vector<uint32_t>& colours);

    // Fields under their documented names.
    CAlphamapEntry entries[kMaxEntries];
    int count = 0;
    int showMode = 1;
    int selected = -1;
    bool showColours = true;

private:
    static bool IsEntry(int i) { return i >= 0 && i < kMaxEntries; }
    void LayOutCells();
};

// The refusals of the Alphamap tab, word for word.
namespace alphamap_text {
inline constexpr const char* kBlackNewColour = "Any color excpet BLACK plz.";
inline constexpr const char* kDuplicateNewColour = "The color that you have selected already exists.";
inline constexpr const char* kBlackColour = "You can't select BLACK as color for an index.";
inline constexpr const char* kColourAssigned = "This color is already assigned.\r\n\r\nSelect another one";
inline constexpr const char* kPaletteFull = "The palette is full (256 indices).";
inline constexpr const char* kLevelsMissing =
    "Fill in the Levels (Lvls) the number of levels for Posterize (2..255)";
inline constexpr const char* kLevelsRange = "Levels must be in the range 2..255";
inline constexpr const char* kImportError =
    "Error importing the alphamap.\n\nPossible cause could be wrong width and/or height of PCX image";
} // namespace alphamap_text

} // namespace moraine
