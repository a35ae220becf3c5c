/*
 * Turns a terrain grid with its palette, models and point entities into Quake III map text, and
 * checks or comments on an export without writing anything. WriteMapText drives the writing in
 * file order: a worldspawn unless the text goes into an existing map, a func_group with one brush
 * per triangle or merged triangle, then models and point entities. Positions are kept relative to
 * the grid's origin, which is added at the moment of writing. The bounds and geometry checks
 * repeat the brush writer's single-precision sums, so a change to its arithmetic has to be made in
 * all of them.
 */
#include "mapio/TerrainExport.h"

#include "alphamap/AlphaRules.h"
#include "alphamap/AlphamapMan.h"
#include "alphamap/Texture.h"
#include "common/TextBuffer.h"
#include "common/Vfs.h"
#include "mapio/MapBudget.h"
#include "models/ModelMan.h"
#include "terrain/TerrainGrid.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace moraine {

namespace {

// (int) of a float as the export's integer steps need it, kept well inside int so that the steps'
// additions cannot overflow; NaN becomes 0. Sound terrains never come near these bounds.
int TruncToInt(float value) {
    if (std::isnan(value)) return 0;
    constexpr float kLimit = 1.0e9f;
    // The clamp comes before the cast because converting a float outside int's range is undefined.
    // The cast cuts toward zero, so -3.7 becomes -3; callers that need rounding down apply floor
    // first.
    return static_cast<int>(std::clamp(value, -kLimit, kLimit));
}

// The three points of a plane line are formatted once per brush and reused by the five lines.
struct FormattedPoint {
    // Three numbers at their longest, plus spare room for the brackets and blanks, which take 7 of
    // the 16 characters.
    char text[3 * kFixed0FloatChars + 16];
    size_t length;
};

// The text ends in a blank, so PutPlane can join points and shader name without separators: 64,
// -128, 8 becomes "( 64 -128 8 ) ". It has no closing zero byte; length tells where it ends.
FormattedPoint Format(const CVector3& p) {
    FormattedPoint result;
    char* q = result.text;
    *q++ = '(';
    *q++ = ' ';
    q = WriteFixed0(q, p.x);
    *q++ = ' ';
    q = WriteFixed0(q, p.y);
    *q++ = ' ';
    q = WriteFixed0(q, p.z);
    *q++ = ' ';
    *q++ = ')';
    *q++ = ' ';
    result.length = size_t(q - result.text);
    return result;
}

// Brushes are written straight into the text's storage: one bounded block per brush, grown rarely.
class BrushBlock {
public:
    // m_used marks the end of the real content, while the string's own size may run ahead of it
    // with zero bytes.
    explicit BrushBlock(std::string& text) : m_text(text), m_used(text.size()) {}
    // Cuts off the unused tail. Until then the text may end in padding, so the block has to go out
    // of scope before the text is flushed or appended to by other means; the chunk functions below
    // return before FlushPoint is called.
    ~BrushBlock() { m_text.resize(m_used); }
    BrushBlock(const BrushBlock&) = delete;
    BrushBlock& operator=(const BrushBlock&) = delete;

