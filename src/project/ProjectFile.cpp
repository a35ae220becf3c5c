// Reads projects of every version the editor ever wrote. A file is walked once to check it, noting
// where the grid's arrays lie without copying them; once every byte is known to be sound, the grid is
// made straight from those bytes, each array written once. So a damaged file changes nothing, and a
// good one is copied only into its grid. Every count and chunk length is checked against the bytes
// really present before anything is allocated on it.
#include "project/ProjectFile.h"

#include "common/BinaryReader.h"
#include "common/FileIO.h"
#include "project/MrnFormat.h"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace moraine {

namespace {

const char* const kBadMagic = "Error: this file does not appear to be a valid Moraine file.";
const char* const kBadVersion =
    "Invalid version.\r\n\r\nIf you want load from a previous version of Moraine do it through an heightmap.";

// Larger than any project the editor writes (a 1024 x 1024 grid takes about 40 MB).
constexpr uintmax_t kMaxFileBytes = uintmax_t(1) << 31;

std::string Damaged(const std::string& detail) {
    return "Error: this Moraine file is damaged: " + detail + ".";
}

std::string Quoted(const std::string& tag) {
    return "the " + tag + " chunk";
}

// What a file brings: its records, and the grid's sizes with where its arrays lie in the file.
struct Contents {
    bool hasGrid = false;
    int cellsX = 0, cellsY = 0;
    float widthX = 0, widthY = 0;
    CGridFileArrays arrays;
    CVector3 origin{0, 0, 0};
    std::vector<CPaletteRecord> palette;
    std::vector<CModelRecord> models;
    CProjectEntities extras;
    std::string error;
    // Where the walk stands, for a failure's location: the chunk read (none in old versions) and the
    // byte offset of its header, or of the field read in old versions.
    std::string chunk;
    size_t at = 0;

    bool Fail(const std::string& detail) {
        error = Damaged(detail);
        return false;
    }
    // A later grid replaces an earlier one whole: arrays located before it are forgotten.
    void Create(int x, int y, float wx, float wy) {
        cellsX = x;
        cellsY = y;
        widthX = wx;
        widthY = wy;
        hasGrid = true;
        arrays = CGridFileArrays{};
    }
    uint64_t Vertices() const { return mrn::VertexCount(cellsX, cellsY); }
    uint64_t Cells() const { return mrn::CellCount(cellsX, cellsY); }
    uint64_t Triangles() const { return 2 * Cells(); }
};

// The bytes of n items of itemSize at the reader's position, skipped over; null for a short read.
const uint8_t* Locate(BinaryReader& r, uint64_t n, size_t itemSize) {
    if (!r.CanHold(n, itemSize)) return nullptr;
    const uint8_t* at = r.Data() + r.Position();
    r.Skip(static_cast<size_t>(n) * itemSize);
    return at;
}

// Heights are finite numbers (anything else would end as "nan" in a map).
bool AllFinite(const uint8_t* bytes, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) {
        uint32_t bits = 0;
        std::memcpy(&bits, bytes + 4 * i, 4);
        if constexpr (std::endian::native != std::endian::little)
            bits = bits >> 24 | (bits >> 8 & 0xFF00u) | (bits << 8 & 0xFF0000u) | bits << 24;
        if ((bits & 0x7F800000u) == 0x7F800000u) return false; // all exponent bits: infinity or NaN
    }
    return true;
}

bool ReadAlphaIndices(BinaryReader& r, Contents& c) {
    const uint8_t* at = Locate(r, c.Vertices(), 4);
    c.arrays.alphaIndex = at;
    return at != nullptr;
}

// Faces of faceSize bytes (24: no diagonal, the grid's own checkerboard stays).
bool ReadFaces(BinaryReader& r, Contents& c, size_t faceSize) {
    const uint8_t* at = Locate(r, c.Cells(), faceSize);
    c.arrays.faces = at;
    c.arrays.faceSize = faceSize;
    return at != nullptr;
}

bool ReadExcluded(BinaryReader& r, Contents& c) {
    const uint8_t* at = Locate(r, c.Triangles(), 1);
    c.arrays.excluded = at;
    return at != nullptr;
}

