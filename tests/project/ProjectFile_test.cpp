/*
 * Tests saving, loading and name handling for project files by comparing them with bytes assembled
 * by hand. The Put helpers append raw fields, Chunk wraps a payload in a tag and a length, and
 * File14, File13 and FileOld join these into whole files of each layout. Tests either compare such
 * bytes with what SaveProject or SerializeProject wrote, or feed them to ParseProject through
 * Loaded and compare the grid, palette and models that come out. A table of damaged files runs
 * through one parameterized test, which also checks that a refused load leaves its targets
 * untouched. A change of layout therefore has to be made here by hand as well as in the writer.
 */
#include "project/ProjectFile.h"

#include "common/BinaryReader.h"
#include "project/MrnFormat.h"
#include "testutil/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

using namespace moraine;

using moraine::BinaryWriter;
using moraine::CModelRecord;
using moraine::CPaletteRecord;
using Bytes = std::vector<uint8_t>;

namespace {

// A small grid where every field differs from what Create would give.
void FillGrid(CTerrainGrid& g) {
    // Four by three cells give 5 * 4 = 20 vertices, 12 cells and 24 triangles. Byte counts further
    // down, such as the 80 bytes of a height chunk (20 * 4), rest on this size.
    g.Create(4, 3, 512.0f, 384.0f);
    // The three coordinates differ in size and sign, so a reader that swapped two of them or
    // dropped the sign would fail the comparison.
    g.SetOrigin(CVector3(10, -20, 30));
    for (int i = 0; i < g.vertexCount(); ++i) {
        // Heights run from -3 to 6.5 in steps of a half. These are exact in binary floating point,
        // so the tests can compare with plain equality.
        g.HeightBuffer(0)[i] = 0.5f * static_cast<float>(i) - 3.0f;
        // Indices run from 0 to 6 although kPalette has two entries. The load tests expect them
        // back unchanged, so an index past the palette is neither refused nor clamped.
        g.SetAlphaIndex(i, i % 7);
    }
    for (int cell = 0; cell < g.cellCount(); ++cell) {
        CGridFace& f = g.GetFace(cell);
        const float c = static_cast<float>(cell);
        // For cell 5 this gives 5, 5.25, 5.5, 5.75, 7, -2 and diagonal 0. The first six values
        // differ within a cell, so two exchanged fields show up.
        f = {c, c + 0.25f, c + 0.5f, c + 0.75f, 2.0f + c, 3.0f - c, cell % 3 == 0 ? 1 : 0};
    }
    // Marks triangles 1, 6, 11, 16 and 21. The pattern of five does not line up with the two
    // triangles of a cell, so a shift by one triangle or one cell is noticed.
    for (int tri = 0; tri < g.triangleCount(); ++tri)
        g.GetTriangle(tri)->excluded = tri % 5 == 1;
}

// The second entry has an empty texture name on purpose: it has to survive as an entry of its own,
// because alpha indices count palette positions.
const std::vector<CPaletteRecord> kPalette = {{0x0000FF, "terrain\\grass.jpg"}, {0x00FF00, ""}};
const std::vector<CModelRecord> kModels = {{"mapobjects\\tree.md3", CVector3(1, 2, 3)},
                                           {"x\\rock.md3", CVector3(-4.5f, 0, 64)}};

// Compares the saved state of two grids exactly, without a tolerance, since values are copied bit
// for bit through the file. Height buffer 1 is left out because the 1.3 and 1.4 layouts do not
// store it.
void ExpectSameGrid(const CTerrainGrid& a, const CTerrainGrid& b) {
    // The cell counts are asserted rather than expected: on a mismatch the helper returns here,
    // before the loops below index b with the counts of a. The calling test still carries on after
    // that.
    ASSERT_EQ(a.cellsX(), b.cellsX());
    ASSERT_EQ(a.cellsY(), b.cellsY());
    EXPECT_EQ(a.widthX(), b.widthX());
    EXPECT_EQ(a.widthY(), b.widthY());
    EXPECT_EQ(a.GetOrigin().x, b.GetOrigin().x);
    EXPECT_EQ(a.GetOrigin().y, b.GetOrigin().y);
    EXPECT_EQ(a.GetOrigin().z, b.GetOrigin().z);
    for (int i = 0; i < a.vertexCount(); ++i) {
        EXPECT_EQ(a.HeightBuffer(0)[i], b.HeightBuffer(0)[i]) << "vertex " << i;
        EXPECT_EQ(a.GetAlphaIndex(i), b.GetAlphaIndex(i)) << "vertex " << i;
    }
    for (int cell = 0; cell < a.cellCount(); ++cell) {
        const CGridFace &f = a.GetFace(cell), &g = b.GetFace(cell);
        EXPECT_TRUE(f.s0 == g.s0 && f.t0 == g.t0 && f.s1 == g.s1 && f.t1 == g.t1 && f.stepS == g.stepS &&
                    f.stepT == g.stepT && f.diagonal == g.diagonal)
            << "cell " << cell;
    }
    for (int tri = 0; tri < a.triangleCount(); ++tri) {
        EXPECT_EQ(a.GetTriangle(tri)->excluded, b.GetTriangle(tri)->excluded) << "triangle " << tri;
        // Corner indices are not stored in the file. Comparing them checks that the triangles were
        // rebuilt to match the loaded diagonals.
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(a.TriangleVertex(tri, c), b.TriangleVertex(tri, c)) << "triangle " << tri;
    }
}

// Hand-built files, written field by field independently of the project writer.
Bytes Header(float version) {
    BinaryWriter w;
    // Eight bytes for seven letters: the literal's closing NUL belongs to the signature, and the
    // MagicWithoutNul case relies on that.
    w.Append("MORAINE", 8);
    w.F32(version);
    return w.Bytes();
}

// Lays out a chunk as a 32 byte tag, a 4 byte length and the payload. The length counts the
// payload alone, so a whole chunk takes 36 bytes more than its length says; WithLength and the
// cases that patch offsets depend on those positions.
Bytes Chunk(const std::string& tag, const Bytes& payload) {
    BinaryWriter w;
    w.FixedString(tag, 32);
    w.I32(static_cast<int32_t>(payload.size()));
    w.Append(payload.data(), payload.size());
    return w.Bytes();
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

void PutHeights(BinaryWriter& w, const CTerrainGrid& g, int buffer = 0) {
    for (int i = 0; i < g.vertexCount(); ++i)
        w.F32(g.HeightBuffer(buffer)[i]);
}
void PutAlpha(BinaryWriter& w, const CTerrainGrid& g) {
    for (int i = 0; i < g.vertexCount(); ++i)
        w.I32(g.GetAlphaIndex(i));
}
// Writes 24 bytes per cell, or 28 with the diagonal. The braced list fixes the order of the floats
// in the file, so it must not be sorted or regrouped to follow the struct.
void PutFaces(BinaryWriter& w, const CTerrainGrid& g, bool withDiagonal) {
    for (int cell = 0; cell < g.cellCount(); ++cell) {
        const CGridFace& f = g.GetFace(cell);
        for (float v : {f.s0, f.t0, f.s1, f.t1, f.stepS, f.stepT})
            w.F32(v);
        if (withDiagonal) w.I32(f.diagonal);
    }
}
void PutExcluded(BinaryWriter& w, const CTerrainGrid& g) {
    for (int tri = 0; tri < g.triangleCount(); ++tri)
        w.U8(g.GetTriangle(tri)->excluded ? 1 : 0);
}
void PutSizes(BinaryWriter& w, const CTerrainGrid& g) {
    w.I32(g.cellsX());
    w.I32(g.cellsY());
    w.F32(g.widthX());
    w.F32(g.widthY());
}
void PutOrigin(BinaryWriter& w, const CTerrainGrid& g) {
    w.F32(g.GetOrigin().x);
    w.F32(g.GetOrigin().y);
    w.F32(g.GetOrigin().z);
}

// An entry has a fixed size of 4 + 255 = 259 bytes however short its name is. With kPalette the
// whole chunk is 36 + 4 + 2 * 259 = 558 bytes.
Bytes PaletteChunk(const std::vector<CPaletteRecord>& palette) {
    BinaryWriter w;
    w.I32(static_cast<int32_t>(palette.size()));
    for (const auto& e : palette) {
        w.U32(e.colour);
        w.FixedString(e.textureName, 255);
    }
    return Chunk("ALPHAMAPMAN", w.Bytes());
}

// An entry takes 255 + 12 = 267 bytes. The keys of a model are deliberately not written here,
// since they have a chunk of their own.
Bytes ModelsChunk(const std::vector<CModelRecord>& models) {
    BinaryWriter w;
    w.I32(static_cast<int32_t>(models.size()));
    for (const auto& m : models) {
        w.FixedString(m.name, 255);
        w.F32(m.position.x);
        w.F32(m.position.y);
        w.F32(m.position.z);
    }
    return Chunk("MODELS", w.Bytes());
}

// The order of the calls is the layout of the GRID chunk, which has no inner tags. Sizes come
// first because a reader needs them to find the other parts. The FillGrid grid takes 28 + 80 + 80
// + 336 + 24 = 548 bytes.
Bytes GridPayload(const CTerrainGrid& g) {
    BinaryWriter w;
    PutSizes(w, g);
    PutOrigin(w, g);
    PutHeights(w, g);
    PutAlpha(w, g);
    PutFaces(w, g, true);
    PutExcluded(w, g);
    return w.Bytes();
}

Bytes File14(const CTerrainGrid& g) {
    return Join({Header(1.4f), PaletteChunk(kPalette), Chunk("GRID", GridPayload(g)), ModelsChunk(kModels)});
}

// Spreads the same data over one chunk per kind, each filled by its own writer. GRID_CELLS
// followed by GRID_WIDTHS still has to precede the chunks whose length depends on them, as the V13
// cases of the damage table check.
Bytes File13(const CTerrainGrid& g) {
    BinaryWriter cells, widths, origin, z, alpha, faces, tris;
    cells.I32(g.cellsX());
    cells.I32(g.cellsY());
    widths.F32(g.widthX());
    widths.F32(g.widthY());
    PutOrigin(origin, g);
    PutHeights(z, g);
    PutAlpha(alpha, g);
    PutFaces(faces, g, true);
    PutExcluded(tris, g);
    // Models first and the origin last: the order of chunks does not matter.
    return Join({Header(1.3f), ModelsChunk(kModels), Chunk("GRID_CELLS", cells.Bytes()),
                 Chunk("GRID_WIDTHS", widths.Bytes()), Chunk("GRID_Z", z.Bytes()),
                 Chunk("GRID_ALPHAMAP", alpha.Bytes()), Chunk("GRID_FACE", faces.Bytes()),
                 Chunk("GRID_TRISPROPERTIES", tris.Bytes()), PaletteChunk(kPalette),
                 Chunk("GRID_ORIGIN", origin.Bytes())});
}

// Builds the layout without chunks, where a field is found by its position alone. Unlike the later
// layouts it stores both height buffers, and it has neither origin, excluded triangles nor models.
Bytes FileOld(const CTerrainGrid& g, float version) {
    BinaryWriter w;
    w.Append("MORAINE", 8);
    w.F32(version);
    PutSizes(w, g);
    PutHeights(w, g, 0);
    PutHeights(w, g, 1);
    PutAlpha(w, g);
    // Comparing floats with != is fine here, since 1.0 is exact and callers pass the same literal.
    PutFaces(w, g, version != 1.0f);
    w.I32(2);
    w.U32(kPalette[0].colour);
    // Texture names are lines of text here, not fixed fields. One ends in CR LF and the other in a
    // bare LF, so both endings are tried, and the bare LF stands for an empty name. The 19 bytes
    // are 17 characters plus the ending; the OldPalette cases count back from the end of the file
    // with these sizes.
    w.Append("terrain\\grass.jpg\r\n", 19);
    w.U32(kPalette[1].colour);
    w.Append("\n", 1);
    return w.Bytes();
}

// An ENTITIES chunk: the player start, then each entity as (class, x, y, height, angle, keys).
void PutText(BinaryWriter& w, const std::string& text) {
    // The length goes in front and no NUL follows, so entity text has no fixed limit, unlike the
    // names in the palette and model chunks.
    w.I32(static_cast<int32_t>(text.size()));
    w.Append(text.data(), text.size());
}
Bytes EntitiesChunk(const CVector3& start, const std::vector<moraine::CPointEntity>& entities) {
    BinaryWriter w;
    w.F32(start.x);
    w.F32(start.y);
    w.F32(start.z);
    w.I32(static_cast<int32_t>(entities.size()));
    for (const auto& e : entities) {
        PutText(w, e.classname);
        w.F32(e.position.x);
        w.F32(e.position.y);
        w.F32(e.position.z);
        w.F32(e.angle);
        w.I32(static_cast<int32_t>(e.keys.size()));
        for (const auto& [key, value] : e.keys) {
            PutText(w, key);
            PutText(w, value);
        }
    }
    return Chunk("ENTITIES", w.Bytes());
}
moraine::CPointEntity Entity(const char* classname, float x, const moraine::CEntityKeys& keys = {}) {
    moraine::CPointEntity e;
    e.classname = classname;
    // Derives y from x, so 64 gives (64, 128, 16). One argument is enough to tell entities apart
    // and to tell x from y.
    e.position = CVector3(x, 2 * x, 16);
    e.angle = 90;
    e.keys = keys;
    return e;
}

// What loading a project leaves, starting from a grid with this origin.
struct Loaded {
    CTerrainGrid grid;
    std::vector<CPaletteRecord> palette;
    std::vector<CModelRecord> models;
    // Starts out as a failure, so a status that was never assigned could not pass for a successful
    // load.
    moraine::ResultOf<float> status{moraine::Result::Fail("not read")};

    // Parses in the constructor, so a test can build one and look straight at its members. No
    // entities argument is passed, which makes it behave like a reader that does not know the
    // ENTITIES chunk.
    explicit Loaded(const Bytes& bytes, std::optional<std::string> side = std::nullopt,
                    CVector3 origin = CVector3(7, 8, 9)) {
        grid.Reset();
        // Set after Reset so that this origin is the one in place when parsing starts. Formats
        // that store no origin must leave it standing.
        grid.SetOrigin(origin);
        status = moraine::ParseProject(bytes, side, grid, palette, models);
    }
};

} // namespace

TEST(ProjectFile, DefaultProjectIs5828BytesWithTheVersion14Layout) {
    CTerrainGrid grid;
    grid.Reset();
    Bytes bytes;
    std::string error;
    ASSERT_TRUE(moraine::SerializeProject(grid, {}, {}, bytes, error));
    // The default grid has 12 by 12 cells: 28 bytes of sizes and origin, 169 vertices * 8, 144
    // cells * 28 and 288 triangles make 5700. Adding 36 for the GRID chunk header, 12 for the file
    // header and 40 for each of the two empty lists gives 5828.
    ASSERT_EQ(bytes.size(), 5828u);
    EXPECT_EQ(std::memcmp(bytes.data(), "MORAINE\0", 8), 0);
    // These are the bytes of 1.4f, 0x3FB33333, lowest byte first. They pin the byte order of the
    // file, which a comparison with BinaryWriter output alone would not show.
    EXPECT_EQ(Bytes(bytes.begin() + 8, bytes.begin() + 12), (Bytes{0x33, 0x33, 0xB3, 0x3F}));
    // Byte for byte what the layout describes, built by hand.
    EXPECT_EQ(bytes,
              Join({Header(1.4f), PaletteChunk({}), Chunk("GRID", GridPayload(grid)), ModelsChunk({})}));
}

TEST(ProjectFile, SavedProjectsReadBackFieldByField) {
    testutil::TempDir dir;
    CTerrainGrid grid;
    FillGrid(grid);
    std::vector<CPaletteRecord> palette = kPalette;
    // Names of 300 and, below, 400 characters overflow their 255 byte fields. They sit last in
    // their lists so that back() can shorten them for the comparison after loading.
    palette.push_back({0x123456, std::string(300, 'p')});
    std::vector<CModelRecord> models = kModels;
    models.push_back({std::string(400, 'm'), CVector3(0.1f, -0.2f, 1e6f)});
    auto saved = moraine::SaveProject(dir / "a.mrn", grid, palette, models);
    ASSERT_TRUE(saved) << saved.error;
    EXPECT_EQ(
        testutil::ReadBytes(dir / "a.mrn"),
        Join({Header(1.4f), PaletteChunk(palette), Chunk("GRID", GridPayload(grid)), ModelsChunk(models)}));

    CTerrainGrid back;
    back.Reset();
    std::vector<CPaletteRecord> palette2;
    std::vector<CModelRecord> models2;
    auto loaded = moraine::LoadProject(dir / "a.mrn", back, palette2, models2);
    ASSERT_TRUE(loaded) << loaded.message;
    EXPECT_EQ(*loaded, 1.4f);
    ExpectSameGrid(grid, back);
    // Names longer than their field are cut to 254 characters and the NUL.
    palette.back().textureName.resize(254);
    models.back().name.resize(254);
    EXPECT_EQ(palette2, palette);
    EXPECT_EQ(models2, models);
}

TEST(ProjectFile, ModelKeysTravelInAChunkOlderReadersSkip) {
    testutil::TempDir dir;
    CTerrainGrid grid;
    FillGrid(grid);
    std::vector<CModelRecord> models = kModels;
    // One model with keys that are not the defaults is enough to get the MODEL_KEYS chunk written.
    // The other tests save models with default keys only and expect no such chunk.
    models.push_back({"turned.md3", CVector3(1, 2, 3), CModelKeys{-45.5f, 2.25f, true}});
    ASSERT_TRUE(moraine::SaveProject(dir / "a.mrn", grid, kPalette, models));
    // The MODELS chunk is as it always was; the keys follow, one entry per model (defaults included).
    BinaryWriter keys;
    keys.I32(static_cast<int32_t>(models.size()));
    for (const auto& m : models) {
        keys.F32(m.keys.angle);
        keys.F32(m.keys.scale);
        keys.I32(m.keys.keepHeight ? 1 : 0);
    }
    const Bytes bytes = testutil::ReadBytes(dir / "a.mrn");
    EXPECT_EQ(bytes, Join({Header(1.4f), PaletteChunk(kPalette), Chunk("GRID", GridPayload(grid)),
                           ModelsChunk(models), Chunk("MODEL_KEYS", keys.Bytes())}));
    // Reads the bytes back through the parser, which has to join the keys to the models by
    // position, since the chunk holds no names.
    Loaded back(bytes);
    ASSERT_TRUE(back.status) << back.status.message;
    EXPECT_EQ(back.models, models);
}

TEST(ProjectFile, EntitiesAndThePlayerStartTravelInAChunkOlderReadersSkip) {
    testutil::TempDir dir;
    CTerrainGrid grid;
    FillGrid(grid);
    moraine::CProjectEntities extras;
    extras.playerStart = CVector3(320, -448, 12.5f);
    extras.hasPlayerStart = true;
    // The second entity has no keys, which covers a key count of zero after an entity that has
    // some.
    extras.entities = {Entity("light", 64, {{"light", "300"}, {"_color", "1 0.5 0"}}),
                       Entity("info_player_deathmatch", -128)};
    ASSERT_TRUE(moraine::SaveProject(dir / "e.mrn", grid, kPalette, kModels, &extras));
    const Bytes bytes = testutil::ReadBytes(dir / "e.mrn");
    // The chunk is appended behind an otherwise unchanged file, so everything before it stays byte
    // for byte what a save without entities gives.
    EXPECT_EQ(bytes, Join({File14(grid), EntitiesChunk(extras.playerStart, extras.entities)}));
    // Without extras (as an older reader) the rest of the file reads as before.
    Loaded older(bytes);
    ASSERT_TRUE(older.status) << older.status.message;
    EXPECT_EQ(older.models, kModels);
    CTerrainGrid back;
    back.Reset();
    std::vector<CPaletteRecord> palette;
    std::vector<CModelRecord> models;
    moraine::CProjectEntities read;
    ASSERT_TRUE(moraine::LoadProject(dir / "e.mrn", back, palette, models, &read));
    EXPECT_EQ(read.entities, extras.entities);
    EXPECT_TRUE(read.hasPlayerStart);
    EXPECT_EQ(read.playerStart.x, 320);
    EXPECT_EQ(read.playerStart.y, -448);
    EXPECT_EQ(read.playerStart.z, 12.5f);
    // A file without the chunk has no player start to restore.
    ASSERT_TRUE(moraine::SaveProject(dir / "plain.mrn", grid, kPalette, kModels));
    // Loads into the same read object that was filled above. This shows that a missing chunk
    // clears old entities and the player start instead of leaving them.
    ASSERT_TRUE(moraine::LoadProject(dir / "plain.mrn", back, palette, models, &read));
    EXPECT_FALSE(read.hasPlayerStart);
    EXPECT_TRUE(read.entities.empty());
}

TEST(ProjectFile, EntitiesAMapCouldNotHoldAreNotSaved) {
    testutil::TempDir dir;
    CTerrainGrid grid;
    FillGrid(grid);
    moraine::CProjectEntities extras;
    // A quote inside a value would end the quoted string early once written to a map, so the save
    // has to refuse it before a file appears.
    extras.entities = {Entity("light", 1, {{"target", "a\"b"}})};
    auto status = moraine::SaveProject(dir / "bad.mrn", grid, kPalette, kModels, &extras);
    EXPECT_FALSE(status);
    EXPECT_NE(status.error.find("quote"), std::string::npos) << status.error;
    EXPECT_FALSE(std::filesystem::exists(dir / "bad.mrn"));
}

TEST(ProjectFile, EveryVersionLoadsTheGridItDescribes) {
    CTerrainGrid source;
    FillGrid(source);
    for (int i = 0; i < source.vertexCount(); ++i)
        source.HeightBuffer(1)[i] = -1.0f;
    const CVector3 before(7, 8, 9);

    // Version 1.4 and 1.3 hold everything.
    for (const Bytes& file : {File14(source), File13(source)}) {
        Loaded l(file);
        ASSERT_TRUE(l.status) << l.status.message;
        ExpectSameGrid(source, l.grid);
        EXPECT_EQ(l.palette, kPalette);
        EXPECT_EQ(l.models, kModels);
    }

    // 1.1 has no origin (the one before the load stays) and no excluded triangles; 1.0 no diagonals
    // either (the checkerboard of a new grid).
    for (float version : {1.1f, 1.0f}) {
        SCOPED_TRACE(version);
        CTerrainGrid expected;
        FillGrid(expected);
        expected.SetOrigin(before);
        for (int tri = 0; tri < expected.triangleCount(); ++tri)
            expected.GetTriangle(tri)->excluded = 0;
        if (version == 1.0f) {
            // The 4 is the number of cells per row. Cell 5 lies in row 1, column 1 and gets (1 +
            // 1) % 2 = 0, while its neighbour, cell 6, gets 1.
            for (int cell = 0; cell < expected.cellCount(); ++cell)
                expected.GetFace(cell).diagonal = (cell % 4 + cell / 4) % 2;
        }
        // The side text supplies the one model expected below, as the old layouts hold none
        // themselves. The bytes and the side text are handed over directly, so no files are
        // needed.
        Loaded l(FileOld(source, version), "\"mapobjects\\tree.md3\" 1 2 3\n", before);
        ASSERT_TRUE(l.status) << l.status.message;
        EXPECT_EQ(*l.status, version);
        ExpectSameGrid(expected, l.grid);
        EXPECT_EQ(l.palette, kPalette);
        EXPECT_EQ(l.models, std::vector<CModelRecord>{kModels[0]});
    }
}

TEST(ProjectFile, OldVersionsTakeTheirModelsFromTheSideFile) {
    testutil::TempDir dir;
    CTerrainGrid source;
    FillGrid(source);
    Bytes file = FileOld(source, 1.1f);
    testutil::WriteFile(dir / "old.mrn", std::string(file.begin(), file.end()));

    CTerrainGrid grid;
    grid.Reset();
    std::vector<CPaletteRecord> palette;
    // Starts with a model in the list, so the check below proves that a missing side file empties
    // the list rather than leaving it alone.
    std::vector<CModelRecord> models{kModels[0]};
    ASSERT_TRUE(moraine::LoadProject(dir / "old.mrn", grid, palette, models));
    EXPECT_TRUE(models.empty()); // no side file: no models

    // Quoted path, three numbers, the rest of the line ignored; a last line without quotes ends the list.
    testutil::WriteFile(dir / "old.models", "\"a\\b.md3\" 1 2.5 -3 extra\r\n  \"c.md3\" 4 5 6\nnothing here");
    ASSERT_TRUE(moraine::LoadProject(dir / "old.mrn", grid, palette, models));
    EXPECT_EQ(models,
              (std::vector<CModelRecord>{{"a\\b.md3", CVector3(1, 2.5f, -3)}, {"c.md3", CVector3(4, 5, 6)}}));
    // The folder name holds a dot as well, so replacing from the first dot on would give a wrong
    // path; just the extension of the file name may change.
    EXPECT_EQ(moraine::SideModelsPath("/x/y.v2/proj.mrn"), std::filesystem::path("/x/y.v2/proj.models"));
}

TEST(ProjectFile, UnknownChunksAreSkippedAndOnlyBitZeroExcludes) {
    CTerrainGrid source;
    FillGrid(source);
    Bytes grid = GridPayload(source);
    // The flags are the last bytes of the payload, one per triangle. FillGrid leaves triangles 22
    // and 23 included, so the 1 expected for triangle 22 can come only from bit 0 of 0x03, and its
    // other bit must not reach the stored value.
    grid[grid.size() - 1] = 0xFE; // last triangle: bit 0 clear
    grid[grid.size() - 2] = 0x03;
    // GRID_Z has a meaning in 1.3 files, where five bytes would be refused. In a 1.4 file it is
    // skipped like any unknown tag.
    Bytes file = Join({Header(1.4f), PaletteChunk(kPalette), Chunk("SOMETHING_NEW", Bytes(37, 0xAB)),
                       Chunk("GRID_Z", Bytes(5, 1)), Chunk("GRID", grid)});
    Loaded l(file);
    ASSERT_TRUE(l.status) << l.status.message;
    EXPECT_EQ(l.grid.GetTriangle(source.triangleCount() - 1)->excluded, 0);
    EXPECT_EQ(l.grid.GetTriangle(source.triangleCount() - 2)->excluded, 1);
    EXPECT_TRUE(l.models.empty());
}

// Each damaged file is refused with a message, and whatever was loaded before stays as it was.
struct CorruptCase {
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters and digits, as GoogleTest demands.
    const char* name;
    // Called when the test runs, not when the table is built, so grids and files are made only for
    // the case at hand.
    std::function<Bytes()> make;
    const char* message; // a part of the expected message
};

class CorruptProject : public ::testing::TestWithParam<CorruptCase> {};

TEST_P(CorruptProject, IsRefusedAndChangesNothing) {
    // The targets are filled with values that the damaged files do not hold in the palette and
    // models. A parser that wrote into them before it had checked the whole file would be caught
    // by the comparisons at the end.
    CTerrainGrid grid;
    FillGrid(grid);
    std::vector<CPaletteRecord> palette{{0xABCDEF, "keep\\me.tga"}};
    std::vector<CModelRecord> models{{"keep.md3", CVector3(1, 1, 1)}};
    // The side text is well formed, so a refusal can be put down to the project bytes and not to
    // the model list.
    auto status = moraine::ParseProject(GetParam().make(), "\"a.md3\" 1 2 3\n", grid, palette, models);
    EXPECT_FALSE(status);
    EXPECT_NE(status.message.find(GetParam().message), std::string::npos) << status.message;
    CTerrainGrid expected;
    // Rebuilds the expected grid from scratch instead of copying it beforehand, so the two grids
    // share nothing.
    FillGrid(expected);
    ExpectSameGrid(expected, grid);
    EXPECT_EQ(palette, (std::vector<CPaletteRecord>{{0xABCDEF, "keep\\me.tga"}}));
    EXPECT_EQ(models, (std::vector<CModelRecord>{{"keep.md3", CVector3(1, 1, 1)}}));
}

namespace {

CTerrainGrid& Source() {
    static CTerrainGrid g;
    // Filled on the first call; a new grid has no cells, which marks it as not yet filled. Callers
    // get the shared object itself, so changing it would alter the files of later cases.
    if (g.cellsX() == 0) FillGrid(g);
    return g;
}

// The valid version 1.4 file with the int at byte offset `at` of the GRID payload replaced.
Bytes GridWithInt(size_t at, int32_t value) {
    Bytes grid = GridPayload(Source());
    // Useful offsets are 0 and 4 for the cell counts and 8 and 12 for the widths. The other data
    // keeps the size of a 4 by 3 grid, so cases that expect a message about cells also show that
    // the range is checked before the length.
    std::memcpy(grid.data() + at, &value, 4);
    return Join({Header(1.4f), Chunk("GRID", grid)});
}

Bytes GridWithFloat(size_t at, float value) {
    int32_t bits;
    // Copies the bits rather than converting the number, so NaN and infinity arrive in the file as
    // they are.
    std::memcpy(&bits, &value, 4);
    return GridWithInt(at, bits);
}

Bytes WithLength(Bytes chunk, int32_t length) {
    // The length field follows the 32 byte tag. Only this number changes; the payload keeps its
    // size, so the two disagree.
    std::memcpy(chunk.data() + 32, &length, 4);
    return chunk;
}

Bytes CountedChunk(const char* tag, int32_t n, size_t payloadBytes) {
    BinaryWriter w;
    w.I32(n);
    // The filler is the letter a, never zero, so a name field read from it has no terminating NUL.
    // Cases that want a different fault use a count or size that is refused before names are
    // looked at.
    w.Append(Bytes(payloadBytes, 'a').data(), payloadBytes);
    return Chunk(tag, w.Bytes());
}

// Writes a complete header and complete sizes, 28 bytes in all, followed by extraBytes zeros for
// everything else. The zeros run out inside the grid data when the count is too small for the
// sizes.
Bytes OldWithSizes(int32_t cellsX, int32_t cellsY, int extraBytes) {
    BinaryWriter w;
    w.Append("MORAINE", 8);
    w.F32(1.1f);
    w.I32(cellsX);
    w.I32(cellsY);
    w.F32(64);
    w.F32(64);
    w.Append(Bytes(static_cast<size_t>(extraBytes), 0).data(), static_cast<size_t>(extraBytes));
    return w.Bytes();
}

const char* const kMagic = "Error: this file does not appear to be a valid Moraine file.";
const char* const kVersion =
    "Invalid version.\r\n\r\nIf you want load from a previous version of Moraine do it through an heightmap.";

const CorruptCase kCorrupt[] = {
    {"Empty", [] { return Bytes(); }, kMagic},
    {"WrongMagic",
     [] {
         auto b = File14(Source());
         // Changes just the case of the last letter, so the signature has to match exactly.
         b[6] = 'e';
         return b;
     },
     kMagic},
    {"MagicWithoutNul",
     [] {
         auto b = File14(Source());
         b[7] = ' ';
         return b;
     },
     kMagic},
    {"HeaderCut",
     [] {
         auto b = File14(Source());
         // Ten bytes hold the whole signature but only half of the version number. That is why the
         // message speaks of damage and not of a foreign file.
         b.resize(10);
         return b;
     },
     "damaged"},
    {"Version12",
     [] {
         // The chunks are valid, so only the version number can cause the refusal.
         return Join({Header(1.2f), Chunk("GRID", GridPayload(Source()))});
     },
     kVersion},
    {"VersionNaN", [] { return Header(std::nanf("")); }, kVersion},
    {"HeaderOnly", [] { return Header(1.4f); }, "no terrain grid"},
    {"NoGridChunk",
     [] {
         return Join({Header(1.4f), PaletteChunk(kPalette), ModelsChunk(kModels)});
     },
     "no terrain grid"},
    {"PartialChunkHeader",
     [] {
         auto b = File14(Source());
         // Twenty zero bytes are too few for the 36 of a chunk header. Leftovers at the end of a
         // file are refused, not ignored.
         b.resize(b.size() + 20, 0);
         return b;
     },
     "chunk header"},
    {"TagWithoutNul",
     [] {
         auto chunk = Chunk("GRID", {});
         std::memset(chunk.data(), 'T', 32);
         return Join({Header(1.4f), chunk});
     },
     "tag has no end"},
    {"NegativeLength",
     [] {
         return Join({Header(1.4f), WithLength(Chunk("GRID", {}), -4)});
     },
     "negative"},
    {"LengthPastEnd",
     [] {
         // The tag is unknown and would be skipped, yet its length is still checked: 9 bytes are
         // claimed where 8 remain.
         return Join({Header(1.4f), WithLength(Chunk("X", Bytes(8)), 9)});
     },
     "longer"},
    {"GridCut",
     [] {
         auto b = File14(Source());
         // Removes the models and one byte more, so the GRID chunk claims one byte past the end of
         // the file.
         b.resize(b.size() - ModelsChunk(kModels).size() - 1);
         return b;
     },
     "longer"},
    {"GridLengthShort",
     [] {
         auto g = GridPayload(Source());
         // Here the length field agrees with the payload, because Chunk counts after the byte is
         // gone. The fault is found by comparing the length with the one the cell counts call for.
         g.pop_back();
         return Join({Header(1.4f), Chunk("GRID", g)});
     },
     "does not match"},
    {"GridLengthLong",
     [] {
         auto g = GridPayload(Source());
         g.push_back(0);
         return Join({Header(1.4f), Chunk("GRID", g)});
     },
     "does not match"},
    {"GridTooShortForSizes",
     [] {
         return Join({Header(1.4f), Chunk("GRID", Bytes(10))});
     },
     "too short"},
    {"CellsZero", [] { return GridWithInt(0, 0); }, "cells"},
    {"CellsNegative", [] { return GridWithInt(4, -3); }, "cells"},
    {"Cells1025", [] { return GridWithInt(0, 1025); }, "cells"},
    {"CellsOverflow", [] { return GridWithInt(0, 0x7FFFFFFF); }, "cells"},
    {"WidthMinusOne", [] { return GridWithFloat(8, -1.0f); }, "widths"},
    {"WidthZero", [] { return GridWithFloat(12, 0.0f); }, "widths"},
    {"WidthNaN", [] { return GridWithFloat(8, std::nanf("")); }, "widths"},
    {"WidthInfinite", [] { return GridWithFloat(12, INFINITY); }, "widths"},
    {"PaletteNegative",
     [] {
         return Join({Header(1.4f), CountedChunk("ALPHAMAPMAN", -1, 0)});
     },
     "entries"},
    {"Palette257",
     [] {
         // The payload fits 257 entries exactly, so what is refused is the count itself, one above
         // the limit of 256.
         return Join({Header(1.4f), CountedChunk("ALPHAMAPMAN", 257, 257 * 259)});
     },
     "entries"},
    {"PaletteCountPastChunk",
     [] {
         // 200 entries is an allowed count but would need 51800 bytes, while the chunk has room
         // for one entry.
         return Join({Header(1.4f), CountedChunk("ALPHAMAPMAN", 200, 259)});
     },
     "does not match"},
    {"PaletteNameWithoutNul",
     [] {
         return Join(
             {Header(1.4f), CountedChunk("ALPHAMAPMAN", 1, 259), Chunk("GRID", GridPayload(Source()))});
     },
     "has no end"},
    {"ModelsHuge",
     [] {
         // The count times 267 does not fit in 32 bits. A size check done in that width could wrap
         // round and let the count through.
         return Join({Header(1.4f), CountedChunk("MODELS", 0x7FFFFFFF, 267)});
     },
     "does not match"},
    {"ModelsNegative",
     [] {
         return Join({Header(1.4f), CountedChunk("MODELS", -2, 0)});
     },
     "does not match"},
    {"ModelNameWithoutNul",
     [] {
         return Join({Header(1.4f), CountedChunk("MODELS", 1, 267)});
     },
     "has no end"},
    {"ModelKeysForOtherModels",
     [] {
         // An entry of keys takes 12 bytes, so this chunk is consistent in itself. It is refused
         // because the keys of one model cannot be matched by position to two models.
         return Join({File14(Source()), CountedChunk("MODEL_KEYS", 1, 12)});
     },
     "does not match the 2 models"},
    {"ModelKeysBeforeTheModels",
     [] {
         // Count and size suit kModels, but no models have been read when the keys arrive, so this
         // pair of chunks does depend on order.
         return Join({Header(1.4f), PaletteChunk(kPalette), Chunk("GRID", GridPayload(Source())),
                      CountedChunk("MODEL_KEYS", int32_t(kModels.size()), 12 * kModels.size()),
                      ModelsChunk(kModels)});
     },
     "does not match the 0 models"},
    {"ModelScaleZero",
     [] {
         BinaryWriter keys;
         keys.I32(static_cast<int32_t>(kModels.size()));
         for (size_t i = 0; i < kModels.size(); ++i) {
             keys.F32(0);
             // Only the first model gets the scale of zero. The second is valid, so one bad entry
             // is enough to refuse the file.
             keys.F32(i == 0 ? 0.0f : 1.0f);
             keys.I32(0);
         }
         return Join({File14(Source()), Chunk("MODEL_KEYS", keys.Bytes())});
     },
     "angle or scale"},
    {"ModelPositionNotANumber",
     [] {
         std::vector<CModelRecord> models = kModels;
         models[1].position.y = std::numeric_limits<float>::quiet_NaN();
         return Join({Header(1.4f), PaletteChunk(kPalette), Chunk("GRID", GridPayload(Source())),
                      ModelsChunk(models)});
     },
     "not a number"},
    {"ModelPositionInfinite",
     [] {
         std::vector<CModelRecord> models = kModels;
         models[0].position.z = -std::numeric_limits<float>::infinity();
         return Join({Header(1.4f), PaletteChunk(kPalette), Chunk("GRID", GridPayload(Source())),
                      ModelsChunk(models)});
     },
     "not a number"},
    {"V13DataBeforeSizes",
     [] {
         return Join({Header(1.3f), Chunk("GRID_Z", Bytes(80)), Chunk("GRID_CELLS", Bytes(8))});
     },
     "before the grid sizes"},
    {"V13WidthsBeforeCells",
     [] {
         return Join({Header(1.3f), Chunk("GRID_WIDTHS", Bytes(8))});
     },
     "before GRID_CELLS"},
    {"V13WrongZLength",
     [] {
         // A complete file comes first, so the sizes are known and a second GRID_Z of 4 bytes is
         // measured against the 80 that 20 vertices need.
         return Join({File13(Source()), Chunk("GRID_Z", Bytes(4))});
     },
     "instead of"},
    {"V13CellsHuge",
     [] {
         BinaryWriter cells, widths;
         // 100000 * 100000 cells overflow 32 bits, so the counts have to be checked one by one
         // before they are multiplied.
         cells.I32(100000);
         cells.I32(100000);
         widths.F32(64);
         widths.F32(64);
         return Join(
             {Header(1.3f), Chunk("GRID_CELLS", cells.Bytes()), Chunk("GRID_WIDTHS", widths.Bytes())});
     },
     "cells"},
    {"V13NoWidths",
     [] {
         // The cell counts are zero here, yet the message is about a missing grid: without widths
         // the sizes are not complete and no grid is set up.
         return Join({Header(1.3f), Chunk("GRID_CELLS", Bytes(8))});
     },
     "no terrain grid"},
    {"OldGridPastEnd", [] { return OldWithSizes(1024, 1024, 4000); }, "ends inside the grid"},
    {"OldSizesCut", [] { return OldWithSizes(2, 2, 0); }, "ends inside the grid"},
    {"OldCellsNegative", [] { return OldWithSizes(-1, 5, 100); }, "cells"},
    {"OldPaletteHuge",
     [] {
         auto b = FileOld(Source(), 1.1f);
         // Steps back over the second name (1), its colour (4), the first name (19), its colour
         // (4) and the count itself (4), 32 bytes in all, to reach the palette count.
         size_t count = b.size() - 4 - 19 - 4 - 1 - 4;
         int32_t n = 1000000;
         std::memcpy(b.data() + count, &n, 4);
         return b;
     },
     "palette counts"},
    {"OldPaletteCut",
     [] {
         auto b = FileOld(Source(), 1.1f);
         b.resize(b.size() - 1 - 4 - 19 - 2); // inside the first colour
         return b;
     },
     "palette"},
    {"EntitiesCountHuge",
     [] {
         return Join({File14(Source()), Chunk("ENTITIES", [] {
                          BinaryWriter w;
                          for (int i = 0; i < 3; ++i)
                              w.F32(0);
                          // Follows the player start directly. No entity data comes after it, so
                          // the count has to be checked against the bytes left before it is used
                          // to reserve memory or to loop.
                          w.I32(0x7FFFFFFF);
                          return w.Bytes();
                      }())});
     },
     "counts 2147483647 entities"},
    {"PlayerStartNaN",
     [] {
         return Join({File14(Source()), EntitiesChunk(CVector3(std::nanf(""), 0, 0), {})});
     },
     "player start"},
    {"EntityPositionInfinite",
     [] {
         auto e = Entity("light", 1);
         e.position.y = INFINITY;
         return Join({File14(Source()), EntitiesChunk(CVector3(0, 0, 0), {e})});
     },
     "not a number"},
    {"EntityKeyBreaksTheMap",
     [] {
         // Unescaped in a map, this value would close the string and the entity and open a new
         // one. Loading refuses it just as saving does.
         return Join({File14(Source()),
                      EntitiesChunk(CVector3(0, 0, 0), {Entity("light", 1, {{"target", "x\"\n}\n{"}})})});
     },
     "holds a quote"},
    {"EntityTextPastTheChunk",
     [] {
         auto chunk = EntitiesChunk(CVector3(0, 0, 0), {Entity("light", 1)});
         const int32_t huge = 1000;
         // 36 bytes of chunk header, 12 of player start and 4 of entity count lie in front of the
         // length, which was 5 for light.
         std::memcpy(chunk.data() + 36 + 16, &huge, 4); // the class name's length
         return Join({File14(Source()), chunk});
     },
     "bad length"},
    {"EntitiesTrailingBytes",
     [] {
         auto chunk = EntitiesChunk(CVector3(0, 0, 0), {});
         chunk.push_back(0);
         // The length is raised from 16 to 17 to cover the added byte, so the chunk itself is well
         // formed and only its contents end too early.
         const int32_t length = static_cast<int32_t>(chunk.size() - 36);
         std::memcpy(chunk.data() + 32, &length, 4);
         return Join({File14(Source()), chunk});
     },
     "longer than its entities"},
};

} // namespace

// The lambda takes the case's own name, so a failure reads as WidthNaN and not as a number in the
// table.
INSTANTIATE_TEST_SUITE_P(Table, CorruptProject, ::testing::ValuesIn(kCorrupt),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(ProjectFile, EveryCutOfAFileIsRefusedOrLoadsWholeChunks) {
    const Bytes file = File14(Source());
    // With the sizes above this is 12 + 558 + 36 + 548 = 1154. A cut after the palette, at 570,
    // also ends on a chunk border but is refused because the grid is still missing.
    const size_t afterGrid = 12 + PaletteChunk(kPalette).size() + 36 + GridPayload(Source()).size();
    // Covers lengths from zero to one byte short of the file; the complete file is tested
    // elsewhere.
    for (size_t n = 0; n < file.size(); ++n) {
        Loaded l(Bytes(file.begin(), file.begin() + static_cast<long>(n)));
        // Cut exactly after the GRID chunk the file is whole as far as it goes: it loads without models.
        EXPECT_EQ(static_cast<bool>(l.status), n == afterGrid) << "cut at " << n << ": " << l.status.message;
    }
}

TEST(ProjectFile, SaveFailuresAreReportedAndLeaveNoFile) {
    testutil::TempDir dir;
    CTerrainGrid grid;
    grid.Reset();
    auto status = moraine::SaveProject(dir / "missing" / "a.mrn", grid, {}, {});
    EXPECT_FALSE(status);
    EXPECT_NE(status.error.find("not saved"), std::string::npos) << status.error;
    std::filesystem::create_directory(dir / "folder.mrn");
    // A folder already has the name of the target, so the final step of the save cannot succeed.
    // The folder must stay, and nothing half written may be left beside it.
    EXPECT_FALSE(moraine::SaveProject(dir / "folder.mrn", grid, {}, {}));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder.mrn"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1); // no temporary left
    // The writer keeps to the same limit of 256 entries as the reader, so it cannot produce a
    // project that would be refused on loading.
    EXPECT_FALSE(moraine::SaveProject(dir / "big.mrn", grid, std::vector<CPaletteRecord>(257, {1, ""}), {}));
}

TEST(ProjectNames, TextureNamesKeepFolderAndFile) {
    struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"C:\\quake3\\baseq3\\textures\\terrain\\Grass.JPG", "terrain\\Grass.JPG"},
        {"/q3/baseq3/textures/my.set/rock.tga", "my.set\\rock.tga"},
        {"folder/file", "folder\\file"},
        {"file.jpg", "file.jpg"},
    };
    // The name is made of the last two parts of the path joined by a backslash, whatever the
    // folders above are called, and the case of letters is kept. A path of one part stays as it
    // is.
    for (const auto& c : cases)
        EXPECT_EQ(moraine::TextureNameFromPath(c.path), c.name) << c.path;