    // Makes room for need more bytes and returns where to write them. The text grows a megabyte at a
    // time (resizing fills with zeros, so never far ahead of the writing); its capacity doubles.
    char* Begin(size_t need) {
        // A request that still fits costs nothing. Otherwise the text grows by a step, or by need
        // when that is larger: with 100 bytes used and 3000 needed it becomes 1048676 bytes long.
        if (m_text.size() - m_used < need) {
            constexpr size_t kStep = size_t(1) << 20;
            size_t size = std::max(m_used + need, m_used + kStep);
            // Reserving here may move the storage, which leaves pointers from an earlier Begin
            // dangling. A brush therefore makes one Begin call for its whole size and hands the
            // final position to End.
            if (size > m_text.capacity()) m_text.reserve(std::max(size, m_text.capacity() * 2));
            m_text.resize(size);
        }
        return m_text.data() + m_used;
    }
    // The position is one past the last byte written, inside the room the latest Begin returned;
    // what lies beyond it is reused by the next brush.
    void End(const char* end) { m_used = size_t(end - m_text.data()); }

private:
    std::string& m_text;
    size_t m_used;
};

// Makes no bounds check: the caller's Begin has to have asked for enough room for everything
// copied after it.
char* Copy(char* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// The order of the three points decides which way the plane faces, so swapping two of them turns
// the solid side of the brush around.
char* PutPlane(char* out, const FormattedPoint& a, const FormattedPoint& b, const FormattedPoint& c,
               std::string_view shader) {
    out = Copy(out, {a.text, a.length});
    out = Copy(out, {b.text, b.length});
    out = Copy(out, {c.text, c.length});
    out = Copy(out, shader);
    return Copy(out, " 0 0 0 0.5 0.5 134217728 0 0\r\n");
}

// The value goes out as it stands, with no escaping: a quote inside it would end the string early,
// which is why CheckWrittenNames turns away model names that hold one.
void PutString(MapTextWriter& out, const char* key, const std::string& value) {
    out.Put("\"");
    out.Put(key);
    out.Put("\" \"");
    out.Put(value);
    out.Put("\"\r\n");
}

// Closes the terrain in with six boxes 32 units thick: four walls, a lid and a floor. The walls
// stand outside the first and last column and row, so they do not cut into the terrain brushes.
void WriteSkybox(MapTextWriter& out, const CTerrainGrid& grid, const std::string& shader, int skyHeight) {
    const CVector3& origin = grid.GetOrigin();
    const float* heights = grid.HeightBuffer(0);
    // Starts from the lowest finite float, so a terrain that lies wholly below zero still yields
    // its true highest point and not 0.
    float maxHeight = -3.4028235e38f;
    for (int i = 0; i < grid.vertexCount(); ++i)
        maxHeight = std::max(maxHeight, heights[i]);
    const int h = TruncToInt(std::floor(maxHeight) + static_cast<float>(skyHeight));
    // Brings the top to a multiple of 64 by cutting toward zero: a highest vertex at 500.7 with a
    // sky height of 512 gives 1012 and then 960, while -100 would give -64.
    const int top = h - (h % 64);
    const int x1 = TruncToInt(grid.GetColumnX(0)) + TruncToInt(origin.x);
    const int x2 = TruncToInt(grid.GetColumnX(grid.vertsX() - 1)) + TruncToInt(origin.x);
    const int y1 = TruncToInt(grid.GetRowY(0)) + TruncToInt(origin.y);
    const int y2 = TruncToInt(grid.GetRowY(grid.vertsY() - 1)) + TruncToInt(origin.y);
    // With a whole-number origin this is exactly the level of the flat brush bottoms, so the floor
    // box touches them from below.
    const int zb = TruncToInt(origin.z) - kBrushDepthBelowOrigin;
    const int zt = top + TruncToInt(origin.z);
    // WriteBoxBrush expects its first corner to be the lower one on each axis. That holds because
    // column and row positions rise with their index, which CheckExportGeometry insists on.
    out.Put(WriteBoxBrush(x1, y1 - 32, zb, x2, y1, zt, shader));
    out.Put(WriteBoxBrush(x2, y1, zb, x2 + 32, y2, zt, shader));
    out.Put(WriteBoxBrush(x1, y2, zb, x2, y2 + 32, zt, shader));
    out.Put(WriteBoxBrush(x1 - 32, y1, zb, x1, y2, zt, shader));
    out.Put(WriteBoxBrush(x1, y1, zt, x2, y2, zt + 32, shader));
    out.Put(WriteBoxBrush(x1, y1, zb - 32, x2, y2, zb, shader));
}

// Writes the player start snapped to a grid of 16 units on each axis. The remainder keeps the sign
// of the number, so the snap goes toward zero: 100 becomes 96 and -100 becomes -96.
void WritePlayerStart(MapTextWriter& out, const CVector3& player, const CVector3& origin) {
    int x = TruncToInt(std::floor(player.x)) + TruncToInt(origin.x);
    x -= x % 16;
    int y = TruncToInt(std::floor(player.y)) + TruncToInt(origin.y);
    y -= y % 16;
    // The lift of 64 comes before the snap, which can take back at most 15, so the start stays at
    // least 49 above the floored player height. A height of 10.5 over origin 0 gives 74 and then
    // 64.
    int z = TruncToInt(std::floor(player.z)) + TruncToInt(origin.z) + 64;
    z -= z % 16;
    out.Put("{\r\n\"classname\" \"info_player_start\"\r\n\"origin\" \"");
    out.PutInt(x);
    out.PutChar(' ');
    out.PutInt(y);
    out.PutChar(' ');
    out.PutInt(z);
    out.Put("\"\r\n}\r\n");
}

void WriteWorldspawn(MapTextWriter& out, const CMapExportInput& input, const CExportOptions& options,
                     const CTextBufferList& remapList) {
    out.Put("// Generated by Moraine\r\n");
    out.Put("{\r\n\"classname\" \"worldspawn\"\r\n");
    if (options.setEnableBreath) out.Put("\"enableBreath\" \"1\"\r\n");
    if (options.setEnableDust) out.Put("\"enableDust\" \"1\"\r\n");
    if (!options.gridSize.empty()) PutString(out, "gridsize", options.gridSize);
    if (!options.minlight.empty()) PutString(out, "_minlight", options.minlight);
    if (!options.ambient.empty()) PutString(out, "_ambient", options.ambient);
    // The running number makes the keys distinct (vertexremapshader0, vertexremapshader1), since
    // an entity's keys must differ for each remap to be kept.
    int number = 0;
    for (const CTextBuffer& remap : remapList) {
        out.Put("\"vertexremapshader");
        out.PutInt(number++);
        out.Put("\" \"");
        out.Put(remap.Str());
        out.Put("\"\r\n");
    }
    // The sky brushes belong to the worldspawn and so have to be written before its closing brace.
    // The height is clamped here, whatever value the options bring.
    if (options.skybox)
        WriteSkybox(out, *input.grid, SkyShaderOf(options, input.isQuake3),
                    std::clamp(options.skyHeight, kMinSkyHeight, kMaxSkyHeight));
    out.Put("}\r\n");
    // The player start is an entity of its own and has to follow the worldspawn's closing brace.
    if (options.playerStart) WritePlayerStart(out, input.playerPos, input.grid->GetOrigin());
}

// Opens the func_group and leaves it open: the brushes come next, and WriteMapText writes the
// closing brace.
void WriteTerrainHeader(MapTextWriter& out, const CTerrainGrid& grid, const CExportOptions& options,
                        int layers) {
    std::string header =
        "// entity 1\r\n{\r\n\"classname\" \"func_group\"\r\n\"terrain\" \"1\"\r\n\"layers\" \"" +
        std::to_string(layers) + "\"\r\n\"shader\" \"" + options.textureFolder + "/" +
        options.metashaderName + "\"\r\n\"alphamap\" \"" + options.alphamapFile + "\"\r\n";
    // Works on the finished header, so backslashes in the texture folder, the metashader name and
    // the alphamap path are all covered: "my\hills" is written as "my/hills".
    std::replace(header.begin(), header.end(), '\\', '/');
    out.Put(header);
    if (!options.exportAllTriangles && HasExcludedBorder(grid)) {
        // q3map2 stretches the alphamap over the bounds of the brushes it is given; with a border row or
        // column left out they are a cell short, so the full bounds are given instead.
        CVector3 mins, maxs;
        TerrainBrushBounds(grid, options.thinMesh != 0, mins, maxs);
        auto text = [](const CVector3& v) {
            return moraine::FormatFixed0(v.x) + " " + moraine::FormatFixed0(v.y) + " " +
                   moraine::FormatFixed0(v.z);
        };
        PutString(out, "min", text(mins));
        PutString(out, "max", text(maxs));
    }
    PutString(out, kExportMarkKey, ExportMark(options));
}

// Holds what stays the same for the brushes of one export. The brush number runs on from chunk to
// chunk, so a single writer has to serve the whole terrain.
struct BrushWriter {
    const CTerrainGrid& grid;
    const CExportOptions& options;
    const ExportProgress& progress;
    // This and the members below are initialised from grid and options, which therefore have to
    // stay declared above them.
    const CVector3 origin = grid.GetOrigin();
    const float* heights = grid.HeightBuffer(0);
    const float flatBottom = origin.z - float(kBrushDepthBelowOrigin);
    // Upper bound for the bytes of one brush: five lines with three points and up to 40 characters
    // of fixed text each, one top and four side shader names, and 64 for the comment, the number
    // and the braces. Begin reserves this much and the copying relies on it, so a longer line
    // format needs a larger bound.
    const size_t brushBound = 64 + 5 * (3 * sizeof(FormattedPoint::text) + 40) + options.topShader.size() +
                              4 * options.sideShader.size();
    int written = 0;

    // Triangles first..last-1 into the text.
    void WriteChunk(std::string& text, int first, int last) {
        BrushBlock block(text);
        const int total = grid.triangleCount();
        for (int t = first; t < last; ++t) {
            // An excluded triangle gets no brush and uses up no brush number, but it still counts
            // as progress; otherwise the progress would stop short of the total when the last
            // triangles are excluded.
            if (grid.IsExcluded(t) && !options.exportAllTriangles) {
                if (progress) progress(t + 1, total);
                continue;
            }
            int v[3];
            grid.TriangleVertices(t, v);
            WriteBrush(block, v);
            if (progress) progress(t + 1, total);
        }
    }

    // Merged triangles first..last-1 into the text.
    void WriteMergedChunk(std::string& text, const std::vector<CMergedTriangle>& triangles, int first,
                          int last) {
        // There is no test for excluded triangles here, as MergedTerrain has already passed
        // exportAllTriangles on to the merge.
        BrushBlock block(text);
        const int total = static_cast<int>(triangles.size());
        for (int t = first; t < last; ++t) {
            WriteBrush(block, triangles[size_t(t)].v);
            if (progress) progress(t + 1, total);
        }
    }

    // One five-sided brush under the triangle of grid vertices v (counter-clockwise from above).
    void WriteBrush(BrushBlock& block, const int v[3]) {
        const int vertsX = grid.vertsX();
        FormattedPoint top[3], bottom[3];
        for (int k = 0; k < 3; ++k) {
            // Vertices are numbered row by row: with 65 vertices in a row, vertex 133 is column 3
            // of row 2.
            const float x = grid.GetColumnX(v[k] % vertsX) + origin.x;
            const float y = grid.GetRowY(v[k] / vertsX) + origin.y;
            // The height is floored before the origin is added. With an origin of 0.5 the order
            // matters: 10.7 gives 10.5 this way but 11 the other way round. TerrainBrushBounds and
            // CheckExportGeometry use the same order.
            const float z = std::floor(heights[v[k]]) + origin.z;
            top[k] = Format({x, y, z});
            // A thin mesh's bottom follows the shape of the surface at a fixed depth, whereas the
            // bottoms of a normal terrain share one flat level.
            bottom[k] = Format({x, y, options.thinMesh ? z - float(kThinMeshDepth) : flatBottom});
        }
        const FormattedPoint &a = top[0], &b = top[1], &c = top[2];
        const FormattedPoint &d = bottom[0], &e = bottom[1], &f = bottom[2];
        char* p = block.Begin(brushBound);
        p = Copy(p, "// brush ");
        // Numbers start at 0 and the count is raised after use, so at the end it equals the number
        // of brushes written.
        p = std::to_chars(p, p + 16, written++).ptr;
        p = Copy(p, "\r\n{\r\n");
        // The vertices run counter-clockwise from above, so a, c, b is clockwise, the order that
        // makes a plane face up in the map format. The bottom takes d, e, f, the opposite turn,
        // and faces down.
        p = PutPlane(p, a, c, b, options.topShader);
        p = PutPlane(p, d, e, f, options.sideShader);
        // The three sides stand on the edges c-a, a-b and b-c, in that order. Two top or bottom
        // corners plus one from the other level fix each plane, which is vertical because the
        // bottom corners lie straight below the top ones.
        p = PutPlane(p, a, d, f, options.sideShader);
        p = PutPlane(p, d, a, b, options.sideShader);
        p = PutPlane(p, b, c, f, options.sideShader);
        block.End(Copy(p, "}\r\n"));
    }
};

int WriteTriangleBrushes(MapTextWriter& out, const CMapExportInput& input, const CExportOptions& options,
                         const ExportProgress& progress) {
    const CTerrainGrid& grid = *input.grid;
    const std::function<bool()>& stop = input.stop;
    BrushWriter writer{grid, options, progress};
    // In chunks of triangles, so that a writer with a sink can hand the text on between them.
    constexpr int kChunk = 2048;
    if (options.optimise) {
        // The shared pointer is held for the whole loop because merged below is a mere reference
        // into its list.
        const auto shared = MergedTerrainOf(input, options);
        const std::vector<CMergedTriangle>& merged = *shared;
        const int total = static_cast<int>(merged.size());
        for (int first = 0; first < total; first += kChunk) {
            // Stopping is possible between chunks, not within one: the brushes written so far are
            // whole and stay in the text, and the returned count covers just those.
            if (stop && stop()) break;
            writer.WriteMergedChunk(out.Text(), merged, first, std::min(total, first + kChunk));
            out.FlushPoint();
        }
        return writer.written;
    }
    // The last chunk may be shorter: 5000 triangles are written as 0 to 2047, 2048 to 4095 and
    // 4096 to 4999.
    for (int first = 0; first < grid.triangleCount(); first += kChunk) {
        if (stop && stop()) break;
        writer.WriteChunk(out.Text(), first, std::min(grid.triangleCount(), first + kChunk));
        out.FlushPoint();
    }
    return writer.written;
}

// The model's path relative to the work mod folder with forward slashes, spelled as path spells it.
std::string ModelMapPath(const CMapModelEntity& model, const std::string& gameBasePath) {
    std::string base = gameBasePath;
    // Without its trailing separators the folder's length is the index at which the path must hold
    // a separator.
    while (!base.empty() && (base.back() == '/' || base.back() == '\\'))
        base.pop_back();
    const std::string path = model.path;
    // Case is ignored when comparing, but the result is cut from the path's own spelling: folder
    // "/games/work/" and path "/games/Work/models/Tree.md3" give "models/Tree.md3". The test for a
    // separator keeps "/games/workshop/a.md3" from passing as part of "/games/work".
    if (!base.empty() && path.size() > base.size() + 1 &&
        LowerAscii(path.substr(0, base.size())) == LowerAscii(base) &&
        (path[base.size()] == '/' || path[base.size()] == '\\')) {
        std::string relative = path.substr(base.size() + 1);
        std::replace(relative.begin(), relative.end(), '\\', '/');
        return relative;
    }
    // A path that does not begin with the work folder cannot be shortened this way, so the model's
    // prepared map name is used.
    return model.mapPath;
}

// The shortest text that reads back as the same float ("45", "1.5").
std::string ShortNumber(float value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    // std::to_chars writes no closing zero byte, so the string is built from the end it returns.
    return std::string(text, result.ptr);
}

// Writes each model as a misc_model entity of its own, after the terrain's func_group has been
// closed.
void WriteModels(MapTextWriter& out, const CMapExportInput& input, const std::string& mark) {
    const CVector3& origin = input.grid->GetOrigin();
    for (const CMapModelEntity& model : input.models) {
        out.Put("// entity x\r\n{\r\n\"origin\" \"");
        out.PutFixed0(model.position.x + origin.x);
        out.PutChar(' ');
        out.PutFixed0(model.position.y + origin.y);
        out.PutChar(' ');
        out.PutFixed0(model.position.z + origin.z);
        out.Put("\"\r\n");
        PutString(out, "model", ModelMapPath(model, input.gameBasePath));
        // The neutral values, angle 0 and scale 1, are left out, since a misc_model without these
        // keys is neither turned nor scaled.
        if (model.keys.angle != 0) PutString(out, "angle", ShortNumber(model.keys.angle));
        if (model.keys.scale != 1) PutString(out, "modelscale", ShortNumber(model.keys.scale));
        PutString(out, kExportMarkKey, mark);
        out.Put("\"classname\" \"misc_model\"\r\n}\r\n");
    }
}

} // namespace

// Keeps one entry per palette index even where no texture is set, because the vertices refer to
// entries by index; CheckExportable reports such gaps.
std::vector<CExportPaletteEntry> ExportPaletteFrom(const CAlphamapMan& palette) {
    std::vector<CExportPaletteEntry> entries(static_cast<size_t>(std::max(palette.GetCount(), 0)));
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].colour = palette.GetColour(static_cast<int>(i));
        if (const CTexture* texture = palette.GetTexture(static_cast<int>(i))) {
            entries[i].hasTexture = true;
            // Scripts name the file as the disk spells it: loose files are found case-sensitively.
            entries[i].texture.path = texture->diskPath.empty() ? texture->path : texture->diskPath;
            // A negative size would turn into a huge number as unsigned, so it is raised to 0
            // first.
            entries[i].texture.width = static_cast<unsigned>(std::max(texture->width, 0));
            entries[i].texture.height = static_cast<unsigned>(std::max(texture->height, 0));
        }
    }
    return entries;
}