// Sizes a file may describe: 1..1024 cells per direction and finite positive widths.
bool CheckSizes(Contents& c, int32_t cellsX, int32_t cellsY, float widthX, float widthY) {
    if (cellsX < 1 || cellsY < 1 || cellsX > mrn::kMaxCells || cellsY > mrn::kMaxCells)
        return c.Fail("the grid has " + std::to_string(cellsX) + " x " + std::to_string(cellsY) +
                      " cells (1 to " + std::to_string(mrn::kMaxCells) + " per direction)");
    if (!std::isfinite(widthX) || !std::isfinite(widthY) || widthX <= 0 || widthY <= 0)
        return c.Fail("the grid widths are not positive numbers");
    // The Grid tab's own limit: whole widths must fit an int.
    if (widthX >= mrn::kMaxWidth || widthY >= mrn::kMaxWidth)
        return c.Fail("the grid widths exceed 2147483647 units");
    return true;
}

bool ReadOrigin(BinaryReader& r, Contents& c) {
    CVector3& o = c.origin;
    if (!(r.F32(o.x) && r.F32(o.y) && r.F32(o.z))) return false;
    return (std::isfinite(o.x) && std::isfinite(o.y) && std::isfinite(o.z)) ||
           c.Fail("the origin is not a finite number");
}

bool ReadHeights(BinaryReader& r, Contents& c, int buffer) {
    const uint8_t* at = Locate(r, c.Vertices(), 4);
    if (!at || !AllFinite(at, c.Vertices())) return c.Fail("a height is not a finite number");
    c.arrays.heights[buffer] = at;
    return true;
}

bool ReadPaletteChunk(BinaryReader& r, Contents& c) {
    int32_t n = 0;
    if (!r.I32(n)) return c.Fail(Quoted(mrn::kTagPalette) + " is too short");
    if (n < 0 || n > mrn::kMaxPaletteEntries)
        return c.Fail(Quoted(mrn::kTagPalette) + " counts " + std::to_string(n) + " entries (0 to " +
                      std::to_string(mrn::kMaxPaletteEntries) + ")");
    if (r.Remaining() != mrn::kPaletteEntrySize * static_cast<size_t>(n))
        return c.Fail(Quoted(mrn::kTagPalette) + " length does not match its " + std::to_string(n) +
                      " entries");
    std::vector<CPaletteRecord> palette(static_cast<size_t>(n));
    for (auto& entry : palette) {
        r.U32(entry.colour);
        if (!r.FixedString(mrn::kNameSize, entry.textureName))
            return c.Fail("a texture name in " + Quoted(mrn::kTagPalette) + " has no end");
    }
    c.palette = std::move(palette); // a later palette chunk replaces an earlier one
    return true;
}

bool ReadModelsChunk(BinaryReader& r, Contents& c) {
    int32_t n = 0;
    if (!r.I32(n)) return c.Fail(Quoted(mrn::kTagModels) + " is too short");
    if (n < 0 || !r.CanHold(static_cast<uint64_t>(n), mrn::kModelEntrySize) ||
        r.Remaining() != mrn::kModelEntrySize * static_cast<size_t>(n))
        return c.Fail(Quoted(mrn::kTagModels) + " length does not match its count of " + std::to_string(n) +
                      " models");
    c.models.reserve(c.models.size() + static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        CModelRecord model;
        if (!r.FixedString(mrn::kNameSize, model.name))
            return c.Fail("a model name in " + Quoted(mrn::kTagModels) + " has no end");
        r.F32(model.position.x);
        r.F32(model.position.y);
        r.F32(model.position.z);
        if (!std::isfinite(model.position.x) || !std::isfinite(model.position.y) ||
            !std::isfinite(model.position.z))
            return c.Fail("a model in " + Quoted(mrn::kTagModels) + " has a position that is not a number");
        c.models.push_back(std::move(model));
    }
    return true;
}