    // The last argument asks for lower case, which affects the name and not the base folder. The
    // doubled backslash counts as one separator.
    EXPECT_EQ(moraine::TexturePathFromName("/mod", "Terrain\\\\Grass.JPG", true),
              std::filesystem::path("/mod/textures/terrain/grass.jpg"));
    EXPECT_EQ(moraine::TexturePathFromName("/mod", "Terrain/Grass.JPG", false),
              std::filesystem::path("/mod/textures/Terrain/Grass.JPG"));
    // Model names are taken relative to the models folder and can so have more than one folder,
    // unlike texture names. A slash at the end of the base folder makes no difference, as the
    // second call shows.
    EXPECT_EQ(moraine::ModelNameFromPath("/q3/baseq3", "/q3/baseq3/models/mapobjects/tree.md3"),
              "mapobjects\\tree.md3");
    EXPECT_EQ(moraine::ModelNameFromPath("/q3/baseq3/", "/q3/baseq3/models/x.md3"), "x.md3");
}

TEST(ProjectNames, LookupsResolveNamesAndDropUnknownModels) {
    std::vector<CPaletteRecord> palette{{1, "Terrain\\Grass.jpg"}, {2, ""}};
    moraine::ProjectLookups none;
    auto entries = moraine::ResolvePalette(palette, "/mod", 1.4f, none);
    // Without lookups the palette keeps both entries with a null texture, because dropping one
    // would shift the positions that alpha indices refer to. Models have no such positions and are
    // dropped when they are not found.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].colour, 1u);
    EXPECT_EQ(entries[0].texture, nullptr);
    EXPECT_TRUE(moraine::ResolveModels(kModels, none).empty());

    std::vector<std::filesystem::path> asked;
    auto* const fakeTexture = reinterpret_cast<CTexture*>(&asked);
    auto* const fakeModel = reinterpret_cast<const CMd3Model*>(&asked);
    moraine::ProjectLookups lookups;
    lookups.findTexture = [&](const std::filesystem::path& p) {
        asked.push_back(p);
        return fakeTexture;
    };
    lookups.findModel = [&](const std::string& name) { return name == "x\\rock.md3" ? fakeModel : nullptr; };
    entries = moraine::ResolvePalette(palette, "/mod", 1.0f, lookups);
    // Exactly one path was asked for, so the entry with the empty name is not looked up at all.
    EXPECT_EQ(asked,
              std::vector<std::filesystem::path>{"/mod/textures/Terrain/Grass.jpg"}); // no lower-casing
    EXPECT_EQ(entries[0].texture, fakeTexture);
    EXPECT_EQ(entries[1].texture, nullptr);
    auto models = moraine::ResolveModels(kModels, lookups);
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0].model, fakeModel);
    EXPECT_EQ(models[0].position.z, 64.0f);
}