// Takes down the placed models in the form the export reads; positions stay relative to the
// terrain, and WriteModels adds the origin.
std::vector<CMapModelEntity> ModelEntitiesFrom(const CModelMan& models) {
    std::vector<CMapModelEntity> entities;
    for (const auto& placed : models.placed) {
        // A placement without a model has no name to write and is passed over.
        if (!placed->model) continue;
        const CMd3Model& model = *placed->model;
        entities.push_back({placed->position, model.diskPath.empty() ? model.path : model.diskPath.string(),
                            model.MapPath(), placed->keys,
                            static_cast<int>(models.Require(model).surfaces.size())});
    }
    return entities;
}

// Tests model names as ModelMapPath will write them, not the full disk path, so a strange
// character in the work folder's own path does not block the export. The first bad name ends the
// check.
std::string CheckWrittenNames(const CMapExportInput& input) {
    for (const CMapModelEntity& model : input.models)
        if (const std::string name = ModelMapPath(model, input.gameBasePath); !IsWritableGameName(name))
            return "The model name \"" + name +
                   "\" cannot be written into a map: it holds a quote, a brace or a control character";
    for (const CExportPaletteEntry& entry : input.palette)
        if (entry.hasTexture && !IsWritableGameName(entry.texture.path))
            return "The texture name \"" + entry.texture.path +
                   "\" cannot be written into a map: it holds a quote, a brace or a control character";
    return {};
}