// The keys of the models read so far, one entry each in their order.
bool ReadModelKeysChunk(BinaryReader& r, Contents& c) {
    int32_t n = 0;
    if (!r.I32(n)) return c.Fail(Quoted(mrn::kTagModelKeys) + " is too short");
    if (n < 0 || static_cast<size_t>(n) != c.models.size() ||
        r.Remaining() != mrn::kModelKeysEntrySize * static_cast<size_t>(n))
        return c.Fail(Quoted(mrn::kTagModelKeys) + " does not match the " + std::to_string(c.models.size()) +
                      " models before it");
    for (CModelRecord& model : c.models) {
        int32_t flags = 0;
        r.F32(model.keys.angle);
        r.F32(model.keys.scale);
        r.I32(flags);
        if (!std::isfinite(model.keys.angle) || !std::isfinite(model.keys.scale) || !(model.keys.scale > 0))
            return c.Fail("a model in " + Quoted(mrn::kTagModelKeys) + " has an angle or scale out of range");
        model.keys.keepHeight = (flags & mrn::kModelKeepsHeight) != 0;
    }
    return true;
}

// One text of the ENTITIES chunk: a length, then the bytes, checked as a map would need them.
bool ReadEntityText(BinaryReader& r, Contents& c, std::string& text, std::string_view what,
                    size_t maxLength) {
    int32_t length = 0;
    if (!r.I32(length) || length < 0 || static_cast<size_t>(length) > mrn::kMaxEntityText ||
        static_cast<size_t>(length) > r.Remaining())
        return c.Fail(Quoted(mrn::kTagEntities) + " holds a text of a bad length");
    text.assign(reinterpret_cast<const char*>(r.Data() + r.Position()), static_cast<size_t>(length));
    r.Skip(static_cast<size_t>(length));
    if (std::string why = CheckEntityText(text, what, maxLength); !why.empty())
        return c.Fail(Quoted(mrn::kTagEntities) + ": " + why);
    return true;
}

bool ReadEntitiesChunk(BinaryReader& r, Contents& c) {
    CProjectEntities extras;
    const std::string chunk = Quoted(mrn::kTagEntities);
    CVector3& start = extras.playerStart;
    int32_t n = 0;
    if (!(r.F32(start.x) && r.F32(start.y) && r.F32(start.z) && r.I32(n)))
        return c.Fail(chunk + " is too short");
    if (!std::isfinite(start.x) || !std::isfinite(start.y) || !std::isfinite(start.z))
        return c.Fail("the player start in " + chunk + " is not a finite number");
    extras.hasPlayerStart = true;
    // Each entity takes at least 24 bytes: no count beyond what the chunk can hold is believed.
    if (n < 0 || static_cast<size_t>(n) > kMaxPointEntities || !r.CanHold(static_cast<uint64_t>(n), 24))
        return c.Fail(chunk + " counts " + std::to_string(n) + " entities");
    extras.entities.reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        CPointEntity e;
        int32_t k = 0;
        if (!ReadEntityText(r, c, e.classname, "class name", kMaxEntityKeyLength)) return false;
        if (!(r.F32(e.position.x) && r.F32(e.position.y) && r.F32(e.position.z) && r.F32(e.angle) &&
              r.I32(k)))
            return c.Fail(chunk + " is too short");
        if (k < 0 || static_cast<size_t>(k) > kMaxEntityKeys || !r.CanHold(static_cast<uint64_t>(k), 8))
            return c.Fail(chunk + " counts " + std::to_string(k) + " keys for an entity");
        for (int32_t j = 0; j < k; ++j) {
            std::string key, value;
            if (!ReadEntityText(r, c, key, "key", kMaxEntityKeyLength) ||
                !ReadEntityText(r, c, value, "value", kMaxEntityValueLength))
                return false;
            e.keys.emplace_back(std::move(key), std::move(value));
        }
        if (std::string why = CheckPointEntity(e); !why.empty())
            return c.Fail("an entity in " + chunk + " is refused: " + why);
        extras.entities.push_back(std::move(e));
    }
    if (r.Remaining() != 0) return c.Fail(chunk + " is longer than its entities");
    c.extras = std::move(extras);
    return true;
}

