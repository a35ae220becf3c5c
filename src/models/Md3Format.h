// The MD3 model format of Quake III Arena, as the editor reads it. All values are little-endian, with no
// padding between fields; counts and offsets are signed 32-bit integers. Offsets in the file header
// count from the start of the file, offsets in a surface header from the start of that surface.
//
// File header (108 bytes, at offset 0):
//    0  4   ident "IDP3"
//    4  4   version, 15
//    8  64  name (NUL-padded)
//   72  4   flags
//   76  4   frame count          80  4  tag count
//   84  4   surface count        88  4  skin count
//   92  4   frame offset         96  4  tag offset
//  100  4   surface offset      104  4  end offset (file size)
//
// Frame (56 bytes, frame count of them at the frame offset):
//    0  12  bounds min (3 floats)   12  12  bounds max    24  12  local origin
//   36  4   radius                  40  16  name
//
// Tag (112 bytes, frame count x tag count of them at the tag offset, frame by frame):
//    0  64  name    64  12  origin (3 floats)    76  36  axis (3 x 3 floats)
//
// Surface header (108 bytes; surfaces follow each other, the first at the surface offset, the next at
// this surface's start + its end offset):
//    0  4   ident "IDP3"            4  64  name            68  4  flags
//   72  4   frame count            76  4   shader count    80  4  vertex count
//   84  4   triangle count         88  4   triangle offset 92  4  shader offset
//   96  4   texture coordinate offset                     100  4  vertex offset
//  104  4   end offset (size of the whole surface)
//
// Shader (68 bytes):               0  64  name    64  4  shader index (used by the game only)
// Triangle (12 bytes):             three 32-bit vertex indices into the surface's vertices
// Texture coordinate (8 bytes):    s, t as floats, one per vertex
// Vertex (8 bytes):                x, y, z as 16-bit signed integers in 1/64 map unit, then the packed
//                                  normal (16 bits: low byte and high byte are the two angles); frame
//                                  count x vertex count of them, frame by frame
//
// The game's own loader refuses models beyond 1024 frames, 16 tags, 32 surfaces, 256 shaders, 4096
// vertices or 8192 triangles per surface. The editor does not: q3map2 turns misc_model geometry into map
// triangles with its own reader, and everything this reader allocates is bounded by the file's bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace moraine {

namespace md3 {

inline constexpr char kIdent[4] = {'I', 'D', 'P', '3'};
inline constexpr int32_t kVersion = 15;

inline constexpr size_t kHeaderSize = 108;
inline constexpr size_t kFrameSize = 56;
inline constexpr size_t kTagSize = 112;
inline constexpr size_t kSurfaceHeaderSize = 108;
inline constexpr size_t kShaderSize = 68;
inline constexpr size_t kTriangleSize = 12;
inline constexpr size_t kTexCoordSize = 8;
inline constexpr size_t kVertexSize = 8;

inline constexpr size_t kNameSize = 64;
inline constexpr size_t kFrameNameSize = 16;

// Vertex coordinates are stored in 1/64 map unit.
inline constexpr float kVertexScale = 1.0f / 64.0f;

// Largest file the editor reads; real models stay far below it.
inline constexpr uint64_t kMaxFileBytes = uint64_t(256) << 20;

} // namespace md3

} // namespace moraine