// Checks the folder, then the palette, the vertices' palette indices and finally the geometry, and
// returns the first failure, so the user sees one message at a time. An empty string means the
// export can go ahead.
std::string CheckExportable(const std::string& gameBasePath, const std::vector<CExportPaletteEntry>& palette,
                            const CTerrainGrid& grid) {
    if (gameBasePath.empty())
        return "You haven't still located your Quake3 work mod folder.\r\n\r\nOpen Preferences "
               "(Edit/Preferences) "
               "and browse for it now\r\nor Moraine will not be able to export.";
    const int count = static_cast<int>(palette.size());
    for (int i = 0; i < count; ++i) {
        if (!palette[size_t(i)].hasTexture)
            return "Texture not defined for palette index " + std::to_string(i);
        if (palette[size_t(i)].colour == 0) return "Color for index " + std::to_string(i) + " can't be BLACK";
    }
    for (int row = 0; row < grid.vertsY(); ++row) {
        for (int col = 0; col < grid.vertsX(); ++col) {
            // Valid indices run from 0 to count - 1: with four palette entries index 4 is refused,
            // and an empty palette fails at the first vertex. The message gives the row before the
            // column.
            const int index = grid.GetAlphaIndex(col, row);
            if (index < 0 || index >= count)
                return "Vertex at " + std::to_string(row) + " " + std::to_string(col) +
                       " has an invalid alphamap palette index\r\n\r\nYou must define the alphamap palette "
                       "first.";
        }
    }
    return CheckExportGeometry(grid);
}

