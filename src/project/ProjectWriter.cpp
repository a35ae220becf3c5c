// Writes version 1.4 projects: the header, then the ALPHAMAPMAN, GRID and MODELS chunks (and ENTITIES). The
// file is produced through a small reused buffer straight into WriteFileAtomic, so a 40 MB grid needs no 40
// MB of fresh memory, and a failed write leaves the old file in place and comes back as a message.
#include "common/FileIO.h"
#include "project/MrnFormat.h"
#include "project/ProjectFile.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace moraine {

namespace {

// Values gathered in a buffer that goes to the sink whenever it fills; large arrays go straight through.
class Output {
public:
    explicit Output(const ByteSink& sink) : m_sink(sink), m_buffer(kBufferSize) {}

    void U32(uint32_t v) {
        uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        Raw(b, 4);
    }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void F32(float v) { U32(std::bit_cast<uint32_t>(v)); }
    void U8(uint8_t v) { Raw(&v, 1); }
    void Floats(const float* p, size_t n) {
        if constexpr (std::endian::native == std::endian::little) {
            Flush();
            m_ok = m_ok && m_sink(std::string_view(reinterpret_cast<const char*>(p), 4 * n));
        } else {
            for (size_t i = 0; i < n; ++i)
                F32(p[i]);
        }
    }
    // A fixed-size text field: the text cut to fieldSize - 1 characters, then zeros.
    void Text(const std::string& text, size_t fieldSize) {
        static const char zeros[mrn::kNameSize] = {};
        size_t n = std::min(text.size(), fieldSize - 1);
        Raw(text.data(), n);
        Raw(zeros, fieldSize - n);
    }
    void ChunkHeader(const char* tag, uint64_t length) {
        Text(tag, mrn::kTagSize);
        I32(static_cast<int32_t>(length));
    }
    // False once the sink refused a piece.
    bool Finish() {
        Flush();
        return m_ok;
    }

private:
    static constexpr size_t kBufferSize = size_t(1) << 20;

    void Raw(const void* p, size_t n) {
        if (m_pos + n > m_buffer.size()) Flush();
        std::memcpy(m_buffer.data() + m_pos, p, n);
        m_pos += n;
    }
    void Flush() {
        if (m_pos) m_ok = m_ok && m_sink(std::string_view(m_buffer.data(), m_pos));
        m_pos = 0;
    }