bool ReadGridChunk(BinaryReader& r, Contents& c) {
    int32_t cellsX = -1, cellsY = -1;
    float widthX = -1, widthY = -1;
    if (!(r.I32(cellsX) && r.I32(cellsY) && r.F32(widthX) && r.F32(widthY)))
        return c.Fail(Quoted(mrn::kTagGrid) + " is too short");
    if (!CheckSizes(c, cellsX, cellsY, widthX, widthY)) return false;
    if (r.Size() != mrn::GridPayloadSize(cellsX, cellsY))
        return c.Fail(Quoted(mrn::kTagGrid) + " length does not match its " + std::to_string(cellsX) + " x " +
                      std::to_string(cellsY) + " cells");
    c.Create(cellsX, cellsY, widthX, widthY);
    if (!ReadOrigin(r, c) || !ReadHeights(r, c, 0)) return false;
    ReadAlphaIndices(r, c);
    ReadFaces(r, c, mrn::kFaceSize);
    ReadExcluded(r, c);
    return true;
}

// One GRID_ chunk of a version 1.3 file; cells holds GRID_CELLS until GRID_WIDTHS creates the grid.
bool ReadGridPart(const std::string& tag, BinaryReader& r, Contents& c, int32_t cells[2], bool& haveCells) {
    auto exact = [&](uint64_t size) {
        return r.Size() == size || c.Fail(Quoted(tag) + " has " + std::to_string(r.Size()) +
                                          " bytes instead of " + std::to_string(size));
    };
    if (tag == mrn::kTagGridCells) {
        if (!exact(8)) return false;
        haveCells = r.I32(cells[0]) && r.I32(cells[1]);
        return true;
    }
    if (tag == mrn::kTagGridOrigin) return exact(12) && ReadOrigin(r, c);
    if (tag == mrn::kTagGridWidths) {
        float widthX = -1, widthY = -1;
        if (!exact(8)) return false;
        r.F32(widthX);
        r.F32(widthY);
        if (!haveCells) return c.Fail(Quoted(tag) + " comes before GRID_CELLS");
        if (!CheckSizes(c, cells[0], cells[1], widthX, widthY)) return false;
        c.Create(cells[0], cells[1], widthX, widthY);
        return true;
    }
    if (!c.hasGrid) return c.Fail(Quoted(tag) + " comes before the grid sizes");
    if (tag == mrn::kTagGridZ) return exact(4 * c.Vertices()) && ReadHeights(r, c, 0);
    if (tag == mrn::kTagGridAlphamap) return exact(4 * c.Vertices()) && ReadAlphaIndices(r, c);
    if (tag == mrn::kTagGridFace) return exact(mrn::kFaceSize * c.Cells()) && ReadFaces(r, c, mrn::kFaceSize);
    if (tag == mrn::kTagGridTriangles) return exact(c.Triangles()) && ReadExcluded(r, c);
    return true; // another GRID_ tag: skipped by its length like any unknown chunk
}

// Versions 1.3 and 1.4: chunks up to the end of the file, in any order.
bool ReadChunks(BinaryReader& file, float version, Contents& c) {
    int32_t cells[2] = {-1, -1};
    bool haveCells = false;
    while (file.Remaining() > 0) {
        c.chunk.clear();
        c.at = file.Position();
        if (file.Remaining() < mrn::kChunkHeaderSize) return c.Fail("the file ends inside a chunk header");
        std::string tag;
        int32_t length = 0;
        if (!file.FixedString(mrn::kTagSize, tag)) return c.Fail("a chunk tag has no end");
        c.chunk = tag;
        file.I32(length);
        if (length < 0) return c.Fail(Quoted(tag) + " has a negative length");
        if (static_cast<size_t>(length) > file.Remaining())
            return c.Fail(Quoted(tag) + " is longer than the rest of the file");
        BinaryReader r(file.Data() + file.Position(), static_cast<size_t>(length));
        file.Skip(static_cast<size_t>(length));

        bool ok = true;
        if (tag == mrn::kTagPalette)
            ok = ReadPaletteChunk(r, c);
        else if (tag == mrn::kTagModels)
            ok = ReadModelsChunk(r, c);
        else if (tag == mrn::kTagModelKeys)
            ok = ReadModelKeysChunk(r, c);
        else if (tag == mrn::kTagEntities)
            ok = ReadEntitiesChunk(r, c);
        else if (version == mrn::kVersion14 && tag == mrn::kTagGrid)
            ok = ReadGridChunk(r, c); // a later GRID chunk replaces an earlier one
        else if (version == mrn::kVersion13 && tag.rfind("GRID_", 0) == 0)
            ok = ReadGridPart(tag, r, c, cells, haveCells);
        if (!ok) return false;
    }
    c.chunk.clear();
    c.at = file.Position();
    if (!c.hasGrid) return c.Fail("it holds no terrain grid");
    return true;
}