// Looks at the four strips of cells along the edges and is true when at least one of them is
// excluded entirely. A single kept triangle is enough to hold an edge, since each half of a cell
// split along its diagonal spans the cell's full width and height.
bool HasExcludedBorder(const CTerrainGrid& grid) {
    const int cellsX = grid.cellsX(), cellsY = grid.cellsY();
    // Without cells a strip would be empty, and an empty strip would count as excluded.
    if (cellsX < 1 || cellsY < 1) return false;
    // The column and row ranges include both ends, so a strip one cell wide passes the same number
    // twice.
    auto excludedCells = [&](int col0, int row0, int col1, int row1) {
        for (int row = row0; row <= row1; ++row)
            for (int col = col0; col <= col1; ++col) {
                int t0 = 0, t1 = 0;
                grid.GetCellTriangles(col, row, t0, t1);
                if (!grid.IsExcluded(t0) || !grid.IsExcluded(t1)) return false;
            }
        return true;
    };
    return excludedCells(0, 0, 0, cellsY - 1) || excludedCells(cellsX - 1, 0, cellsX - 1, cellsY - 1) ||
           excludedCells(0, 0, cellsX - 1, 0) || excludedCells(0, cellsY - 1, cellsX - 1, cellsY - 1);
}

// Covers the whole grid, excluded triangles included, which is what the "min" and "max" keys need
// when border cells are left out.
void TerrainBrushBounds(const CTerrainGrid& grid, bool thinMesh, CVector3& mins, CVector3& maxs) {
    // The same single-precision sums the brush writer makes, so the rounded text matches its corners.
    const CVector3 origin = grid.GetOrigin();
    const float* heights = grid.HeightBuffer(0);
    float low = 0, high = 0;
    for (int i = 0; i < grid.vertexCount(); ++i) {
        const float top = std::floor(heights[i]) + origin.z;
        const float bottom =
            thinMesh ? top - float(kThinMeshDepth) : origin.z - float(kBrushDepthBelowOrigin);
        // The first vertex sets both ends; otherwise the initial 0 would stay as the lower bound
        // of a terrain that lies wholly above zero. Top and bottom are compared for both ends
        // because a deep enough vertex lies below the flat bottom.
        low = i == 0 ? std::min(top, bottom) : std::min({low, top, bottom});
        high = i == 0 ? std::max(top, bottom) : std::max({high, top, bottom});
    }
    const float x0 = grid.GetColumnX(0) + origin.x, x1 = grid.GetColumnX(grid.vertsX() - 1) + origin.x;
    const float y0 = grid.GetRowY(0) + origin.y, y1 = grid.GetRowY(grid.vertsY() - 1) + origin.y;
    mins = {std::min(x0, x1), std::min(y0, y1), low};
    maxs = {std::max(x0, x1), std::max(y0, y1), high};
}

