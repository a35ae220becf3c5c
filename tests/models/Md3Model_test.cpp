/*
 * Feeds MD3 files built in memory to CMd3Model and checks what it loads and what it refuses. The
 * md3test writer makes a valid file, a test may then change bytes through the exposed offsets, and
 * LoadBytes passes the buffer to the loader. Sound files are compared part by part, while damaged,
 * shortened and scrambled ones check that counts, offsets and indices are tested before use. The
 * last tests cover loading from disk and the table of packed normals.
 */
#include "models/Md3Model.h"

#include "models/Md3TestWriter.h"
#include "testutil/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace moraine;

namespace {

// The size goes along with the pointer because an emptied vector may hand over a null pointer with
// length 0.
bool LoadBytes(CMd3Model& m, const std::vector<uint8_t>& bytes) {
    return m.LoadFromBytes(bytes.data(), bytes.size());
}

// Two surfaces of two frames and one tag per frame; frame 1 is frame 0 moved up by one unit.
std::vector<uint8_t> TwoSurfaceModel() {
    md3test::Model m;
    m.frames = 2;
    m.tags = 1;
    m.surfaces.push_back(md3test::BoxSurface({-8, -4, 0}, {8, 4, 32}, 2));
    md3test::Surface tri;
    tri.name = "blade";
    tri.frames = 2;
    // The coordinates are whole multiples of 1/64, the step of the stored format, so they come
    // back exactly: -12.25 is stored as -784.
    tri.vertices = {{0, 0, 0}, {20.5f, 0, 0}, {0, -12.25f, 40}};
    tri.triangles = {{0, 1, 2}};
    tri.shaders = {"models/a", "models/b"};
    m.surfaces.push_back(tri);
    return md3test::Build(m);
}

TEST(Md3Model, LoadsEveryPartAndMeasuresFrameZero) {
    CMd3Model m;
    ASSERT_TRUE(LoadBytes(m, TwoSurfaceModel())) << m.LoadError();
    EXPECT_TRUE(m.IsValid());
    EXPECT_EQ(m.header.version, 15);
    EXPECT_EQ(m.header.name, "test model");
    EXPECT_EQ(m.frames.size(), 2u);
    EXPECT_EQ(m.frames[1].name, "frame1");
    // Tags are stored for each frame: two frames of one tag make two entries, and the second
    // belongs to frame 1.
    ASSERT_EQ(m.tags.size(), 2u);
    EXPECT_EQ(m.tags[1].name, "tag_1");
    ASSERT_EQ(m.surfaces.size(), 2u);

    const CMd3Surface& blade = m.surfaces[1];
    EXPECT_EQ(blade.name, "blade");
    ASSERT_EQ(blade.shaders.size(), 2u);
    EXPECT_EQ(blade.shaders[1].name, "models/b");
    ASSERT_EQ(blade.triangles.size(), 1u);
    EXPECT_EQ(blade.triangles[0].index[2], 2);
    ASSERT_EQ(blade.texCoords.size(), 3u);
    EXPECT_FLOAT_EQ(blade.texCoords[0].t, 0.25f);
    // The vertices of all frames lie in one array, three for each of the two frames.
    ASSERT_EQ(blade.vertices.size(), 6u);
    // Raw heights are in 1/64 units: 40 in frame 0 plus the one unit that frame 1 is raised, times
    // 64.
    EXPECT_EQ(blade.FrameVertices(1)[2].z, 41 * 64);
    // Frames count from 0, so 2 is one past the last and has to give null instead of a pointer
    // beyond the array.
    EXPECT_EQ(blade.FrameVertices(2), nullptr);
    const CVector3 p = blade.FrameVertices(0)[2].Position();
    EXPECT_FLOAT_EQ(p.y, -12.25f);

    // Bounds come from frame 0 of both surfaces; frame 1 reaches one unit higher and must not count.
    EXPECT_EQ(m.boundsMin, CVector3(-8, -12.25f, 0));
    // Each surface supplies part of the box: the blade reaches 20.5 in x and 40 in z, the box
    // reaches 4 in y. The centre is halfway, in x (-8 + 20.5) / 2 = 6.25.
    EXPECT_EQ(m.boundsMax, CVector3(20.5f, 4, 40));
    EXPECT_EQ(m.boundsSize, CVector3(28.5f, 16.25f, 40));
    EXPECT_EQ(m.boundsCentre, CVector3(6.25f, -4.125f, 20));
}

TEST(Md3Model, FollowsTheHeaderOffsets) {
    // Sixteen spare bytes between the header and the frames: a valid file the game loads.
    std::vector<uint8_t> bytes = md3test::BoxModel({0, 0, 0}, {1, 2, 3});
    bytes.insert(bytes.begin() + 108, 16, 0xEE);
    // Only the header's offsets count from the start of the file and have to move, the frames from
    // 108 to 124. Offsets inside a surface count from that surface and stay right.
    for (size_t at :
         {md3test::kFrameOffset, md3test::kTagOffset, md3test::kSurfaceOffset, md3test::kEndOffset})
        md3test::PutI32(bytes, at, md3test::GetI32(bytes, at) + 16);
    CMd3Model m;
    ASSERT_TRUE(LoadBytes(m, bytes)) << m.LoadError();
    EXPECT_EQ(m.boundsMax, CVector3(1, 2, 3));
}

TEST(Md3Model, ModelWithoutVerticesHasEmptyBounds) {
    CMd3Model m;
    // The default model has one frame and no surfaces. It is still a valid file, and its bounds
    // have to be zero although there is no vertex to measure.
    ASSERT_TRUE(LoadBytes(m, md3test::Build(md3test::Model{})));
    EXPECT_EQ(m.boundsMin, CVector3(0, 0, 0));
    EXPECT_EQ(m.boundsSize, CVector3(0, 0, 0));
}

struct BadCase {
    const char* what;
    // Changes a valid box model in place, before it is loaded.
    std::function<void(std::vector<uint8_t>&)> spoil;
    const char* message; // expected part of the refusal
};

// Start of the first surface, read from the header field at 100. For the box model it is 108 + 56
// = 164, after one frame and no tags. The kSurf offsets are added to it.
size_t Surface0(const std::vector<uint8_t>& b) {
    return static_cast<size_t>(md3test::GetI32(b, 100));
}

// Each entry damages one thing in a valid file, and the message shows which check refused it. The
// huge counts also catch sizes worked out in 32 bits: 0x40000000 frames of 8 vertices at 8 bytes
// make 2 to the power 36, whose low 32 bits are 0 and would look like an empty block.
const BadCase kBadCases[] = {
    {"empty file", [](auto& b) { b.clear(); }, "too short"},
    {"half a header", [](auto& b) { b.resize(60); }, "too short"},
    {"wrong ident", [](auto& b) { b[3] = '2'; }, "not an MD3 file"},
    {"BSP ident", [](auto& b) { std::memcpy(b.data(), "IBSP", 4); }, "not an MD3 file"},
    {"version 14", [](auto& b) { md3test::PutI32(b, 4, 14); }, "version 14"},
    {"negative frames", [](auto& b) { md3test::PutI32(b, md3test::kFrameCount, -1); },
     "frame count is negative"},
    {"huge frames", [](auto& b) { md3test::PutI32(b, md3test::kFrameCount, 0x7FFFFFFF); }, "truncated"},
    {"huge tags", [](auto& b) { md3test::PutI32(b, md3test::kTagCount, 0x7FFFFFFF); }, "truncated"},
    {"huge surfaces", [](auto& b) { md3test::PutI32(b, md3test::kSurfaceCount, 0x7FFFFFFF); }, "truncated"},
    {"negative surfaces", [](auto& b) { md3test::PutI32(b, md3test::kSurfaceCount, -5); }, "negative"},
    {"frames past the end", [](auto& b) { md3test::PutI32(b, md3test::kFrameOffset, 1 << 30); }, "outside"},
    {"negative tag offset", [](auto& b) { md3test::PutI32(b, md3test::kTagOffset, -8); }, "negative"},
    {"surfaces past the end", [](auto& b) { md3test::PutI32(b, md3test::kSurfaceOffset, 1 << 30); },
     "outside"},
    {"end past the end", [](auto& b) { md3test::PutI32(b, md3test::kEndOffset, 1 << 30); }, "outside"},
    {"surface frames huge",
     [](auto& b) { md3test::PutI32(b, Surface0(b) + md3test::kSurfFrameCount, 0x40000000); }, "truncated"},
    {"surface vertices huge",
     [](auto& b) { md3test::PutI32(b, Surface0(b) + md3test::kSurfVertexCount, 0x7FFFFFFF); }, "truncated"},
    {"surface triangles huge",
     [](auto& b) { md3test::PutI32(b, Surface0(b) + md3test::kSurfTriangleCount, 0x7FFFFFFF); }, "truncated"},
    {"surface shaders negative",
     [](auto& b) { md3test::PutI32(b, Surface0(b) + md3test::kSurfShaderCount, -1); }, "negative"},
    {"triangles past the end",
     [](auto& b) { md3test::PutI32(b, Surface0(b) + md3test::kSurfTriangles, 0x7FFFFFF0); }, "outside"},
    {"vertices before the surface",
     [](auto& b) { md3test::PutI32(b, Surface0(b) + md3test::kSurfVertices, -200); }, "negative"},
    {"surface end zero", [](auto& b) { md3test::PutI32(b, Surface0(b) + md3test::kSurfEnd, 0); },
     "end offset"},
    {"surface end past the end",
     [](auto& b) { md3test::PutI32(b, Surface0(b) + md3test::kSurfEnd, 0x7FFFFFFF); }, "end offset"},
    {"vertices on the triangles",
     [](auto& b) {
         // The vertex block moves from 384 to 176, where the triangles start. It still lies inside
         // the surface, so only a comparison of the blocks with each other can notice.
         md3test::PutI32(b, Surface0(b) + md3test::kSurfVertices,
                         md3test::GetI32(b, Surface0(b) + md3test::kSurfTriangles));
     },
     "overlaps the"},
    {"vertices beyond the surface's end",
     [](auto& b) {
         // The surface now ends at 384, where its vertices begin, though the bytes are still in
         // the file.
         md3test::PutI32(b, Surface0(b) + md3test::kSurfEnd,
                         md3test::GetI32(b, Surface0(b) + md3test::kSurfVertices));
     },
     "vertex block does not lie within its surface"},
    {"triangle index too big",
     [](auto& b) {
         size_t tris =
             Surface0(b) + static_cast<size_t>(md3test::GetI32(b, Surface0(b) + md3test::kSurfTriangles));
         // Four bytes in is the second index of the first triangle. The box has vertices 0 to 7,
         // so 8 is the smallest index out of range.
         md3test::PutI32(b, tris + 4, 8);
     },
     "refers to vertex 8 of 8"},
    {"triangle index negative",
     [](auto& b) {
         size_t tris =
             Surface0(b) + static_cast<size_t>(md3test::GetI32(b, Surface0(b) + md3test::kSurfTriangles));
         md3test::PutI32(b, tris, -1);
     },
     "refers to vertex -1"},
};

TEST(Md3Model, RefusesFilesThatLie) {
    for (const BadCase& c : kBadCases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh file, so no damage carries over to the next.
        std::vector<uint8_t> bytes = md3test::BoxModel({0, 0, 0}, {1, 1, 1});
        c.spoil(bytes);
        CMd3Model m;
        EXPECT_FALSE(LoadBytes(m, bytes));
        EXPECT_FALSE(m.IsValid());
        EXPECT_NE(m.LoadError().find(c.message), std::string::npos) << m.LoadError();
        // A refused file must leave nothing half loaded behind.
        EXPECT_TRUE(m.surfaces.empty());
        EXPECT_EQ(m.boundsSize, CVector3(0, 0, 0));
    }
}

TEST(Md3Model, RefusesEveryTruncation) {
    // With the true end offset the cut is seen at once; with the end offset zeroed, each block's own
    // check has to notice it.
    for (bool honestEnd : {true, false}) {
        std::vector<uint8_t> full = TwoSurfaceModel();
        if (!honestEnd) md3test::PutI32(full, md3test::kEndOffset, 0);
        for (size_t n = 0; n < full.size(); ++n) {
            CMd3Model m;
            // The loader is told only the first n bytes, from none at all to one short of the full
            // file.
            ASSERT_FALSE(m.LoadFromBytes(full.data(), n)) << "length " << n;
            ASSERT_FALSE(m.LoadError().empty());
        }
        CMd3Model m;
        // The whole file has to load in both rounds. This shows that a zero end offset is
        // accepted, so the refusals above come from the cut alone.
        EXPECT_TRUE(LoadBytes(m, full));
    }
}

TEST(Md3Model, SurvivesScrambledBytes) {
    // Flipped bytes anywhere: the loader may accept or refuse, but never reads outside the buffer.
    const std::vector<uint8_t> good = TwoSurfaceModel();
    // A fixed seed makes every run scramble the same bytes. The state wraps at 32 bits and the
    // upper 16 are used, which reach every position in a file of 1284 bytes.
    uint32_t state = 12345;
    auto next = [&state] { return (state = state * 214013u + 2531011u) >> 16; };
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> bytes = good;
        for (int k = 0; k < 4; ++k)
            bytes[next() % bytes.size()] = static_cast<uint8_t>(next());
        CMd3Model m;
        // A refusal is a fine result here; an accepted model must hold only indices that its own
        // surface can serve.
        if (m.LoadFromBytes(bytes.data(), bytes.size())) {
            for (const auto& s : m.surfaces)
                for (const auto& t : s.triangles)
                    for (int32_t i : t.index)
                        ASSERT_TRUE(i >= 0 && i < s.vertexCount);
        }
    }
}

