// Vertices run as lanes give exactly what the one-vertex machine gives: the same heights, the same
// memory and flags afterwards; programs that depend on earlier runs stay on the one-vertex machine.
#include "modifiers/EditTools.h"
#include "modifiers/ModifierMan.h"
#include "terrain/TerrainGrid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

namespace {

using namespace moraine;

const std::filesystem::path kLibrary =
    std::filesystem::path(MORAINE_FIXTURES) / ".." / ".." / "data" / "modifiers";

struct Outcome {
    std::vector<float> heights;
    std::vector<float> cells;
    uint32_t flags = 0;
};

bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Applies definition `index` twice at two placements, batched or not, from the same starting state.
Outcome Run(CModifierMan& man, int index, bool batch, int mode) {
    CTerrainGrid grid;
    grid.Create(37, 29, 1480, 1160);
    for (int i = 0; i < grid.vertexCount(); ++i)
        grid.HeightRef(i) = static_cast<float>((i * 7919) % 613) * 0.7f;
    for (int c = 0; c < 256; ++c)
        man.script.SetCell(c, static_cast<float>(c) * 0.5f);
    man.script.compareFlags = 4;
    EXPECT_TRUE(man.SelectDefinition(index));
    man.allowBatch = batch;
    man.SetPosition(-100.5f, 60.25f);
    man.SetHeight(300);
    man.SetRadius(450);
    man.Apply(grid, mode);
    man.SetPosition(333, -200);
    man.SetHeight(-80);
    man.Apply(grid, mode);
    Outcome out;
    out.heights.assign(grid.HeightBuffer(0), grid.HeightBuffer(0) + grid.vertexCount());
    for (int c = 0; c < 256; ++c)
        out.cells.push_back(man.script.GetCell(c));
    out.flags = man.script.compareFlags;
    return out;
}

void ExpectSame(CModifierMan& man, int index) {
    const std::string name = man.GetDefinition(index).name;
    for (int mode : {ModeAdd, ModeCompare, ModeReplace}) {
        const Outcome one = Run(man, index, false, mode);
        const Outcome many = Run(man, index, true, mode);
        EXPECT_TRUE(SameBits(one.heights, many.heights)) << name << " mode " << mode;
        EXPECT_TRUE(SameBits(one.cells, many.cells)) << name << " mode " << mode;
        EXPECT_EQ(one.flags, many.flags) << name << " mode " << mode;
    }
}

TEST(ModifierBatch, ShippedLibraryGivesIdenticalResults) {
    CModifierMan man;
    ASSERT_TRUE(man.LoadDefinitions(kLibrary));
    ASSERT_GT(man.GetDefinitionCount(), 0);
    for (int i = 0; i < man.GetDefinitionCount(); ++i)
        ExpectSame(man, i);
}

struct Program {
    const char* code;
    bool batchable;
};

TEST(ModifierBatch, DivergingBranchesAndEdgeCases) {
    const Program programs[] = {
        // Branches that split and rejoin, an abort on some lanes, a result written on every path.
        {"mov v,PX\r\nsub v,MX\r\ncmp v,0\r\njl west\r\nmov NEWZ,PY\r\njmp out\r\nwest:\r\ncmp PY,0\r\njge "
         "ab\r\n"
         "mov NEWZ,v\r\nopp NEWZ\r\njmp out\r\nab:\r\nabort\r\nout:\r\nmov w,NEWZ\r\nmul w,0.5\r\nadd "
         "NEWZ,w\r\n",
         true},
        // Every conditional jump kind, falling off the end of the program.
        {"cmp PX,PY\r\nmov NEWZ,1\r\nje a\r\nmov NEWZ,2\r\na:\r\njle b\r\nadd NEWZ,10\r\nb:\r\ncmp "
         "PZ,200\r\njge c\r\n"
         "add NEWZ,100\r\nc:\r\njg d\r\nmul NEWZ,3\r\nd:\r\nsusq NEWZ,PZ\r\nsqrt NEWZ\r\nmax NEWZ,MINZ\r\n"
         "min NEWZ,MAXZ\r\nsin NEWZ\r\nabs NEWZ\r\nacos NEWZ\r\ncos NEWZ\r\ninv NEWZ\r\nmul NEWZ,PI\r\n",
         true},
        // Writing the placement cells: the next vertex must see the caller's values again.
        {"mov NEWZ,MH\r\nadd MH,100\r\nmov MX,0\r\nmov PX,1\r\nadd NEWZ,MH\r\n", true},
        // A jump straight to the end (index 512 when written last) after a compare.
        {"cmp PX,0\r\njl end\r\nmov NEWZ,5\r\nend:\r\n", false}, // NEWZ unset on the jl path
        // Reads a variable before writing it: depends on the previous vertex.
        {"add acc,1\r\nmov NEWZ,acc\r\n", false},
        // Tests flags before any compare of its own run.
        {"mov NEWZ,1\r\nje x\r\nmov NEWZ,2\r\nx:\r\n", false},
        // Loops and the generator stay on the one-vertex machine.
        {"mov NEWZ,0\r\nl:\r\nadd NEWZ,1\r\ncmp NEWZ,5\r\njl l\r\n", false},
        {"rand NEWZ\r\n", false},
    };
    CModifierMan man;
    for (const auto& p : programs) {
        const std::string text = std::string("beginCODE\r\n") + p.code + "endCODE\r\n";
        ASSERT_TRUE(man.LoadDefinitionText("p", text, "test")) << man.Log().Text();
        const int index = man.GetDefinitionCount() - 1;
        ASSERT_TRUE(man.SelectDefinition(index));
        EXPECT_EQ(man.script.CanRunBatch(), p.batchable) << p.code;
        ExpectSame(man, index);
    }
}

} // namespace
