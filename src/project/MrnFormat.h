// The Moraine project file (.mrn). All integers are 32-bit signed and all floats 32-bit IEEE,
// little-endian, with no padding between fields.
//
// File header (12 bytes, every version):
//    0  8   magic "MORAINE" and one NUL
//    8  4   version, float: 1.0, 1.1, 1.3 or 1.4 (written: 1.4, bit pattern 0x3FB33333)
//
// Versions 1.3 and 1.4: chunks up to the end of the file, each a 36-byte header and its payload.
//    0  32  tag, NUL-terminated ASCII, the rest zero (compared case-sensitively)
//   32  4   payload length in bytes (header not counted)
// Unknown tags are skipped by their length. Version 1.4 writes ALPHAMAPMAN, GRID, MODELS in that order.
//
// ALPHAMAPMAN (4 + 259 n):   int n (0..256), then n x { int colour (red bits 0-7, green 8-15, blue
//                            16-23), char[255] texture name "folder\file.ext", NUL-terminated, zero-padded }
// GRID (28 + 8 V + 28 C + T) with V = (cellsX + 1)(cellsY + 1), C = cellsX cellsY, T = 2 C:
//    0  4    int cellsX           4  4  int cellsY
//    8  4    float widthX        12  4  float widthY
//   16  12   float origin x, y, z
//   28  4V   float heights of buffer 0, vertex index order
//   +   4V   int alphaIndex, vertex index order
//   +   28C  faces, cell order: float s0, t0, s1, t1, stepS, stepT, int diagonal (0 or 1)
//   +   T    one byte per triangle: 1 when excluded
// MODELS (4 + 267 n):        int n, then n x { char[255] model path relative to the models folder
//                            (NUL-terminated, zero-padded), float x, y, z }
// MODEL_KEYS (4 + 12 n):     written after MODELS only when some model has an angle, a scale other than 1
//                            or keeps its own height; n equals the models read so far, in their order:
//                            float angle (degrees), float scale (> 0), int flags (bit 0: keeps its
//                            height). Readers that do not know it skip it and read the models as before.
// ENTITIES:                  written last, only with entities or a player start off the origin; readers
//                            that do not know it skip it. float player start x, y, z
//                            (relative to the origin), int n (0..4096), then n x { text class name,
//                            float x, y (relative to the origin), float height above the ground,
//                            float angle (degrees), int k (0..64), k x { text key, text value } }, where
//                            text is an int length (0..1023) and that many bytes, no NUL. Every number
//                            is finite and every text passes the map's rules (no quote, brace or control
//                            character).
//
// Version 1.3 splits GRID into seven chunks; GRID_CELLS and GRID_WIDTHS come before the others:
//   GRID_CELLS (int cellsX, cellsY)  GRID_WIDTHS (float widthX, widthY)  GRID_ORIGIN (float x, y, z)
//   GRID_Z (V floats)  GRID_ALPHAMAP (V ints)  GRID_FACE (C faces of 28 bytes)
//   GRID_TRISPROPERTIES (T bytes, bit 0 = excluded)
//
// Versions 1.0 and 1.1: no chunks; after the header one sequential record:
//   int cellsX, int cellsY, float widthX, float widthY,
//   V floats heights of buffer 0, V floats heights of buffer 1, V ints alphaIndex,
//   C faces: 24 bytes in 1.0 (no diagonal: the checkerboard of a new grid), 28 bytes in 1.1,
//   int n, then n x { int colour, texture name as a text line ended by "\n" ("\r" before it dropped) }.
//   No origin (the grid keeps the one it had) and no excluded flags. Placed models live in a side text
//   file: the project path with its last four characters (".mrn") replaced by ".models", one model per
//   line: "relative\path.md3" x y z.
#pragma once

#include <cstddef>
#include <cstdint>

namespace moraine {

namespace mrn {

inline constexpr char kMagic[8] = {'M', 'O', 'R', 'A', 'I', 'N', 'E', '\0'};
inline constexpr size_t kHeaderSize = 12;
inline constexpr float kVersion10 = 1.0f;
inline constexpr float kVersion11 = 1.1f;
inline constexpr float kVersion13 = 1.3f;
inline constexpr float kVersion14 = 1.4f;
inline constexpr float kVersion = kVersion14; // the version written
inline constexpr uint32_t kVersionBits = 0x3FB33333u;

inline constexpr size_t kChunkHeaderSize = 36;
inline constexpr size_t kTagSize = 32;
inline constexpr size_t kNameSize = 255; // texture and model name fields, NUL included
inline constexpr size_t kPaletteEntrySize = 4 + kNameSize;
inline constexpr size_t kModelEntrySize = kNameSize + 12;
inline constexpr size_t kModelKeysEntrySize = 12;
inline constexpr size_t kMaxEntityText = 1023;
inline constexpr int32_t kModelKeepsHeight = 1;
inline constexpr size_t kGridFixedSize = 28;      // cells, widths, origin
inline constexpr float kMaxWidth = 2147483648.0f; // widths stay below 2^31 units
inline constexpr size_t kFaceSize = 28;
inline constexpr size_t kOldFaceSize = 24; // version 1.0

// The palette holds at most 256 indices; the grid at most 1024 cells per direction.
inline constexpr int kMaxPaletteEntries = 256;
inline constexpr int kMaxCells = 1024;

inline constexpr const char* kTagPalette = "ALPHAMAPMAN";
inline constexpr const char* kTagGrid = "GRID";
inline constexpr const char* kTagModels = "MODELS";
inline constexpr const char* kTagModelKeys = "MODEL_KEYS";
inline constexpr const char* kTagEntities = "ENTITIES";
inline constexpr const char* kTagGridCells = "GRID_CELLS";
inline constexpr const char* kTagGridWidths = "GRID_WIDTHS";
inline constexpr const char* kTagGridOrigin = "GRID_ORIGIN";
inline constexpr const char* kTagGridZ = "GRID_Z";
inline constexpr const char* kTagGridAlphamap = "GRID_ALPHAMAP";
inline constexpr const char* kTagGridFace = "GRID_FACE";
inline constexpr const char* kTagGridTriangles = "GRID_TRISPROPERTIES";

// Payload sizes of a grid with these counts, in 64 bits so that no count can overflow them.
inline constexpr uint64_t VertexCount(int cellsX, int cellsY) {
    return uint64_t(uint32_t(cellsX) + 1) * uint64_t(uint32_t(cellsY) + 1);
}
inline constexpr uint64_t CellCount(int cellsX, int cellsY) {
    return uint64_t(uint32_t(cellsX)) * uint32_t(cellsY);
}
inline constexpr uint64_t GridPayloadSize(int cellsX, int cellsY) {
    return kGridFixedSize + 8 * VertexCount(cellsX, cellsY) + (kFaceSize + 2) * CellCount(cellsX, cellsY);
}

} // namespace mrn

} // namespace moraine
