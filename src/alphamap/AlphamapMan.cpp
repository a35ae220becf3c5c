/*
 * Holds the palette as a fixed array whose first `count` slots are in use, and lays the same array
 * out as the cells of the palette box. A mouse position goes through CellAt to ClassifyRelease,
 * which names an action but changes nothing. AddEntry and ChangeColour refuse black and repeated
 * colours, while SetColour and SetEntries store what they are given. The vertices' indices live in
 * the grid, so removing or swapping entries here leaves them for the caller to adjust.
 */
#include "alphamap/AlphamapMan.h"

#include "common/Image.h"

#include <utility>

namespace moraine {

CAlphamapMan::CAlphamapMan() {
    Reset();
}

void CAlphamapMan::Reset() {
    for (auto& e : entries) {
        e.texture = nullptr;
        e.colour = 0;
    }
    count = 0;
    showMode = 1;
    // Must follow the showMode assignment, since the cell size is derived from it.
    LayOutCells();
    selected = -1;
    showColours = true;
}

void CAlphamapMan::SetShowMode(int mode) {
    // The range guards the layout: mode 9 would give 0 cells per side and a division by zero, mode
    // 0 would give 18 x 18 = 324 cells, past the 256 entries.
    if (mode < 1 || mode > 8 || mode == showMode) return;
    showMode = mode;
    LayOutCells();
}

// Mode 1 gives 16 cells per side of 10 pixels, mode 8 gives 2 of 80. The division rounds down:
// mode 2 has 14 cells of 11 pixels, 154 in all, so the last 6 pixels at the right and bottom
// belong to no cell. Rectangles past c * c keep their old values, which is why CellAt stops at
// CellCount.
void CAlphamapMan::LayOutCells() {
    const int c = CellsPerSide(showMode);
    const int d = kBoxSize / c;
    for (int k = 0; k < c * c; ++k) {
        const int col = k % c, row = k / c;
        entries[k].cellRect = {col * d, row * d, col * d + d, row * d + d};
    }
}

int CAlphamapMan::CellAt(int x, int y) const {
    const int cells = CellCount();
    for (int k = 0; k < cells; ++k)
        if (entries[k].cellRect.Contains(x, y)) return k;
    return -1;
}

const CCellRect& CAlphamapMan::GetCellRect(int i) const {
    static const CCellRect none;
    return IsEntry(i) ? entries[i].cellRect : none;
}

void CAlphamapMan::SetColour(int i, uint32_t colour) {
    if (IsEntry(i)) entries[i].colour = colour & 0xFFFFFFu;
}

void CAlphamapMan::SetTexture(int i, CTexture* texture) {
    if (IsEntry(i)) entries[i].texture = texture;
}

// Compares all 32 bits with the stored 24-bit colour, so callers mask the top byte off first.
int CAlphamapMan::FindColour(uint32_t colour) const {
    for (int i = 0; i < count; ++i)
        if (entries[i].colour == colour) return i;
    return -1;
}

bool CAlphamapMan::UsesTexture(const CTexture* texture) const {
    for (int i = 0; i < count; ++i)
        if (entries[i].texture == texture) return true;
    return false;
}

// Closes the gap so that the used slots stay contiguous: removing 1 of 4 entries moves 2 to 1 and
// 3 to 2, then clears slot 3. The cell rectangles stay put because they belong to the position,
// not to the entry.
void CAlphamapMan::RemoveEntry(int i) {
    if (i < 0 || i >= count) return;
    for (int k = i; k + 1 < count; ++k) {
        entries[k].colour = entries[k + 1].colour;
        entries[k].texture = entries[k + 1].texture;
    }
    --count;
    entries[count].colour = 0;
    entries[count].texture = nullptr;
}

void CAlphamapMan::SwapEntries(int a, int b) {
    if (!IsEntry(a) || !IsEntry(b)) return;
    std::swap(entries[a].colour, entries[b].colour);
    std::swap(entries[a].texture, entries[b].texture);
}

bool CAlphamapMan::IsFirstFreeCell(int cell) const {
    // A black last entry also blocks creation, as colour 0 means that slot is itself still free.
    return cell == count && count < kMaxEntries && (count == 0 || entries[count - 1].colour != 0);
}

CAlphamapMan::ReleaseAction CAlphamapMan::ClassifyRelease(int cell, int dragSource) const {
    // Needed before the later tests: -1 is below count and could otherwise be reported as Select.
    if (cell < 0) return ReleaseAction::None;
    // A release on the cell where the press began fails this test and goes on to Create or Select.
    if (dragSource >= 0 && cell != dragSource && cell < count && dragSource < count)
        return ReleaseAction::Swap;
    if (IsFirstFreeCell(cell)) return ReleaseAction::Create;
    if (cell != selected && cell < count) return ReleaseAction::Select;
    return ReleaseAction::None;
}

bool CAlphamapMan::AssignTextureToSelected(CTexture* texture) {
    if (selected < 0 || selected >= count) return false;
    entries[selected].texture = texture;
    return true;
}

std::string CAlphamapMan::AddEntry(uint32_t colour) {
    colour &= 0xFFFFFFu;
    if (count >= kMaxEntries) return alphamap_text::kPaletteFull;
    if (colour == 0) return alphamap_text::kBlackNewColour;
    if (FindColour(colour) >= 0) return alphamap_text::kDuplicateNewColour;
    entries[count].colour = colour;
    entries[count].texture = nullptr;
    selected = count;
    ++count;
    return {};
}

std::string CAlphamapMan::ChangeColour(int i, uint32_t colour) {
    colour &= 0xFFFFFFu;
    if (i < 0 || i >= count) return "No such palette index: " + std::to_string(i);
    if (colour == 0) return alphamap_text::kBlackColour;
    // Finding the entry itself is no conflict, so setting a colour it already has succeeds.
    const int owner = FindColour(colour);
    if (owner >= 0 && owner != i) return alphamap_text::kColourAssigned;
    entries[i].colour = colour;
    return {};
}

void CAlphamapMan::SetColoursFromImage(const Image& image) {
    Reset();
    int taken = 0;
    while (taken < kMaxEntries) {
        const uint32_t c = image.GetColorFromIndex(taken) & 0xFFFFFFu;
        // The first black ends the palette, whatever follows it: red, green, black, blue gives two
        // entries.
        if (c == 0) break;
        entries[taken].colour = c;
        ++taken;
    }
    count = taken;
}

bool CAlphamapMan::LoadColoursFromFile(const std::string& path, std::string& error) {
    Image image;
    // Read into a local image first, because SetColoursFromImage resets the palette before it
    // fills it.
    if (!LoadImage(path, image, error)) return false;
    image.Quantize(); // true-colour images get the palette LoadAlphaFromFile gives their pixels
    SetColoursFromImage(image);
    return true;
}

void CAlphamapMan::GetShaderNames(const std::string& folder, const std::string& base,
                                  std::vector<std::string>& list) const {
    list.clear();
    const std::string prefix = "textures/" + folder + "/" + base + "_";
    for (int i = 0; i < count; ++i)
        list.push_back(prefix + std::to_string(i));
    // Each pair is listed once, lower index first. Three entries give _0, _1, _2, _0to1, _0to2,
    // _1to2.
    if (count < 2) return;
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j)
            list.push_back(prefix + std::to_string(i) + "to" + std::to_string(j));
}

void CAlphamapMan::SetEntries(const std::vector<uint32_t>& colours) {
    Reset();
    const int n = colours.size() > size_t(kMaxEntries) ? kMaxEntries : int(colours.size());
    for (int i = 0; i < n; ++i)
        entries[i].colour = colours[size_t(i)] & 0xFFFFFFu;
    count = n;
}

} // namespace moraine
