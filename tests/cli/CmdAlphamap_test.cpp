// End to end through moraine-cli: palette edits, painting, posterize and the alphamap and heightmap images.
#include "common/Image.h"
#include "common/Result.h"
#include "project/ProjectFile.h"

#include "testutil/TestUtil.h"

#include <gtest/gtest.h>

using namespace moraine;

using testutil::RunCli;
using testutil::TempDir;

namespace {

// Runs the palette, paint, alphamap, heightmap and posterize commands through moraine-cli and
// checks what they leave on disk. SetUp writes a.mrn with 8 by 4 cells and a palette of red, green
// and blue at indices 0, 1 and 2, and the indices expected in the tests rest on that order. A test
// runs a command from one project file into another, or back onto the same file, then checks the
// exit status, the error text and the project that Load reads back. GoogleTest builds a new
// fixture for each test, so their files stay apart.
class AlphamapCli : public ::testing::Test {
protected:
    void SetUp() override {
        // 8 by 4 cells have 9 by 5 vertices, so vertex columns run from 0 to 8 and rows from 0 to
        // 4. A fatal failure here makes GoogleTest leave out the test body.
        ASSERT_EQ(RunCli({"new", "-o", P("a.mrn"), "--cells", "8", "4", "--width", "1024", "512"}).status, 0);
        auto r = RunCli({"palette", P("a.mrn"), "-o", P("a.mrn"), "--add", "255", "0", "0", "--add", "0",
                         "255", "0", "--add", "0", "0", "255"});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    std::string P(const std::string& name) const { return (dir / name).string(); }
    // The check is not fatal: a failed load is recorded under the file's name and the test goes on
    // with whatever the project then holds.
    void Load(const std::string& name, moraine::CProjectData& project) const {
        EXPECT_TRUE(project.Load(P(name))) << name;
    }
    TempDir dir;
};

// The project is both input and output in these runs, so a refusal that still wrote something
// would show in the byte comparison at the end.
TEST_F(AlphamapCli, PaletteRefusalsLeaveTheFileAlone) {
    const auto before = testutil::ReadBytes(P("a.mrn"));
    // Messages are matched letter for letter as a part of standard error. The palette has indices
    // 0 to 2: --remove 3 is one past the end, and --colour 0 0 255 0 asks for index 0 to take the
    // green that index 1 already has.
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--add", "255", "0", "0"}, "The color that you have selected already exists."},
        {{"--add", "0", "0", "0"}, "Any color excpet BLACK plz."},
        {{"--colour", "0", "0", "0", "0"}, "You can't select BLACK as color for an index."},
        {{"--colour", "0", "0", "255", "0"}, "This color is already assigned.\n\nSelect another one"},
        {{"--remove", "3"}, "No palette index 3"},
        {{"--texture", "0", P("missing.jpg")}, "Cannot find the texture"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"palette", P("a.mrn"), "-o", P("a.mrn")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = RunCli(args);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_EQ(testutil::ReadBytes(P("a.mrn")), before);
    // A component above 255 ends with status 2, while the refusals in the table end with 1. It
    // runs after the byte comparison, which therefore covers just the table.
    EXPECT_EQ(RunCli({"palette", P("a.mrn"), "-o", P("a.mrn"), "--add", "300", "0", "0"}).status, 2);
}

// The steps build on each other: b.mrn is painted and textured, c.mrn is b.mrn with two entries
// swapped, and d.mrn is c.mrn with one removed. An early failure would spoil the later
// expectations, hence the fatal checks on the runs.
TEST_F(AlphamapCli, PaintSwapRemoveAndTexture) {
    ASSERT_EQ(
        RunCli({"paint", P("a.mrn"), "-o", P("b.mrn"), "--at", "4", "2", "--index", "2", "--radius", "1"})
            .status,
        0);
    moraine::CProjectData b;
    Load("b.mrn", b);
    // Vertex (5, 2) is at distance 1 from the centre (4, 2) and is painted; (5, 3) is at about
    // 1.41 and keeps index 0.
    EXPECT_EQ(b.grid.GetAlphaIndex(4, 2), 2);
    EXPECT_EQ(b.grid.GetAlphaIndex(5, 2), 2);
    EXPECT_EQ(b.grid.GetAlphaIndex(5, 3), 0); // outside the disc of radius 1
    // Column 9 is one past the last vertex column, 8, so there is nothing to paint.
    EXPECT_EQ(RunCli({"paint", P("a.mrn"), "-o", P("x.mrn"), "--at", "9", "0", "--index", "0"}).status, 1);

    // A texture through the registry: stored as "folder\file.ext".
    std::filesystem::create_directories(dir.path() / "mod" / "textures" / "ground");
    moraine::Image image;
    ASSERT_TRUE(image.Create(16, 16, 24));
    std::string error;
    ASSERT_TRUE(moraine::SaveImage(dir / "mod" / "textures" / "ground" / "Rock.tga", image,
                                   moraine::ImageFormat::Tga, error));
    // The file on disk is Rock.tga and the argument says rock.TGA. The stored name is lower case
    // and so matches neither spelling, and its slash has become a backslash.
    auto r = RunCli(
        {"palette", P("b.mrn"), "-o", P("b.mrn"), "--texture", "2", "ground/rock.TGA", "--mod", P("mod")});
    ASSERT_EQ(r.status, 0) << r.err;
    moraine::CProjectData textured;
    Load("b.mrn", textured);
    EXPECT_EQ(textured.palette[2].textureName, "ground\\rock.tga");

    // A swap exchanges whole entries, texture included, and renumbers the vertices to match, so
    // the terrain keeps its look: (4, 2) goes from 2 to 0 and (0, 0) from 0 to 2. The expected
    // 0xFF0000 is the blue added third, as red is in the low byte.
    ASSERT_EQ(RunCli({"palette", P("b.mrn"), "-o", P("c.mrn"), "--swap", "0", "2"}).status, 0);
    moraine::CProjectData c;
    Load("c.mrn", c);
    EXPECT_EQ(c.palette[0].colour, 0xFF0000u);
    EXPECT_EQ(c.palette[0].textureName, "ground\\rock.tga");
    EXPECT_EQ(c.grid.GetAlphaIndex(4, 2), 0);
    EXPECT_EQ(c.grid.GetAlphaIndex(0, 0), 2);

    // Removing entry 1 moves entry 2 down to 1, and the vertices that used it must follow: (0, 0)
    // goes from 2 to 1. Left at 2, it would point past the two remaining entries.
    ASSERT_EQ(RunCli({"palette", P("c.mrn"), "-o", P("d.mrn"), "--remove", "1"}).status, 0);
    moraine::CProjectData d;
    Load("d.mrn", d);
    ASSERT_EQ(d.palette.size(), 2u);
    EXPECT_EQ(d.grid.GetAlphaIndex(0, 0), 1);
}

// The three images really exist, so a refusal is about where a file lies or how long its name is,
// not about a missing file.
TEST_F(AlphamapCli, ATextureTheProjectCannotNameIsRefused) {
    const std::filesystem::path textures = dir / "mod" / "textures";
    // The stored name would have 100 + 1 + 164 = 265 characters, over the limit of 254, while the
    // folder and the file name are each short enough for the file system.
    const std::string longFolder(100, 'f'), longName = std::string(160, 'n') + ".tga";
    moraine::Image image;
    ASSERT_TRUE(image.Create(8, 8, 24));
    std::string error;
    for (const std::filesystem::path& file :
         {textures / "a" / "b" / "deep.tga", dir / "loose" / "free.tga", textures / longFolder / longName}) {
        std::filesystem::create_directories(file.parent_path());
        ASSERT_TRUE(moraine::SaveImage(file, image, moraine::ImageFormat::Tga, error)) << error;
    }
    const auto before = testutil::ReadBytes(P("a.mrn"));
    const struct {
        std::string texture, message;
    } cases[] = {{"a/b/deep.tga", "a texture must lie directly in textures/<folder>/"},
                 {P("loose/free.tga"), "a texture must lie directly in textures/<folder>/"},
                 {longFolder + "/" + longName, "is too long: a project holds at most 254 characters"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.texture);
        auto r =
            RunCli({"palette", P("a.mrn"), "-o", P("a.mrn"), "--texture", "0", c.texture, "--mod", P("mod")});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_EQ(testutil::ReadBytes(P("a.mrn")), before);
}

TEST_F(AlphamapCli, AlphamapExportImportRoundTrip) {
    // Marking the corner vertex (0, 0) lets the pixel check further down tell which image row
    // holds vertex row 0.
    ASSERT_EQ(RunCli({"paint", P("a.mrn"), "-o", P("a.mrn"), "--at", "0", "0", "--index", "2"}).status, 0);
    for (const char* name : {"am.pcx", "am.png", "am.bmp"}) {
        auto r = RunCli({"export-alphamap", P("a.mrn"), P(name)});
        ASSERT_EQ(r.status, 0) << r.err;
        r = RunCli({"import-alphamap", P("a.mrn"), P(name), "-o", P("b.mrn")});
        ASSERT_EQ(r.status, 0) << r.err;
        moraine::CProjectData a, b;
        Load("a.mrn", a);
        Load("b.mrn", b);
        // The size check is fatal because the loop after it indexes three entries.
        ASSERT_EQ(b.palette.size(), 3u) << name;
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(b.palette[i].colour, a.palette[i].colour);
        for (int v = 0; v < a.grid.vertexCount(); ++v)
            ASSERT_EQ(b.grid.GetAlphaIndex(v), a.grid.GetAlphaIndex(v));
    }
    moraine::Image image;
    std::string error;
    // Image rows count from the top, so vertex row 0 is found at Height() - 1. A round trip alone
    // would not notice if export and import both turned the picture over.
    ASSERT_TRUE(moraine::LoadImage(dir / "am.pcx", image, error));
    EXPECT_EQ(image.GetIndexFromPixel(0, image.Height() - 1), 2); // vertex (0, 0) at the bottom left

    // am.pcx comes from a project of 8 by 4 cells and cannot fit one of 4 by 4. The import must
    // fail before it creates an output file.
    ASSERT_EQ(RunCli({"new", "-o", P("small.mrn"), "--cells", "4", "4"}).status, 0);
    auto r = RunCli({"import-alphamap", P("small.mrn"), P("am.pcx"), "-o", P("small2.mrn")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Error importing the alphamap."), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(P("small2.mrn")));
}

// A file that is no alphamap says what is wrong with it, not that its size may be wrong, and names no
// path twice.
TEST_F(AlphamapCli, ImportSaysWhatIsWrongWithTheFile) {
    // A PCX header that is valid in form but claims a huge picture, followed by just 64 bytes of
    // data.
    std::string pcxHeader(128, '\0');
    pcxHeader[0] = 10, pcxHeader[1] = 5, pcxHeader[2] = 1, pcxHeader[3] = 8;
    pcxHeader[8] = pcxHeader[9] = pcxHeader[10] = pcxHeader[11] = char(0xff); // 65535 x 65535
    pcxHeader[65] = 1;
    // An uncompressed grey TGA of 30000 by 30000 pixels, with each size stored low byte first:
    // 30000 is 0x7530, so the bytes are 0x30 and 0x75. It promises 900 million bytes of pixels and
    // 64 follow.
    std::string tgaHeader(18, '\0');
    tgaHeader[2] = 3, tgaHeader[12] = char(30000 & 0xff), tgaHeader[13] = char(30000 >> 8);
    tgaHeader[14] = tgaHeader[12], tgaHeader[15] = tgaHeader[13], tgaHeader[16] = 8;
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"garbage.pcx", std::string(300, 'x')},
        {"huge.pcx", pcxHeader + std::string(64, '\0')},
        {"huge.tga", tgaHeader + std::string(64, '\0')},
        {"random.png", "\x89PNG\r\n\x1a\n" + std::string(40, 'z')},
        {"empty.pcx", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::WriteFile(dir / c.name, c.bytes);
        auto r = RunCli({"import-alphamap", P("a.mrn"), P(c.name), "-o", P("b.mrn")});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("Error importing the alphamap: "), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Possible cause"), std::string::npos) << r.err;
        // The second search starts one character after the first hit, so finding the name again
        // means it was printed twice. A message without the name passes too.
        const size_t first = r.err.find(c.name);
        EXPECT_TRUE(first == std::string::npos || r.err.find(c.name, first + 1) == std::string::npos)
            << r.err;
        EXPECT_FALSE(std::filesystem::exists(P("b.mrn")));
    }
    // The editor's report names the file once, whether or not the reader's message already did.
    EXPECT_EQ(moraine::Result::Fail("x.bmp: truncated BMP file", "x.bmp").Text(),
              "x.bmp: truncated BMP file");
    EXPECT_EQ(moraine::Result::Fail("truncated BMP file", "x.bmp").Text(), "x.bmp: truncated BMP file");
}

TEST_F(AlphamapCli, HeightmapRoundTripAndRefusal) {
    auto r = RunCli({"apply", P("a.mrn"), "-o", P("a.mrn"), "--tool", "base", "--noise", "1"});
    ASSERT_EQ(RunCli({"export-heightmap", P("a.mrn"), P("h.bmp")}).status, 0);
    moraine::Image image;
    std::string error;
    ASSERT_TRUE(moraine::LoadImage(dir / "h.bmp", image, error));
    // One pixel stands for one vertex, so 8 by 4 cells give 9 by 5 pixels.
    EXPECT_EQ(image.Width(), 9);
    EXPECT_EQ(image.Height(), 5);
    EXPECT_EQ(image.BitsPerPixel(), 8);
    // The cell count comes from the picture, 9 columns making 8 cells, while the width of 1024 and
    // the palette come from the project.
    r = RunCli({"import-heightmap", P("a.mrn"), P("h.bmp"), "--height", "300", "-o", P("b.mrn")});
    ASSERT_EQ(r.status, 0) << r.err;
    moraine::CProjectData b;
    Load("b.mrn", b);
    EXPECT_EQ(b.grid.cellsX(), 8);
    EXPECT_FLOAT_EQ(b.grid.widthX(), 1024);
    EXPECT_EQ(b.palette.size(), 3u); // the palette stays

    // Two rows keep the picture small, so it is the 1026 columns that are refused.
    ASSERT_TRUE(image.Create(1026, 2, 8));
    ASSERT_TRUE(moraine::SaveImage(dir / "big.bmp", image, moraine::ImageFormat::Bmp, error));
    r = RunCli({"import-heightmap", P("a.mrn"), P("big.bmp"), "-o", P("c.mrn")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("too large"), std::string::npos);
    // h.bmp was imported successfully above, so the negative height is the sole reason for this
    // refusal.
    r = RunCli({"import-heightmap", P("a.mrn"), P("h.bmp"), "--height", "-1", "-o", P("c.mrn")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Height must be positive"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(P("c.mrn")));
}

TEST_F(AlphamapCli, HeightmapFormatFollowsTheExtension) {
    ASSERT_EQ(RunCli({"apply", P("a.mrn"), "-o", P("a.mrn"), "--tool", "base", "--noise", "1"}).status, 0);
    // Each written file starts as its extension says and imports back at the same size.
    const struct {
        const char* name;
        // The explicit length of 3 is needed for the TGA starts: built from the literal alone, the
        // string would end at the first zero byte and be empty, and an empty start matches
        // whatever the file holds. A name without an extension gives a BMP.
        std::string start;
    } cases[] = {{"h.tga", std::string("\0\0\3", 3)},
                 {"h.TGA", std::string("\0\0\3", 3)},
                 {"h.jpg", "\xff\xd8"},
                 {"h.png", "\x89PNG"},
                 {"h.pcx", "\x0a"},
                 {"h", "BM"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = RunCli({"export-heightmap", P("a.mrn"), P(c.name)});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(testutil::ReadFile(dir / c.name).substr(0, c.start.size()), c.start);
        r = RunCli({"import-heightmap", P("a.mrn"), P(c.name), "-o", P("b.mrn")});
        ASSERT_EQ(r.status, 0) << r.err;
        moraine::CProjectData b;
        Load("b.mrn", b);
        // Just the size is compared in this loop, because JPEG does not keep exact levels.
        EXPECT_EQ(b.grid.cellsX(), 8);
        EXPECT_EQ(b.grid.cellsY(), 4);
    }
    // The 8-bit grey TGA keeps the exact levels: it reads back as the BMP does.
    ASSERT_EQ(RunCli({"export-heightmap", P("a.mrn"), P("h.bmp")}).status, 0);
    moraine::Image tga, bmp;
    std::string error;
    ASSERT_TRUE(moraine::LoadImage(dir / "h.tga", tga, error)) << error;
    ASSERT_TRUE(moraine::LoadImage(dir / "h.bmp", bmp, error)) << error;
    // In a grey picture the colour channels are equal, so comparing the low byte is enough.
    for (int y = 0; y < bmp.Height(); ++y)
        for (int x = 0; x < bmp.Width(); ++x)
            ASSERT_EQ(tga.GetColorFromPixel(x, y) & 0xff, bmp.GetColorFromPixel(x, y) & 0xff);

    auto r = RunCli({"export-heightmap", P("a.mrn"), P("h.gif")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Cannot write a heightmap as .gif"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "h.gif"));
}

// Two ways to lose a project are tried: naming the input as the output, and naming a project whose
// extension would pass for an image. Both files must keep their bytes through all four runs.
TEST_F(AlphamapCli, ImageExportsNeverReplaceAProject) {
    // The open project itself, and another project whose name looks like an image.
    ASSERT_EQ(RunCli({"new", "-o", P("other.bmp")}).status, 0);
    const auto project = testutil::ReadBytes(P("a.mrn"));
    const auto other = testutil::ReadBytes(P("other.bmp"));
    for (const char* command : {"export-alphamap", "export-heightmap"}) {
        for (const char* target : {"a.mrn", "other.bmp"}) {
            SCOPED_TRACE(std::string(command) + " " + target);
            auto r = RunCli({command, P("a.mrn"), P(target)});
            EXPECT_EQ(r.status, 1);
            // A heightmap export onto a.mrn must fail as well, but its wording is left open.
            if (std::string(target) != "a.mrn" || std::string(command) == "export-alphamap") {
                EXPECT_NE(r.err.find("it is a Moraine project"), std::string::npos) << r.err;
            }
        }
    }
    EXPECT_EQ(testutil::ReadBytes(P("a.mrn")), project);
    EXPECT_EQ(testutil::ReadBytes(P("other.bmp")), other);
}

TEST_F(AlphamapCli, PosterizeReplacesPaletteByBands) {
    auto r = RunCli({"apply", P("a.mrn"), "-o", P("a.mrn"), "--tool", "base", "--noise", "1"});
    r = RunCli({"posterize", P("a.mrn"), "-o", P("b.mrn"), "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    moraine::CProjectData b;
    Load("b.mrn", b);
    // Three levels are an upper bound: fewer palette entries are accepted, but at least one must
    // exist.
    EXPECT_GE(b.palette.size(), 1u);
    EXPECT_LE(b.palette.size(), 3u);
    // The old indices mean nothing in the new palette, so each vertex must point inside it. The
    // cast turns a negative index into a huge number, which fails as well.
    for (int v = 0; v < b.grid.vertexCount(); ++v)
        ASSERT_LT(size_t(b.grid.GetAlphaIndex(v)), b.palette.size());
    // One level is just below the accepted range of 2 to 255.
    r = RunCli({"posterize", P("a.mrn"), "-o", P("b.mrn"), "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Levels must be in the range 2..255"), std::string::npos);
}

} // namespace