// One palette text line of an old file: up to "\n" (or the end of the file), a "\r" before it dropped.
std::string ReadLine(BinaryReader& r) {
    const char* start = reinterpret_cast<const char*>(r.Data() + r.Position());
    const void* lf = std::memchr(start, '\n', r.Remaining());
    size_t length = lf ? static_cast<size_t>(static_cast<const char*>(lf) - start) : r.Remaining();
    std::string line(start, length);
    r.Skip(lf ? length + 1 : length);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// Versions 1.0 and 1.1: one sequential record after the header.
bool ReadArchive(BinaryReader& r, float version, Contents& c) {
    int32_t cellsX = -1, cellsY = -1;
    float widthX = -1, widthY = -1;
    c.at = r.Position();
    if (!(r.I32(cellsX) && r.I32(cellsY) && r.F32(widthX) && r.F32(widthY)))
        return c.Fail("the file ends inside the grid sizes");
    if (!CheckSizes(c, cellsX, cellsY, widthX, widthY)) return false;
    c.at = r.Position();
    const size_t faceSize = version == mrn::kVersion10 ? mrn::kOldFaceSize : mrn::kFaceSize;
    const uint64_t gridBytes =
        12 * mrn::VertexCount(cellsX, cellsY) + faceSize * mrn::CellCount(cellsX, cellsY) + 4;
    if (!r.CanHold(gridBytes, 1)) return c.Fail("the file ends inside the grid");

    c.Create(cellsX, cellsY, widthX, widthY);
    if (!ReadHeights(r, c, 0)) return false;
    c.at = r.Position();
    if (!ReadHeights(r, c, 1)) return false;
    ReadAlphaIndices(r, c);
    ReadFaces(r, c, faceSize);

    int32_t n = 0;
    c.at = r.Position();
    r.I32(n);
    if (n < 0 || n > mrn::kMaxPaletteEntries || !r.CanHold(static_cast<uint64_t>(n), 4))
        return c.Fail("the palette counts " + std::to_string(n) + " entries");
    c.palette.resize(static_cast<size_t>(n));
    for (auto& entry : c.palette) {
        c.at = r.Position();
        if (!r.U32(entry.colour)) return c.Fail("the file ends inside the palette");
        entry.textureName = ReadLine(r);
    }
    return true;
}

// A file's bytes, read whole into one buffer. Not mapped: a file shortened by another program while
// mapped would end the editor with a bus error, and a huge-page buffer makes reading nearly as cheap.
class FileBytes {
public:
    const uint8_t* data() const { return m_buffer.get(); }
    size_t size() const { return m_size; }

    bool Open(const std::filesystem::path& path, std::string& error) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) {
            error = "Cannot open " + path.string() + ": " + (ec ? ec.message() : "not a file");
            return false;
        }
        const uintmax_t length = std::filesystem::file_size(path, ec);
        if (ec || length > kMaxFileBytes) {
            error = ec ? "Cannot open " + path.string() + ": " + ec.message()
                       : "File too large: " + path.string();
            return false;
        }
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(OpenRegularFile(path, error), &std::fclose);
        if (!f) return false;
        m_size = static_cast<size_t>(length);
        try {
            m_buffer = std::make_unique_for_overwrite<uint8_t[]>(m_size ? m_size : 1);
        } catch (const std::bad_alloc&) {
            error = "Error: not enough memory to read this Moraine file.";
            return false;
        }
        AdviseHugePages(m_buffer.get(), m_size);
        const bool complete =
            std::fread(m_buffer.get(), 1, m_size, f.get()) == m_size && std::fgetc(f.get()) == EOF;
        if (!complete) error = "Cannot read " + path.string() + ": the file changed while it was read";
        return complete;
    }

private:
    size_t m_size = 0;
    std::unique_ptr<uint8_t[]> m_buffer;
};