TEST(Md3Model, LoadFromFileLowerCasesThePath) {
    testutil::TempDir dir;
    const auto file = dir / "Crate.MD3";
    const auto bytes = md3test::BoxModel({0, 0, 0}, {16, 16, 16});
    // The string is built from a range, so the zero bytes inside the file are kept.
    testutil::WriteFile(file, std::string(bytes.begin(), bytes.end()));
    CMd3Model m;
    ASSERT_TRUE(m.Load(file)) << m.LoadError();
    // Only the stored path is lower-cased: on a case-sensitive file system the file opens only
    // under the name it was given.
    EXPECT_EQ(m.path, moraine::LowerAscii(file.string()));
    EXPECT_EQ(m.MapPath(), "models/crate.md3"); // no models folder in the path: the file name alone

    CMd3Model missing;
    EXPECT_FALSE(missing.Load(dir / "nothing.md3"));
    EXPECT_NE(missing.LoadError().find("nothing.md3"), std::string::npos);
    EXPECT_FALSE(missing.IsValid());
}

TEST(Md3NormalTable, DecodesLatitudeAndLongitude) {
    CMd3NormalTable table;
    EXPECT_EQ(table.Get(0), CVector3(0, 0, 1));
    // Low byte selects A (from the pole), high byte B (around it): A = 64 steps is just past a right angle.
    const CVector3 side = table.Get(0x0040);
    EXPECT_NEAR(side.x, 1.0f, 1e-3f);
    // One step is 2 * 0.012319971 radians, so 64 steps come to about 1.577, slightly more than a
    // right angle, and z is about -0.006.
    EXPECT_NEAR(side.z, std::cos(128 * 0.012319971f), 1e-6f);
    EXPECT_EQ(table.Get(0x4000), CMd3NormalTable::Compute(0, 64));
    EXPECT_EQ(table.Get(0x4020), CMd3NormalTable::Compute(0x20, 0x40));
    const CVector3 y = CMd3NormalTable::Compute(64, 64);
    EXPECT_NEAR(y.y, 1.0f, 2e-3f);
    // The odd step takes the low byte through all its values while the high byte climbs, so both
    // angles vary across the samples.
    for (uint32_t packed = 0; packed < 65536; packed += 97)
        EXPECT_NEAR(table.Get(static_cast<uint16_t>(packed)).Length(), 1.0f, 1e-5f);
}

} // namespace