// Refuses a terrain whose rounded corners would leave the compiler's coordinate range or fall
// together. Columns and rows go through the same loop, then the height range is tested separately.
std::string CheckExportGeometry(const CTerrainGrid& grid) {
    // Corners are written as whole numbers, computed in single precision as the brush writer does.
    const CVector3 origin = grid.GetOrigin();
    auto number = [](double v) {
        char text[64];
        std::snprintf(text, sizeof text, "%.6g", v);
        return std::string(text);
    };
    const struct {
        char axis;
        int count;
        std::function<float(int)> at;
    } axes[] = {{'X', grid.vertsX(), [&](int i) { return grid.GetColumnX(i) + origin.x; }},
                {'Y', grid.vertsY(), [&](int i) { return grid.GetRowY(i) + origin.y; }}};
    for (const auto& a : axes) {
        double previous = 0;
        for (int i = 0; i < a.count; ++i) {
            // Rounds to the whole number that the map text will hold, because neighbours may
            // differ as floats and still be written alike: columns at 10.6 and 11.4 both become
            // 11.
            const double corner = std::nearbyint(static_cast<double>(a.at(i)));
            // The comparison is negated so that NaN, which fails any ordered comparison, is
            // refused as well.
            if (!(std::fabs(corner) <= kMapCoordinateLimit))
                return std::string("The terrain reaches ") + a.axis + " = " + number(corner) +
                       ", beyond the " + number(kMapCoordinateLimit) + " units the map compiler accepts";
            // Corners have to rise strictly from one vertex to the next; equal ones would give
            // brushes without width, and falling ones would turn them inside out. The first vertex
            // has nothing to be compared with.
            if (i > 0 && corner <= previous)
                return std::string("Vertices ") + std::to_string(i - 1) + " and " + std::to_string(i) +
                       " along " + a.axis + " both fall on " + a.axis + " = " + number(corner) +
                       " in the map: cells must be at least one map unit wide there (cell width " +
                       number(a.axis == 'X' ? grid.cellWidthX() : grid.cellWidthY()) + ", origin " +
                       number(a.axis == 'X' ? origin.x : origin.y) + ")";
            previous = corner;
        }
    }
    // An empty grid has no lowest or highest height, and the iterators found for it must not be
    // read.
    if (grid.vertexCount() > 0) {
        const float* heights = grid.HeightBuffer(0);
        const auto [low, high] = std::minmax_element(heights, heights + grid.vertexCount());
        // The thin mesh option is not known here, so the lower of the two possible bottoms is
        // tested: the flat one below the origin, or the one under the lowest vertex.
        const double bottom = std::min<double>(origin.z - float(kBrushDepthBelowOrigin),
                                               std::floor(*low) + origin.z - float(kThinMeshDepth));
        const double top = std::floor(*high) + static_cast<double>(origin.z);
        for (double z : {bottom, top})
            if (!(std::fabs(z) <= kMapCoordinateLimit))
                return "The terrain reaches Z = " + number(z) + ", beyond the " +
                       number(kMapCoordinateLimit) + " units the map compiler accepts";
    }
    return {};
}

// Writes an axis-aligned box as six planes. The first corner must be the lower one on each axis,
// or the planes face the wrong way.
std::string WriteBoxBrush(int x1, int y1, int z1, int x2, int y2, int z2, const std::string& shader) {
    // Each row holds three corners of one face as x, y, z triples: the sides at y1, x2, y2 and x1,
    // then the top at z2 and the bottom at z1. Their order makes the face point outward.
    const int lines[6][9] = {
        {x1, y1, z1, x1, y1, z2, x2, y1, z2}, {x2, y1, z1, x2, y1, z2, x2, y2, z2},
        {x2, y2, z1, x2, y2, z2, x1, y2, z2}, {x1, y2, z1, x1, y2, z2, x1, y1, z2},
        {x1, y1, z2, x1, y2, z2, x2, y2, z2}, {x1, y1, z1, x2, y1, z1, x2, y2, z1},
    };
    MapTextWriter out;
    out.Put("{\r\n");
    for (const auto& line : lines) {
        for (int p = 0; p < 3; ++p) {
            out.Put("( ");
            for (int k = 0; k < 3; ++k) {
                // Point p begins at index p * 3, so the y of the third point is line[7].
                out.PutInt(line[p * 3 + k]);
                out.PutChar(' ');
            }
            out.Put(") ");
        }
        out.Put(shader);
        out.Put(" 0 0 0 0.500000 0.500000 0 0 0\r\n");
    }
    out.Put("}\r\n");
    return out.Text();
}

// Lists the single layers first and then each pair once with the lower index in front: three
// layers give _0, _1, _2, _0to1, _0to2 and _1to2, six names in all, or count + count * (count - 1)
// / 2.
void GetShaderNames(const std::string& folder, const std::string& base, int count, CTextBufferList& list) {
    list.RemoveAll();
    const std::string prefix = "textures/" + folder + "/" + base + "_";
    for (int i = 0; i < count; ++i)
        *list.AddTail() = (prefix + std::to_string(i)).c_str();
    for (int i = 0; i + 1 < count; ++i)
        for (int j = i + 1; j < count; ++j)
            *list.AddTail() = (prefix + std::to_string(i) + "to" + std::to_string(j)).c_str();
}

// Takes the remap target from the first line of the template that holds "textures/", read from
// that word to the line's end.
std::string VertexRemapShader(const std::filesystem::path& templatesDir, const std::string& templateName,
                              const std::string& textureFolder, const std::string& metashaderName) {
    CTextBuffer text;
    text.LoadFromFile(TemplateFile(templatesDir, templateName, "_vertexremap"));
    const int start = text.Find("textures/");
    const int lineFeed = start < 0 ? -1 : text.Find('\n', start);
    // When the template yields no such line ended by a line feed, a name is built from folder and
    // metashader instead, so there is a remap target in either case.
    if (lineFeed < 0) return "textures/" + textureFolder + "/" + metashaderName + ".vertex";
    CTextBuffer remap = text.Mid(start, lineFeed - start + 1);
    // The line was cut out with its line feed. Both line end characters are removed, so templates
    // with "\r\n" and "\n" give the same name.
    remap.Replace("\n", "");
    remap.Replace("\r", "");
    // With folder "hills" and metashader "valley", "textures/%NAME%.vertex" becomes
    // "textures/hills/valley.vertex".
    remap.Replace("%NAME%", (textureFolder + "/" + metashaderName).c_str());
    return remap.Str();
}

