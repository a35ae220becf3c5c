/*
 * Exercises the palette of alpha indices: its cell layout and mouse hits, the editing of entries,
 * shader names, and the making of a palette from an image or from terrain heights. The palette and
 * the grid do not know each other, so deleting or swapping an index takes one call on each, and
 * the tests check that both still agree. Edits that are refused return a text, and an empty string
 * means success.
 */
#include "alphamap/AlphamapImage.h"
#include "alphamap/AlphamapMan.h"
#include "common/Image.h"
#include "terrain/TerrainGrid.h"

#include <gtest/gtest.h>

using namespace moraine;

namespace {

// A show mode with its number of cells along one side and the side of a cell in pixels.
struct LayoutCase {
    int mode, cells, size;
};

class PaletteLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(PaletteLayout, CellsTileTheBox) {
    CAlphamapMan man;
    man.SetShowMode(GetParam().mode);
    const int c = GetParam().cells, d = GetParam().size;
    EXPECT_EQ(man.CellCount(), c * c);
    const int last = c * c - 1;
    // In mode 1, with 16 cells of 10 pixels, the last cell is 255 and spans 150 to 160 both ways.
    // Right and bottom are exclusive, as the hits below confirm.
    EXPECT_EQ(man.GetCellRect(last), (CCellRect{(c - 1) * d, (c - 1) * d, c * d, c * d}));
    EXPECT_EQ(man.CellAt(0, 0), 0);
    EXPECT_EQ(man.CellAt(d, 0), 1);      // left edge inside
    EXPECT_EQ(man.CellAt(d - 1, d), c);  // first cell of the second row
    EXPECT_EQ(man.CellAt(c * d, 0), -1); // right edge outside
    EXPECT_EQ(man.CellAt(c * d - 1, c * d - 1), last);
    EXPECT_EQ(man.CellAt(-1, 5), -1);
}

// Modes 2, 3 and 6 cover 154, 156 and 156 pixels, the others 160. Only mode 1 has room for all 256
// entries.
INSTANTIATE_TEST_SUITE_P(Modes, PaletteLayout,
                         ::testing::Values(LayoutCase{1, 16, 10}, LayoutCase{2, 14, 11},
                                           LayoutCase{3, 12, 13}, LayoutCase{4, 10, 16}, LayoutCase{5, 8, 20},
                                           LayoutCase{6, 6, 26}, LayoutCase{7, 4, 40}, LayoutCase{8, 2, 80}));

TEST(AlphamapMan, CreateRefusesBlackAndDuplicatesWithTheirTexts) {
    CAlphamapMan man;
    // The first free cell is the one just after the last entry, which is cell 0 while the palette
    // is empty.
    EXPECT_TRUE(man.IsFirstFreeCell(0));
    EXPECT_FALSE(man.IsFirstFreeCell(5));
    EXPECT_EQ(man.AddEntry(0), "Any color excpet BLACK plz.");
    EXPECT_EQ(man.AddEntry(0xFF000000u), "Any color excpet BLACK plz."); // top byte is not a colour
    EXPECT_EQ(man.AddEntry(0x0000FF), "");
    // The new entry has become the selected one.
    EXPECT_EQ(man.GetSelected(), 0);
    EXPECT_EQ(man.AddEntry(0x0000FF), "The color that you have selected already exists.");
    EXPECT_EQ(man.AddEntry(0x00FF00), "");
    // The refused colours have left no entries behind.
    EXPECT_EQ(man.GetCount(), 2);
    EXPECT_EQ(man.ChangeColour(0, 0), "You can't select BLACK as color for an index.");
    EXPECT_EQ(man.ChangeColour(0, 0x00FF00), "This color is already assigned.\r\n\r\nSelect another one");
    EXPECT_EQ(man.ChangeColour(0, 0x0000FF), ""); // its own colour again is accepted
    EXPECT_EQ(man.GetColour(0), 0x0000FFu);
}

TEST(AlphamapMan, PaletteBoxRelease) {
    using Action = CAlphamapMan::ReleaseAction;
    CAlphamapMan man;
    EXPECT_EQ(man.ClassifyRelease(0, -1), Action::Create); // empty palette: only cell 0 creates
    EXPECT_EQ(man.ClassifyRelease(5, -1), Action::None);
    EXPECT_EQ(man.ClassifyRelease(-1, 0), Action::None);
    for (uint32_t c : {1u, 2u, 3u})
        man.AddEntry(c);
    // Adding entries can change the selection, so it is cleared to keep the cases below
    // independent of it.
    man.SetSelected(-1);
    EXPECT_EQ(man.ClassifyRelease(2, 0), Action::Swap);
    EXPECT_EQ(man.ClassifyRelease(1, -1), Action::Select); // pressed outside: selects, swaps nothing
    EXPECT_EQ(man.ClassifyRelease(3, 1), Action::Create);  // dragged onto the first free cell
    EXPECT_EQ(man.ClassifyRelease(4, -1), Action::None);
    man.SetSelected(1);
    // A release on the cell that is already selected has nothing to do.
    EXPECT_EQ(man.ClassifyRelease(1, 1), Action::None);
    // Assigning needs a selection, which a new palette lacks; a null texture is accepted once
    // there is one.
    EXPECT_FALSE(CAlphamapMan().AssignTextureToSelected(nullptr));
    EXPECT_TRUE(man.AssignTextureToSelected(nullptr));
    man.SetShowMode(8); // "0..3": cells past 3 cannot be hit
    // Two cells of 80 pixels a side put this pixel in column 1 of row 1, which is cell 1 * 2 + 1 =
    // 3.
    EXPECT_EQ(man.CellAt(159, 159), 3);
}

TEST(AlphamapMan, FullPaletteCreatesNothingMore) {
    CAlphamapMan man;
    // Starts at 1 because 0 is black and would be refused.
    for (int i = 1; i <= 256; ++i)
        ASSERT_EQ(man.AddEntry(uint32_t(i)), "");
    // With all 256 slots taken, there is no free cell after the last one.
    EXPECT_FALSE(man.IsFirstFreeCell(256));
    EXPECT_NE(man.AddEntry(0x123456), "");
    EXPECT_EQ(man.GetCount(), 256);
}

TEST(AlphamapMan, OutOfRangeIndicesReadNothing) {
    CAlphamapMan man;
    man.AddEntry(0x10);
    // Values just outside both ends and far beyond them; 256 is the first index past the slots.
    for (int i : {-1, 256, 100000, -100000}) {
        EXPECT_EQ(man.GetColour(i), 0u);
        EXPECT_EQ(man.GetTexture(i), nullptr);
        man.SetColour(i, 5);
        man.SetTexture(i, nullptr);
        man.RemoveEntry(i);
        // One valid index is not enough: entry 0 must keep its colour, as checked after the loop.
        man.SwapEntries(i, 0);
    }
    EXPECT_EQ(man.GetCount(), 1);
    EXPECT_EQ(man.GetColour(0), 0x10u);
}

TEST(AlphamapMan, DeleteIndexShiftsPaletteAndVertices) {
    CAlphamapMan man;
    for (uint32_t c : {0x11u, 0x22u, 0x33u})
        man.AddEntry(c);
    CTerrainGrid grid;
    // 2 x 1 cells give 3 x 2 vertices, of which the first three are used.
    grid.Create(2, 1, 256, 128);
    grid.SetAlphaIndex(0, 2);
    grid.SetAlphaIndex(1, 1);
    grid.SetAlphaIndex(2, 0);
    // Indices above the deleted one move down with their colours: 2 becomes 1, where 0x33 now
    // sits. The vertex that held the deleted index 1 ends at 0. Without both calls the vertices
    // would point at the wrong colours.
    RemoveAlphaIndex(grid, 1);
    man.RemoveEntry(1);
    EXPECT_EQ(grid.GetAlphaIndex(0), 1);
    EXPECT_EQ(grid.GetAlphaIndex(1), 0);
    EXPECT_EQ(grid.GetAlphaIndex(2), 0);
    EXPECT_EQ(man.GetCount(), 2);
    EXPECT_EQ(man.GetColour(1), 0x33u);
    EXPECT_EQ(man.GetColour(2), 0u);
}

TEST(AlphamapMan, SwapExchangesEntriesAndVertices) {
    CAlphamapMan man;
    for (uint32_t c : {0x11u, 0x22u, 0x33u})
        man.AddEntry(c);
    CTerrainGrid grid;
    grid.Create(2, 1, 256, 128);
    for (int v = 0; v < 3; ++v)
        grid.SetAlphaIndex(v, v);
    // Both sides must swap the same pair; vertices with index 1 are not touched.
    man.SwapEntries(0, 2);
    SwapAlphaIndices(grid, 0, 2);
    EXPECT_EQ(man.GetColour(0), 0x33u);
    EXPECT_EQ(man.GetColour(2), 0x11u);
    EXPECT_EQ(grid.GetAlphaIndex(0), 2);
    EXPECT_EQ(grid.GetAlphaIndex(1), 1);
    EXPECT_EQ(grid.GetAlphaIndex(2), 0);
}

TEST(AlphamapMan, ShaderNamesSinglesThenPairs) {
    CAlphamapMan man;
    // The old content must vanish, since the list is replaced and not extended.
    std::vector<std::string> list{"stale"};
    man.AddEntry(1);
    man.GetShaderNames("terrain", "t", list);
    EXPECT_EQ(list, std::vector<std::string>{"textures/terrain/t_0"});
    man.AddEntry(2);
    man.AddEntry(3);
    man.GetShaderNames("terrain", "t", list);
    // Three entries give three single names and then 3 * 2 / 2 = 3 pairs, with the lower index
    // first in each pair.
    EXPECT_EQ(list, (std::vector<std::string>{"textures/terrain/t_0", "textures/terrain/t_1",
                                              "textures/terrain/t_2", "textures/terrain/t_0to1",
                                              "textures/terrain/t_0to2", "textures/terrain/t_1to2"}));
}

TEST(AlphamapMan, ColoursFromImageStopAtFirstBlack) {
    moraine::Image image;
    ASSERT_TRUE(image.Create(1, 1, 8));
    image.SetColorForIndex(0, 0x10);
    image.SetColorForIndex(1, 0x20);
    // Slot 2 was never set and is black, so reading stops there and this colour is not reached.
    image.SetColorForIndex(3, 0x40);
    CAlphamapMan man;
    // Selected beforehand so that the reset to -1 shows.
    man.SetSelected(0);
    man.SetColoursFromImage(image);
    EXPECT_EQ(man.GetCount(), 2);
    EXPECT_EQ(man.GetSelected(), -1);
    image.SetColorForIndex(0, 0);
    man.SetColoursFromImage(image);
    EXPECT_EQ(man.GetCount(), 0);
}

float Band(const CTerrainGrid& grid, int v) {
    return float(grid.GetAlphaIndex(v));
}

TEST(Posterize, TwoHeightsGiveTwoIndicesFlatGivesOne) {
    CTerrainGrid grid;
    grid.Create(3, 3, 384, 384);
    CAlphamapMan man;
    std::string error;
    // The new grid is flat, so two levels are asked for but only one entry results.
    ASSERT_TRUE(PosterizeAlphamap(grid, man, 2, error));
    EXPECT_EQ(man.GetCount(), 1);
    for (int v = 0; v < grid.vertexCount(); ++v)
        EXPECT_EQ(grid.GetAlphaIndex(v), 0);

    // Odd vertices are high and even ones low, which must give them indices 1 and 0.
    for (int v = 0; v < grid.vertexCount(); ++v)
        grid.HeightBuffer(0)[v] = v % 2 ? 100.0f : 0.0f;
    ASSERT_TRUE(PosterizeAlphamap(grid, man, 2, error));
    EXPECT_EQ(man.GetCount(), 2);
    for (int v = 0; v < grid.vertexCount(); ++v)
        EXPECT_EQ(Band(grid, v), v % 2 ? 1.0f : 0.0f);
    EXPECT_NE(man.GetColour(0), man.GetColour(1));

    // 1 and 256 lie just outside the accepted range on either side.
    EXPECT_FALSE(PosterizeAlphamap(grid, man, 1, error));
    EXPECT_EQ(error, "Levels must be in the range 2..255");
    EXPECT_FALSE(PosterizeAlphamap(grid, man, 256, error));
}

TEST(Posterize, BandsFollowHeightOrder) {
    CTerrainGrid grid;
    grid.Create(16, 1, 2048, 128);
    // A row has 17 vertices, so v % 17 is the column and the heights climb from 0 to 160 along
    // each row.
    for (int v = 0; v < grid.vertexCount(); ++v)
        grid.HeightBuffer(0)[v] = float(v % 17) * 10.0f;
    CAlphamapMan man;
    std::string error;
    ASSERT_TRUE(PosterizeAlphamap(grid, man, 4, error));
    EXPECT_EQ(man.GetCount(), 4);
    // Stops at the end of the first row, because vertex 17 starts the second one at height 0
    // again.
    for (int v = 1; v < 17; ++v)
        EXPECT_GE(grid.GetAlphaIndex(v), grid.GetAlphaIndex(v - 1));
    // Every index must have an entry in the new palette.
    for (int v = 0; v < grid.vertexCount(); ++v)
        EXPECT_LT(grid.GetAlphaIndex(v), man.GetCount());
}

} // namespace
