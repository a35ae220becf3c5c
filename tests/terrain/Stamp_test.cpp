/*
 * Lays a small grey picture of three bands over a flat grid and reads the heights back at a few
 * vertices. ApplyStamp changes the grid in place and reports the touched range through first and
 * last. As the bands differ from top to bottom, a reading in each shows how the modes mix and
 * which way the picture is turned.
 */
#include "terrain/Stamp.h"

#include "common/ImageGrey16.h"
#include "terrain/TerrainGrid.h"

#include <gtest/gtest.h>

using namespace moraine;

namespace {

// 3 x 3 picture: white top row, mid grey middle row, black bottom row.
GreyImage16 Bands() {
    GreyImage16 image;
    image.width = image.height = 3;
    image.pixels = {65535, 65535, 65535, 32768, 32768, 32768, 0, 0, 0};
    return image;
}

// 8 x 8 cells of 64 units centred on 0: vertices at -256, -192, ..., 256; all at height 100.
void Flat(CTerrainGrid& grid) {
    grid.Create(8, 8, 512, 512);
    for (int i = 0; i < grid.vertexCount(); ++i)
        grid.HeightRef(i) = 100;
}

struct ModeCase {
    int mode;
    float north, middle, south; // heights at (0, 128), (0, 0), (0, -128) after a stamp of height 160
};

class StampModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(StampModes, CombineAsTheModifiersDo) {
    CTerrainGrid grid;
    Flat(grid);
    StampSettings s;
    s.radius = 128;
    s.height = 160;
    s.mode = GetParam().mode;
    int first = 0, last = 0;
    ApplyStamp(grid, Bands(), s, first, last);
    // Radius 128 around 0 spans -128 to 128, which is vertices 2 to 6 at 64 units a cell.
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 6);
    // Mid grey is 32768 of 65535, slightly over half, so its height is about 80.001 and needs the
    // tolerance.
    EXPECT_NEAR(grid.GetHeight(4, 6), GetParam().north, 0.01f);
    EXPECT_NEAR(grid.GetHeight(4, 4), GetParam().middle, 0.01f);
    EXPECT_NEAR(grid.GetHeight(4, 2), GetParam().south, 0.01f);
    EXPECT_EQ(grid.GetHeight(0, 0), 100); // outside the box
    EXPECT_EQ(grid.GetHeight(4, 7), 100);
}

// The bands are worth 160, 80 and 0. Add puts them on the ground of 100, Compare keeps the higher
// of band and ground, Replace drops the ground.
INSTANTIATE_TEST_SUITE_P(Modes, StampModes,
                         ::testing::Values(ModeCase{StampAdd, 260, 180, 100},
                                           ModeCase{StampCompare, 160, 100, 100},
                                           ModeCase{StampReplace, 160, 80, 0}));

TEST(Stamp, TurnedAQuarterTheTopFacesWest) {
    CTerrainGrid grid;
    Flat(grid);
    StampSettings s;
    s.radius = 128;
    s.height = 160;
    s.angle = 90;
    s.mode = StampReplace;
    int first = 0, last = 0;
    ApplyStamp(grid, Bands(), s, first, last);
    EXPECT_NEAR(grid.GetHeight(2, 4), 160, 0.01f); // west
    EXPECT_NEAR(grid.GetHeight(6, 4), 0, 0.01f);   // east
    EXPECT_NEAR(grid.GetHeight(4, 6), 80, 0.01f);  // north: the middle band now
}

TEST(Stamp, OffTheTerrainOrRefused) {
    CTerrainGrid grid;
    Flat(grid);
    StampSettings s;
    s.x = 5000;
    int first = 0, last = 0;
    ApplyStamp(grid, Bands(), s, first, last);
    // Both started at 0, so the -1 comes from ApplyStamp and marks a stamp that misses the grid.
    EXPECT_EQ(first, -1);
    s = {};
    s.radius = 0;
    EXPECT_NE(CheckStamp(Bands(), s), "");
    s = {};
    s.mode = 3;
    EXPECT_NE(CheckStamp(Bands(), s), "");
    EXPECT_NE(CheckStamp(GreyImage16{}, StampSettings{}), "");
}

} // namespace