// Pairs each layer and blend shader name with the one remap target, written as "name;target";
// WriteWorldspawn turns each entry into a numbered key.
void BuildVertexRemapList(CTextBufferList& list, const std::filesystem::path& templatesDir,
                          const CExportOptions& options, int paletteCount) {
    list.RemoveAll();
    const std::string remap =
        VertexRemapShader(templatesDir, options.templateName, options.textureFolder, options.metashaderName);
    CTextBufferList names;
    GetShaderNames(options.textureFolder, options.metashaderName, paletteCount, names);
    for (const CTextBuffer& name : names)
        list.AddUnique((name.Str() + ";" + remap).c_str());
}

int WriteMapText(MapTextWriter& out, const CMapExportInput& input, const CExportOptions& options,
                 const CTextBufferList& remapList, const ExportProgress& progress) {
    const CTerrainGrid& grid = *input.grid;
    // About 550 bytes per brush of a large terrain; reserving once keeps the text from being copied as
    // it grows.
    out.Reserve(out.Size() +
                static_cast<size_t>(grid.triangleCount()) *
                    (560 + options.topShader.size() + 4 * options.sideShader.size()) +
                4096);
    // A map that receives the terrain has its own worldspawn, so the sky box, the remap keys and
    // the player start are left out together with it.
    if (!options.insertIntoMap) WriteWorldspawn(out, input, options, remapList);
    WriteTerrainHeader(out, grid, options, static_cast<int>(input.palette.size()));
    const int brushes = WriteTriangleBrushes(out, input, options, progress);
    // Closes the func_group that WriteTerrainHeader opened. It is written even when the brushes
    // were stopped early, so the braces still balance.
    out.Put("}\r\n");
    if (options.includeModels) WriteModels(out, input, ExportMark(options));
    const std::string mark = ExportMark(options);
    for (const CMapPointEntity& e : input.entities) {
        // Marked like the terrain and its models, so a later insert replaces them too.
        std::string text = PointEntityMapText(e.entity, e.entity.position + input.grid->GetOrigin());
        // The entity text has to end in "}\r\n": the mark goes in front of these last three
        // characters and so lands inside the braces.
        text.insert(text.size() - 3, "\"" + std::string(kExportMarkKey) + "\" \"" + mark + "\"\r\n");
        out.Put(text);
    }
    return brushes;
}

// Collects the vertices the merge has to keep before running it: those MergePinnedVertices names,
// then the ground under whatever stands on the terrain, so that merging within the tolerance does
// not shift the surface beneath it.
std::vector<CMergedTriangle> MergedTerrain(const CMapExportInput& input, const CExportOptions& options) {
    const CTerrainGrid& grid = *input.grid;
    std::vector<uint8_t> pinned = MergePinnedVertices(grid, options.exportAllTriangles != 0);
    // Models hold the ground under them in place just when they are exported; point entities and
    // keepGroundUnder do so regardless of this option.
    if (options.includeModels) {
        std::vector<CVector3> standing;
        for (const CMapModelEntity& model : input.models)
            standing.push_back(model.position);
        PinGroundUnder(grid, standing, pinned);
    }
    std::vector<CVector3> entities;
    for (const CMapPointEntity& e : input.entities)
        entities.push_back(e.entity.position);
    PinGroundUnder(grid, entities, pinned);
    PinGroundUnder(grid, input.keepGroundUnder, pinned);
    return MergeFlatGround(grid, options.optimiseTolerance, options.exportAllTriangles != 0, pinned);
}

// Saves merging the same terrain twice by taking a result the caller has stored in the input. That
// result must come from the same grid and options, as it is used without a comparison.
std::shared_ptr<const std::vector<CMergedTriangle>> MergedTerrainOf(const CMapExportInput& input,
                                                                    const CExportOptions& options) {
    if (input.merged) return input.merged;
    return std::make_shared<const std::vector<CMergedTriangle>>(MergedTerrain(input, options));
}

std::filesystem::path WorkModPath(const std::string& gameBasePath, const std::string& relative) {
    std::string native = relative;
    std::replace(native.begin(), native.end(), '\\', '/');
    // relative_path drops a leading root: joining "/scripts/a.shader" directly would replace the
    // base folder instead of extending it. The slashes are changed beforehand because a backslash
    // separates folders on Windows alone.
    return std::filesystem::path(gameBasePath) / std::filesystem::path(native).relative_path();
}

namespace {

// 131072 as "131,072".
std::string Thousands(long long value) {
    // The sign is set aside while the commas go in; otherwise -123456 would come out as
    // "-,123,456".
    std::string digits = std::to_string(value < 0 ? -value : value);
    // Works from the right, so a comma already inserted does not move the places still to come.
    // Stopping above 0 avoids a leading comma: 131072 gets one at 3 and none at 0.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(size_t(at), ",");
    return value < 0 ? "-" + digits : digits;
}

// Expects the name without "textures/", the form in which the sky shader is written into brush
// lines.
bool IsNoDraw(const std::string& shader) {
    const std::string lower = LowerAscii(shader);
    return lower == "common/caulk" || lower == "common/nodraw";
}

} // namespace