// A failure of the walk, with where in the file it happened as a note.
Result Located(const Contents& c) {
    Result failed = Result::Fail(c.error);
    failed.notes.push_back("At byte " + std::to_string(c.at) + " of the file" +
                           (c.chunk.empty() ? "" : ", in " + Quoted(c.chunk)) + ".");
    return failed;
}

} // namespace

ResultOf<float> ParseProject(const std::vector<uint8_t>& bytes, const std::optional<std::string>& sideFile,
                             CTerrainGrid& grid, std::vector<CPaletteRecord>& palette,
                             std::vector<CModelRecord>& models, CProjectEntities* extras) {
    return ParseProject(bytes.data(), bytes.size(), sideFile, grid, palette, models, extras);
}

namespace {

ResultOf<float> ParseProjectBytes(const uint8_t* data, size_t size,
                                  const std::optional<std::string>& sideFile, CTerrainGrid& grid,
                                  std::vector<CPaletteRecord>& palette, std::vector<CModelRecord>& models,
                                  CProjectEntities* extras) {
    BinaryReader r(data, size);
    char magic[8] = {};
    if (!r.Bytes(magic, 8) || std::memcmp(magic, mrn::kMagic, 8) != 0) return Result::Fail(kBadMagic);
    float version = 0;
    if (!r.F32(version)) {
        Contents header;
        header.Fail("the file ends inside its header");
        header.at = 8;
        return Located(header);
    }
    const bool old = version == mrn::kVersion10 || version == mrn::kVersion11;
    if (!old && version != mrn::kVersion13 && version != mrn::kVersion14) return Result::Fail(kBadVersion);

    Contents c;
    if (!(old ? ReadArchive(r, version, c) : ReadChunks(r, version, c))) return Located(c);
    // The file is sound: the grid is made from it. Old versions are read without a reset, so the
    // origin, texture and display switches stay; newer ones start from a reset grid.
    grid.CreateFrom(c.cellsX, c.cellsY, c.widthX, c.widthY, c.arrays);
    if (old) {
        c.models = sideFile ? ParseSideModels(*sideFile) : std::vector<CModelRecord>();
    } else {
        grid.SetOrigin(c.origin);
        grid.SetTexture(nullptr);
        grid.SetShowFlat(false);
        grid.SetShowSteep(false);
        grid.SetShowExcluded(false);
        grid.SetTextureZoom(1);
    }
    palette = std::move(c.palette);
    models = std::move(c.models);
    if (extras) *extras = std::move(c.extras);
    return version;
}

} // namespace

ResultOf<float> ParseProject(const uint8_t* data, size_t size, const std::optional<std::string>& sideFile,
                             CTerrainGrid& grid, std::vector<CPaletteRecord>& palette,
                             std::vector<CModelRecord>& models, CProjectEntities* extras) {
    // Every count is checked against the file before anything is made; a machine short of memory all
    // the same refuses the file instead of ending the program.
    try {
        return ParseProjectBytes(data, size, sideFile, grid, palette, models, extras);
    } catch (const std::bad_alloc&) {
        return Result::Fail("Error: not enough memory to read this Moraine file.");
    }
}

ResultOf<float> LoadProject(const std::filesystem::path& path, CTerrainGrid& grid,
                            std::vector<CPaletteRecord>& palette, std::vector<CModelRecord>& models,
                            CProjectEntities* extras) {
    FileBytes bytes;
    std::string error;
    if (!bytes.Open(path, error)) return Result::Fail(error, path.string());
    std::optional<std::string> side;
    BinaryReader header(bytes.data(), bytes.size());
    float version = 0;
    if (header.Skip(8)) header.F32(version);
    if (version == mrn::kVersion10 || version == mrn::kVersion11) {
        std::vector<uint8_t> text;
        std::string ignored; // a missing side file places no models
        if (ReadFileBytes(SideModelsPath(path), text, ignored)) side.emplace(text.begin(), text.end());
    }
    ResultOf<float> read = ParseProject(bytes.data(), bytes.size(), side, grid, palette, models, extras);
    if (!read) read.file = path.string();
    return read;
}

} // namespace moraine
