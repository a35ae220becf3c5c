// Builds small MD3 files in memory for the tests and the benchmark, in the layout the game's tools write:
// header, frames, tags, then the surfaces, each with its shaders, triangles, texture coordinates and
// vertices. Byte offsets are exposed so that a test can make a file lie about itself.
#pragma once

#include "common/BinaryReader.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace moraine {

namespace md3test {

struct Surface {
    std::string name = "surface";
    // How many times BuildSurface writes the vertices. It is separate from the frame count in
    // Model, so a caller sets both.
    int frames = 1;
    std::vector<std::array<float, 3>> vertices; // map units of frame 0; later frames are moved up by 1
    std::vector<std::array<int32_t, 3>> triangles;
    std::vector<std::string> shaders = {"textures/test/skin"};
};

struct Model {
    int frames = 1;
    // Tags in each frame; Build writes frames * tags records.
    int tags = 0;
    std::vector<Surface> surfaces;
};

// Header field offsets.
inline constexpr size_t kFrameCount = 76, kTagCount = 80, kSurfaceCount = 84;
// These count from the start of the file. The field at 88, between the counts and the offsets, has
// no constant and is written as 0.
inline constexpr size_t kFrameOffset = 92, kTagOffset = 96, kSurfaceOffset = 100, kEndOffset = 104;
// Surface header field offsets, from the surface start.
inline constexpr size_t kSurfFrameCount = 72, kSurfShaderCount = 76, kSurfVertexCount = 80,
                        kSurfTriangleCount = 84, kSurfTriangles = 88, kSurfShaders = 92, kSurfTexCoords = 96,
                        kSurfVertices = 100, kSurfEnd = 104;

// Writes the low byte first whatever the host's byte order: 15 becomes 0F 00 00 00. An offset past
// the end throws from at() instead of writing outside the vector.
inline void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        bytes.at(at + static_cast<size_t>(i)) = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutI32(std::vector<uint8_t>& bytes, size_t at, int32_t v) {
    Put32(bytes, at, static_cast<uint32_t>(v));
}
// Each byte is widened to unsigned before the shift, so a high top byte does not shift into the
// sign of an int.
inline int32_t GetI32(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(bytes.at(at + static_cast<size_t>(i))) << (8 * i);
    return static_cast<int32_t>(v);
}

// Positions are stored in 1/64 units and cut toward zero: -12.25 gives -784. The result has to fit
// 16 bits, so coordinates must stay from -512 to just under 512.
inline int16_t Fixed(float mapUnits) {
    return static_cast<int16_t>(mapUnits * 64.0f);
}

inline std::vector<uint8_t> BuildSurface(const Surface& s) {
    moraine::BinaryWriter w;
    const int32_t nv = static_cast<int32_t>(s.vertices.size());
    const int32_t nt = static_cast<int32_t>(s.triangles.size());
    const int32_t ns = static_cast<int32_t>(s.shaders.size());
    // The header comes first and names every block, so all offsets are worked out before anything
    // is written. They count from the surface's own start. A box of two frames gives 108, 176,
    // 320, 384 and an end at 512.
    const int32_t ofsShaders = 108;
    const int32_t ofsTris = ofsShaders + 68 * ns;
    const int32_t ofsSt = ofsTris + 12 * nt;
    const int32_t ofsXyz = ofsSt + 8 * nv;
    const int32_t ofsEnd = ofsXyz + 8 * nv * s.frames;
    w.Append("IDP3", 4);
    w.FixedString(s.name, 64);
    // The order has to match the kSurf offsets: the triangle offset comes before the shader
    // offset, although the shader block is written first.
    for (int32_t v : {0, s.frames, ns, nv, nt, ofsTris, ofsShaders, ofsSt, ofsXyz, ofsEnd})
        w.I32(v);
    for (size_t i = 0; i < s.shaders.size(); ++i) {
        w.FixedString(s.shaders[i], 64);
        w.I32(static_cast<int32_t>(i));
    }
    for (const auto& t : s.triangles)
        for (int32_t index : t)
            w.I32(index);
    // One set of texture coordinates serves all frames.
    for (int32_t i = 0; i < nv; ++i) {
        w.F32(0.5f);
        w.F32(0.25f);
    }
    for (int f = 0; f < s.frames; ++f) {
        for (const auto& v : s.vertices) {
            w.U16(static_cast<uint16_t>(Fixed(v[0])));
            w.U16(static_cast<uint16_t>(Fixed(v[1])));
            // The rise is added before the conversion, so each frame lies 64 stored steps above
            // the last.
            w.U16(static_cast<uint16_t>(Fixed(v[2] + float(f))));
            w.U16(0x0102);
        }
    }
    return std::move(w.Bytes());
}

inline std::vector<uint8_t> Build(const Model& m) {
    moraine::BinaryWriter w;
    const int32_t ofsFrames = 108;
    const int32_t ofsTags = ofsFrames + 56 * m.frames;
    const int32_t ofsSurfaces = ofsTags + 112 * m.frames * m.tags;
    // The surfaces are built first because the header needs their total size for the end offset.
    std::vector<uint8_t> surfaces;
    for (const auto& s : m.surfaces) {
        auto bytes = BuildSurface(s);
        surfaces.insert(surfaces.end(), bytes.begin(), bytes.end());
    }
    const int32_t ofsEnd = ofsSurfaces + static_cast<int32_t>(surfaces.size());
    w.Append("IDP3", 4);
    w.I32(15);
    w.FixedString("test model", 64);
    for (int32_t v : {0, m.frames, m.tags, static_cast<int32_t>(m.surfaces.size()), 0, ofsFrames, ofsTags,
                      ofsSurfaces, ofsEnd})
        w.I32(v);
    for (int f = 0; f < m.frames; ++f) {
        // The ten floats of a frame record stay zero, so bounds that come out right must have been
        // measured from the vertices.
        for (int i = 0; i < 10; ++i)
            w.F32(0);
        w.FixedString("frame" + std::to_string(f), 16);
    }
    for (int i = 0; i < m.frames * m.tags; ++i) {
        // The number runs on across frames: with one tag, frame 1 holds tag_1.
        w.FixedString("tag_" + std::to_string(i), 64);
        for (int k = 0; k < 12; ++k)
            w.F32(0);
    }
    w.Append(surfaces.data(), surfaces.size());
    return std::move(w.Bytes());
}

// A closed box from lo to hi (map units) as one surface of 8 vertices and 12 triangles.
inline Surface BoxSurface(std::array<float, 3> lo, std::array<float, 3> hi, int frames = 1) {
    Surface s;
    s.frames = frames;
    // The bits of i pick the corner: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5 is high x,
    // low y, high z.
    for (int i = 0; i < 8; ++i)
        s.vertices.push_back({i & 1 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 4 ? hi[2] : lo[2]});
    s.triangles = {{0, 1, 3}, {0, 3, 2}, {4, 6, 7}, {4, 7, 5}, {0, 4, 5}, {0, 5, 1},
                   {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}};
    return s;
}

inline std::vector<uint8_t> BoxModel(std::array<float, 3> lo, std::array<float, 3> hi) {
    Model m;
    m.surfaces.push_back(BoxSurface(lo, hi));
    return Build(m);
}

} // namespace md3test

} // namespace moraine