TEST(ProjectFile, LoadReportsMissingFilesAndFolders) {
    testutil::TempDir dir;
    CTerrainGrid grid;
    grid.Reset();
    std::vector<CPaletteRecord> palette;
    std::vector<CModelRecord> models;
    for (const auto& path : {dir / "missing.mrn", dir.path()}) {
        auto status = moraine::LoadProject(path, grid, palette, models);
        EXPECT_FALSE(status);
        EXPECT_NE(status.message.find("Cannot open"), std::string::npos) << status.message;
    }
    // Twelve is the default cell count, so neither failed load has touched the grid.
    EXPECT_EQ(grid.cellsX(), 12);
}

TEST(ProjectFile, LoadingOverAGridOfTheSameSizeLeavesNothingBehind) {
    CTerrainGrid plain;
    plain.Create(4, 3, 512.0f, 384.0f);
    CTerrainGrid grid;
    FillGrid(grid);
    grid.SetShowExcluded(true);
    // Buffer 1 is not part of a 1.4 file. With equal cell counts a loader could reuse the old
    // memory, and this value would then survive the load.
    grid.HeightBuffer(1)[5] = 9.0f;
    std::vector<CPaletteRecord> palette{{1, "old"}};
    std::vector<CModelRecord> models{{"old.md3", CVector3(0, 0, 0)}};
    ASSERT_TRUE(moraine::ParseProject(Join({Header(1.4f), Chunk("GRID", GridPayload(plain))}), std::nullopt,
                                      grid, palette, models));
    ExpectSameGrid(plain, grid);
    EXPECT_EQ(grid.HeightBuffer(1)[5], 0.0f);
    EXPECT_FALSE(grid.showExcluded());
    // The file has no palette or model chunk. That means empty lists, not that the old ones are
    // kept.
    EXPECT_TRUE(palette.empty());
    EXPECT_TRUE(models.empty());
}