// A shader chosen in the options wins over the game's default. The default outside Quake III is
// one that IsNoDraw recognises, so ExportNotes then mentions a dark map.
std::string SkyShaderOf(const CExportOptions& options, bool isQuake3) {
    if (!options.skyShader.empty()) return options.skyShader;
    return isQuake3 ? "skies/q3dm0" : "common/caulk";
}

// Gathers remarks that do not stop the export, unlike the messages of CheckExportable. The
// conditions are independent of each other, so several notes can come from one export.
std::vector<std::string> ExportNotes(const CExportOptions& options, const CMapExportInput& input) {
    std::vector<std::string> notes;
    const CTerrainGrid& grid = *input.grid;
    // Sky box and player start are remarked on just for a map written from scratch; an insert
    // leaves both to the receiving map.
    const bool worldspawn = options.saveMap && !options.insertIntoMap;
    if (worldspawn && options.skybox && IsNoDraw(SkyShaderOf(options, input.isQuake3)))
        notes.push_back("The sky box is " + SkyShaderOf(options, input.isQuake3) +
                        ": the map will be dark (no sky and no light). Choose a sky shader under \"sky :\".");
    if (worldspawn && !options.skybox)
        notes.push_back("No sky box: unless the map is sealed otherwise, q3map2 stops with \"Backwards tree "
                        "volume\".");
    if (worldspawn && !options.playerStart)
        notes.push_back(
            "No info_player_start: unless the map has one otherwise, it leaks and its BSP holds no "
            "terrain.");
    if (options.saveAlphamap && NeedsTgaAlphamap(grid) && LowerAscii(options.alphamapFile).ends_with(".tga"))
        notes.push_back("The terrain is " + std::to_string(grid.vertsX()) + " x " +
                        std::to_string(grid.vertsY()) + " vertices: q3map2 reads PCX alphamaps only below " +
                        std::to_string(kMaxPcxAlphamapWidth) + " x " + std::to_string(kMaxPcxAlphamapHeight) +
                        " pixels, so the alphamap is written as a TGA (" + options.alphamapFile + ").");
    if (options.saveMap) {
        const size_t three = CountThreeLayerTriangles(grid);
        if (three > 0)
            notes.push_back(
                Thousands(static_cast<long long>(three)) +
                (three == 1 ? " triangle holds" : " triangles hold") +
                " three palette indices: q3map2 blends only the lowest and the highest index of a "
                "triangle, so the middle one is lost there (the Compiled mode marks them).");
    }
    if (options.saveMap && !input.entities.empty()) {
        // The game turns every info_player_start into a deathmatch spawn point; the export's own player
        // start counts too.
        int spawns = worldspawn && options.playerStart ? 1 : 0;
        int weapons = 0;
        for (const CMapPointEntity& e : input.entities) {
            const std::string name = LowerAscii(e.entity.classname);
            if (name == "info_player_deathmatch" || name == "info_player_start") ++spawns;
            if (name.starts_with("weapon_")) ++weapons;
            // Both heights are relative to the terrain's origin, so they can be compared directly.
            if (name == "light" && e.entity.position.z < e.ground)
                notes.push_back("The light at " + std::to_string(std::lround(e.entity.position.x)) + " " +
                                std::to_string(std::lround(e.entity.position.y)) +
                                " lies under the terrain: it lights nothing the player sees.");
        }
        // The player start written by the export plus one info_player_deathmatch makes two and
        // gives no note; either alone gives "1 spawn point". This block is skipped when the input
        // has no point entities.
        if (spawns < 2)
            notes.push_back("The map has " + std::to_string(spawns) + " spawn point" +
                            (spawns == 1 ? "" : "s") +
                            ": a deathmatch map needs at least two (info_player_deathmatch).");
        if (weapons == 0)
            notes.push_back("The map has no weapon: players only have the machinegun and gauntlet.");
    }
    // What follows concerns the size of the map, so an export without one returns before the
    // estimate is made.
    if (!options.saveMap) return notes;
    const CMapBudget budget = EstimateMapBudget(input, options);
    if (budget.drawSurfaces > kDrawSurfaceLimit) {
        // The suggested limit leaves 4096 surfaces to spare: an estimate of 70000 gives 74096. It
        // is written without commas because it is meant to be passed on the command line.
        notes.push_back("The map makes " + Thousands(budget.drawSurfaces) + " draw surfaces" +
                        (budget.modelSurfaces > 0
                             ? " (" + Thousands(budget.modelSurfaces) + " of them models')"
                             : std::string()) +
                        ", more than the " + Thousands(kDrawSurfaceLimit) +
                        " q3map2 compiles by default: pass -maxmapdrawsurfs " +
                        std::to_string(budget.drawSurfaces + 4096) + " to q3map2.");
    }
    if (budget.brushes > kClassicBrushLimit)
        notes.push_back("The map holds " + Thousands(budget.brushes) + " brushes, more than the " +
                        Thousands(kClassicBrushLimit) + " of Quake III's classic limits.");
    if (budget.brushSides > kBrushSideLimit)
        notes.push_back("The map holds " + Thousands(budget.brushSides) + " brush sides, more than the " +
                        Thousands(kBrushSideLimit) + " of Quake III's classic limits.");
    if (budget.entities > kGameEntityLimit)
        notes.push_back(
            "The map holds " + Thousands(budget.entities) + " entities the game spawns, more than the " +
            Thousands(kGameEntityLimit) +
            " Quake III has room for: the game stops loading it with \"G_Spawn: no free entities\".");
    return notes;
}

} // namespace moraine