    const ByteSink& m_sink;
    std::vector<char> m_buffer;
    size_t m_pos = 0;
    bool m_ok = true;
};

void WriteGrid(Output& out, const CTerrainGrid& grid) {
    out.I32(grid.cellsX());
    out.I32(grid.cellsY());
    out.F32(grid.widthX());
    out.F32(grid.widthY());
    const CVector3& origin = grid.GetOrigin();
    out.F32(origin.x);
    out.F32(origin.y);
    out.F32(origin.z);
    const auto vertices = static_cast<size_t>(grid.vertexCount());
    out.Floats(grid.HeightBuffer(0), vertices);
    for (int i = 0; i < grid.vertexCount(); ++i)
        out.I32(grid.GetAlphaIndex(i));
    for (int cell = 0; cell < grid.cellCount(); ++cell) {
        const CGridFace& f = grid.GetFace(cell);
        out.F32(f.s0);
        out.F32(f.t0);
        out.F32(f.s1);
        out.F32(f.t1);
        out.F32(f.stepS);
        out.F32(f.stepT);
        out.I32(f.diagonal);
    }
    for (int tri = 0; tri < grid.triangleCount(); ++tri)
        out.U8(grid.IsExcluded(tri) ? 1 : 0);
}

// Projects whose models have only default keys stay as they always were, without the keys chunk.
bool HasModelKeys(const std::vector<CModelRecord>& models) {
    for (const auto& model : models)
        if (!model.keys.IsDefault()) return true;
    return false;
}

// Projects without entities and with the player start at the origin stay as they always were: a file
// without the chunk reads back the same.
bool WritesEntities(const CProjectEntities* extras) {
    if (!extras) return false;
    const CVector3& p = extras->playerStart;
    return !extras->entities.empty() || p.x != 0 || p.y != 0 || p.z != 0;
}

uint64_t EntitiesLength(const CProjectEntities& extras) {
    uint64_t length = 16;
    for (const CPointEntity& e : extras.entities) {
        length += 4 + e.classname.size() + 20;
        for (const auto& [key, value] : e.keys)
            length += 8 + key.size() + value.size();
    }
    return length;
}

void WriteText(Output& out, const std::string& text) {
    out.I32(static_cast<int32_t>(text.size()));
    for (char c : text)
        out.U8(static_cast<uint8_t>(c));
}

void WriteEntities(Output& out, const CProjectEntities& extras) {
    out.ChunkHeader(mrn::kTagEntities, EntitiesLength(extras));
    out.F32(extras.playerStart.x);
    out.F32(extras.playerStart.y);
    out.F32(extras.playerStart.z);
    out.I32(static_cast<int32_t>(extras.entities.size()));
    for (const CPointEntity& e : extras.entities) {
        WriteText(out, e.classname);
        out.F32(e.position.x);
        out.F32(e.position.y);
        out.F32(e.position.z);
        out.F32(e.angle);
        out.I32(static_cast<int32_t>(e.keys.size()));
        for (const auto& [key, value] : e.keys) {
            WriteText(out, key);
            WriteText(out, value);
        }
    }
}

// The size of the file, or 0 with a message when it cannot be written.
uint64_t FileSize(const CTerrainGrid& grid, const std::vector<CPaletteRecord>& palette,
                  const std::vector<CModelRecord>& models, const CProjectEntities* extras,
                  std::string& error) {
    if (palette.size() > static_cast<size_t>(mrn::kMaxPaletteEntries)) {
        error = "Error: the palette has more than " + std::to_string(mrn::kMaxPaletteEntries) + " entries.";
        return 0;
    }
    // Chunk lengths are 32-bit: refuse what could not be described (far beyond any grid the editor makes).
    const uint64_t gridLength = mrn::GridPayloadSize(grid.cellsX(), grid.cellsY());
    const uint64_t modelsLength = 4 + mrn::kModelEntrySize * uint64_t(models.size());
    if (gridLength > INT32_MAX || modelsLength > INT32_MAX) {
        error = "Error: the project is too large to be saved.";
        return 0;
    }
    uint64_t entitiesLength = 0;
    if (WritesEntities(extras)) {
        // What the reader would refuse is not written: the file would not open again.
        if (extras->entities.size() > kMaxPointEntities) {
            error = "Error: more than " + std::to_string(kMaxPointEntities) + " entities.";
            return 0;
        }
        if (!std::isfinite(extras->playerStart.x) || !std::isfinite(extras->playerStart.y) ||
            !std::isfinite(extras->playerStart.z)) {
            error = "Error: the player start is not a finite position.";
            return 0;
        }
        for (const CPointEntity& e : extras->entities)
            if (std::string why = CheckPointEntity(e); !why.empty()) {
                error = "Error: the entity " + e.classname + " cannot be saved: " + why + ".";
                return 0;
            }
        entitiesLength = mrn::kChunkHeaderSize + EntitiesLength(*extras);
    }
    const uint64_t keysLength =
        HasModelKeys(models) ? mrn::kChunkHeaderSize + 4 + mrn::kModelKeysEntrySize * uint64_t(models.size())
                             : 0;
    return mrn::kHeaderSize + 3 * mrn::kChunkHeaderSize + 4 + mrn::kPaletteEntrySize * palette.size() +
           gridLength + modelsLength + keysLength + entitiesLength;
}

// Produces exactly FileSize bytes; false when the sink refused them.
bool Serialize(const CTerrainGrid& grid, const std::vector<CPaletteRecord>& palette,
               const std::vector<CModelRecord>& models, const CProjectEntities* extras,
               const ByteSink& sink) {
    Output out(sink);
    for (char c : mrn::kMagic)
        out.U8(static_cast<uint8_t>(c));
    out.U32(mrn::kVersionBits);

    out.ChunkHeader(mrn::kTagPalette, 4 + mrn::kPaletteEntrySize * palette.size());
    out.I32(static_cast<int32_t>(palette.size()));
    for (const auto& entry : palette) {
        out.U32(entry.colour);
        out.Text(entry.textureName, mrn::kNameSize);
    }

    out.ChunkHeader(mrn::kTagGrid, mrn::GridPayloadSize(grid.cellsX(), grid.cellsY()));
    WriteGrid(out, grid);

    out.ChunkHeader(mrn::kTagModels, 4 + mrn::kModelEntrySize * uint64_t(models.size()));
    out.I32(static_cast<int32_t>(models.size()));
    for (const auto& model : models) {
        out.Text(model.name, mrn::kNameSize);
        out.F32(model.position.x);
        out.F32(model.position.y);
        out.F32(model.position.z);
    }
    if (HasModelKeys(models)) {
        out.ChunkHeader(mrn::kTagModelKeys, 4 + mrn::kModelKeysEntrySize * uint64_t(models.size()));
        out.I32(static_cast<int32_t>(models.size()));
        for (const auto& model : models) {
            out.F32(model.keys.angle);
            out.F32(model.keys.scale);
            out.I32(model.keys.keepHeight ? mrn::kModelKeepsHeight : 0);
        }
    }
    if (WritesEntities(extras)) WriteEntities(out, *extras);
    return out.Finish();
}

} // namespace

bool SerializeProject(const CTerrainGrid& grid, const std::vector<CPaletteRecord>& palette,
                      const std::vector<CModelRecord>& models, std::vector<uint8_t>& bytes,
                      std::string& error, const CProjectEntities* extras) {
    const uint64_t size = FileSize(grid, palette, models, extras, error);
    if (size == 0) return false;
    bytes.clear();
    bytes.reserve(static_cast<size_t>(size));
    return Serialize(grid, palette, models, extras, [&bytes](std::string_view piece) {
        bytes.insert(bytes.end(), piece.begin(), piece.end());
        return true;
    });
}

ProjectStatus SaveProject(const std::filesystem::path& path, const CTerrainGrid& grid,
                          const std::vector<CPaletteRecord>& palette, const std::vector<CModelRecord>& models,
                          const CProjectEntities* extras) {
    ProjectStatus status;
    const uint64_t size = FileSize(grid, palette, models, extras, status.error);
    if (size == 0) return status;
    WriteError error = WriteFileAtomic(
        path, [&](const ByteSink& write) { return Serialize(grid, palette, models, extras, write); });
    if (!error.empty()) {
        status.error = "Error: the project was not saved. " + error;
        return status;
    }
    status.ok = true;
    status.version = mrn::kVersion;
    return status;
}

} // namespace moraine