// A damaged file says where, in a note beside the unchanged message: the byte of the chunk's header and
// the chunk, or in old versions and the header the byte of the field read. Loading a file adds its path.
TEST(ProjectFile, DamageIsLocatedByByteAndChunk) {
    CTerrainGrid g;
    g.Create(2, 2, 256.0f, 256.0f);
    Bytes cutGrid = GridPayload(g);
    cutGrid.pop_back();
    const Bytes palette = PaletteChunk(kPalette); // an odd length: the grid after it lies unaligned
    const Bytes header = Header(1.4f);
    BinaryWriter badSizes;
    badSizes.I32(0);
    // Gives 12 + 558 = 570, where the header of the next chunk would begin. It is no multiple of
    // four, so multi-byte fields after it cannot be read through aligned pointers.
    const std::string afterPalette = "At byte " + std::to_string(12 + palette.size()) + " of the file";
    const struct {
        Bytes bytes;
        std::string message, note;
    } cases[] = {
        {Join({header, palette, Chunk("GRID", cutGrid)}), "length does not match",
         afterPalette + ", in the GRID chunk."},
        {Join({header, palette}), "holds no terrain grid", afterPalette + "."},
        {Bytes(header.begin(), header.begin() + 10), "ends inside its header", "At byte 8 of the file."},
        {Join({Header(1.1f), badSizes.Bytes()}), "ends inside the grid sizes", "At byte 12 of the file."},
    };
    testutil::TempDir dir;
    for (const auto& c : cases) {
        Loaded l(c.bytes);
        ASSERT_FALSE(l.status);
        EXPECT_NE(l.status.message.find(c.message), std::string::npos) << l.status.message;
        EXPECT_EQ(l.status.notes, std::vector<std::string>{c.note}) << l.status.message;
        // The parser sees bytes and not a path, so it has no file to name. LoadProject adds that
        // below while message and notes stay the same.
        EXPECT_TRUE(l.status.file.empty());
        testutil::WriteFile(dir / "bad.mrn", std::string(c.bytes.begin(), c.bytes.end()));
        auto loaded = moraine::LoadProject(dir / "bad.mrn", l.grid, l.palette, l.models);
        EXPECT_EQ(loaded.message, l.status.message);
        EXPECT_EQ(loaded.notes, l.status.notes);
        EXPECT_EQ(loaded.file, (dir / "bad.mrn").string());
    }
}
