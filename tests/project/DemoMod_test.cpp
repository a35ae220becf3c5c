/*
 * Writes the demo mod into a temporary folder, loads its project file and rebuilds the palette
 * from the loaded records. The palette is then checked against the textures on disk and the alpha
 * indices stored at the grid's vertices.
 */
#include "alphamap/AlphamapMan.h"
#include "alphamap/TextureList.h"
#include "project/DemoMod.h"
#include "project/PaletteProject.h"
#include "project/ProjectFile.h"

#include "testutil/TestUtil.h"

#include <gtest/gtest.h>

using namespace moraine;

namespace {

// The demo folder is what a new user opens first: every palette texture must resolve through the
// texture list, and the terrain must use every band.
TEST(DemoMod, ProjectTexturesResolveThroughTheTextureList) {
    testutil::TempDir dir;
    std::string error;
    ASSERT_TRUE(moraine::WriteDemoMod(dir.path(), 32, error)) << error;
    EXPECT_TRUE(std::filesystem::is_directory(dir / "scripts"));

    moraine::CProjectData project;
    auto status = project.Load(dir / "maps" / "demo.mrn");
    ASSERT_TRUE(status) << status.message;
    CTextureList textures;
    CAlphamapMan palette;
    moraine::PaletteFromRecords(palette, project.palette, dir.path(), project.version, textures);
    ASSERT_EQ(palette.GetCount(), int(moraine::DemoTextures().size()));
    // One flag per palette entry, set by the vertices that use it; an entry no vertex refers to
    // stays false and fails below.
    std::vector<bool> used(size_t(palette.GetCount()), false);
    for (int v = 0; v < project.grid.vertexCount(); ++v)
        used[size_t(project.grid.GetAlphaIndex(v))] = true;
    for (int i = 0; i < palette.GetCount(); ++i) {
        ASSERT_NE(palette.GetTexture(i), nullptr) << i;
        EXPECT_EQ(palette.GetTexture(i)->GetWidth(), 32);
        EXPECT_TRUE(used[size_t(i)]) << i;
    }
    // Turning the palette back into records must lose nothing.
    EXPECT_EQ(moraine::PaletteToRecords(palette), project.palette);
    // The second argument is the texture width checked above; 30 must be refused.
    EXPECT_FALSE(moraine::WriteDemoMod(dir.path(), 30, error));
}

} // namespace
