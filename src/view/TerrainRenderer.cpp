/*
 * Keeps a GL copy of the document's terrain and draws it in the modes of TerrainStyle. Document
 * notices arrive in OnNotice, which only records stale parts and row ranges; Sync later uploads
 * those, or rebuilds everything when the grid's size has changed, and Draw then draws from the
 * buffers. Every vertex is stored twice so that each triangle has a vertex of its own to carry
 * per-triangle data. A separate LineBatch holds the merged triangles' edges and is rebuilt in
 * Draw, when shown and stale. Initialise comes first, then Sync before a Draw that should show
 * changes, all in a current context.
 */
#include "view/TerrainRenderer.h"

#include "document/Document.h"
#include "mapio/TerrainExport.h"

#include <QImage>

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <unordered_set>

namespace moraine {

namespace {

// Invalid palette indices become this one, which draws black.
constexpr int kNoIndex = 256;
constexpr int kMaxLayerSize = 1024;

// Smallest power of two not below v, but at most kMaxLayerSize: 300 gives 512, 1024 stays, 3000
// stops at 1024, and 0 or less gives 1.
int NextPowerOfTwo(int v) {
    int p = 1;
    while (p < v && p < kMaxLayerSize)
        p *= 2;
    return p;
}

} // namespace

// Grows one bounding block, which may cover cells nobody touched: rows 2..3 with columns 5..6,
// then row 7 with columns 1..2, give rows 2..7 and columns 1..6. A negative ca means all columns
// and sticks until the range is reset; firstCol may then be negative, which Sync ignores because
// allCols is set.
void TerrainRenderer::RowRange::Add(int a, int b, int ca, int cb) {
    if (!any) {
        first = a, last = b, any = true;
        firstCol = ca, lastCol = cb, allCols = ca < 0;
        return;
    }
    first = std::min(first, a);
    last = std::max(last, b);
    allCols = allCols || ca < 0;
    firstCol = std::min(firstCol, ca);
    lastCol = std::max(lastCol, cb);
}

TerrainRenderer::TerrainRenderer(Document& document) : m_document(document) {
    // The callback captures this, so the object has to stay at one address until the destructor
    // unsubscribes.
    m_listener =
        m_document.Subscribe([this](const DocNotice& n) { OnNotice(n.changes, n.firstRow, n.lastRow); });
}

TerrainRenderer::~TerrainRenderer() {
    m_document.Unsubscribe(m_listener);
}

// Maps document changes to parts. Heights and colours also mark the triangles, because the
// per-triangle data holds slope classes, the flat height and the sorted indices of the corners. A
// geometry change without rows goes through InvalidateAll as well. Texture coordinates and the
// palette take no rows, as their uploads send everything.
void TerrainRenderer::OnNotice(unsigned changes, int firstRow, int lastRow) {
    if ((changes & kChangeGeometry) && firstRow < 0) InvalidateAll();
    if (changes & kChangeGeometry)
        Invalidate(kPartTopology | kPartTriangles | kPartPositions, firstRow, lastRow);
    if (changes & kChangeHeights) Invalidate(kPartPositions | kPartTriangles, firstRow, lastRow);
    if (changes & kChangeColours) Invalidate(kPartIndices | kPartTriangles, firstRow, lastRow);
    if (changes & kChangeTexCoords) Invalidate(kPartTexCoords);
    if (changes & (kChangePalette | kChangeTextures)) Invalidate(kPartPalette);
    // The merge keeps painted edges and the ground under models and entities.
    if (changes & (kChangeGeometry | kChangeHeights | kChangeColours | kChangeModels | kChangeEntities))
        m_mergedDirty = true;
}

bool TerrainRenderer::Initialise(std::string& error) {
    m_gl.initializeOpenGLFunctions();
    static const std::vector<const char*> kAttributes = {"a_pos", "a_tex", "a_index", "a_tri",
                                                         "a_flatHeight"};
    for (int mode = 0; mode < kModes; ++mode)
        for (int frame = 0; frame < kFrames; ++frame)
            for (int smooth = 0; smooth < 2; ++smooth) {
                // Only modes 0 and 3 have a separate flat variant; the slots skipped here keep id
                // 0, so Use must pick index 1 for the other modes.
                if (smooth == 0 && mode != 0 && mode != 3) continue;
                Program& p = m_programs[mode][frame][smooth];
                const std::string defines = "#define MODE " + std::to_string(mode) + "\n#define FRAME " +
                                            std::to_string(frame) + "\n#define SMOOTH " +
                                            std::to_string(smooth) + "\n";
                p.id = BuildProgram(m_gl,
                                    {{GL_VERTEX_SHADER, "terrain.vert", defines},
                                     {GL_FRAGMENT_SHADER, "terrain.frag", defines + m_fragmentPrefix}},
                                    kAttributes, error);
                if (!p.id) {
                    Release();
                    return false;
                }
                m_gl.glUseProgram(p.id);
                // Sampler units are program state, so setting them once is enough. Draw binds the
                // texture array to unit 0, the palette to 1 and the cell texture to 3.
                m_gl.glUniform1i(m_gl.glGetUniformLocation(p.id, "u_textures"), 0);
                m_gl.glUniform1i(m_gl.glGetUniformLocation(p.id, "u_palette"), 1);
                m_gl.glUniform1i(m_gl.glGetUniformLocation(p.id, "u_cells"), 3);
                p.mvp = m_gl.glGetUniformLocation(p.id, "u_mvp");
                p.maxHeight = m_gl.glGetUniformLocation(p.id, "u_maxHeight");
                p.floorGrey = m_gl.glGetUniformLocation(p.id, "u_floorGrey");
                p.vertsX = m_gl.glGetUniformLocation(p.id, "u_vertsX");
                p.vertices = m_gl.glGetUniformLocation(p.id, "u_vertices");
                p.smooth = m_gl.glGetUniformLocation(p.id, "u_smooth");
                p.classes = m_gl.glGetUniformLocation(p.id, "u_class");
                p.colour = m_gl.glGetUniformLocation(p.id, "u_colour");
                p.smoothLines = m_gl.glGetUniformLocation(p.id, "u_smoothLines");
            }
    m_gl.glUseProgram(0);
    m_bare =
        BuildProgram(m_gl, {{GL_VERTEX_SHADER, "plain.vert", ""}, {GL_FRAGMENT_SHADER, "plain.frag", ""}},
                     {"a_pos", "a_colour"}, error);
    if (!m_bare || !m_merged.Initialise(error)) {
        Release();
        return false;
    }
    m_bareMvp = m_gl.glGetUniformLocation(m_bare, "u_mvp");
    m_gl.glGenVertexArrays(1, &m_vao);
    m_mergedDirty = true;
    // Doubles as the mark that Initialise finished: it is set after the last step that can fail,
    // so a zero here tells Release that the buffers and textures below were not made.
    m_program = m_programs[0][0][1].id;

    unsigned buffers[8];
    m_gl.glGenBuffers(8, buffers);
    m_positions = buffers[0], m_texCoords = buffers[1], m_indices = buffers[2], m_elements = buffers[3];
    m_lines = buffers[4], m_triangleBuffer = buffers[5], m_paletteBuffer = buffers[6],
    m_provoked = buffers[7];
    unsigned textures[3];
    m_gl.glGenTextures(3, textures);
    m_paletteTexture = textures[0], m_textureArray = textures[1], m_cellTexture = textures[2];
    // Fresh buffers have no storage, so the next Sync must rebuild; the forgotten signature makes
    // UploadPalette fill the new texture array even when the palette is unchanged.
    m_rebuild = true;
    m_paletteTextures.clear();
    return true;
}

void TerrainRenderer::Release() {
    for (auto& modes : m_programs)
        for (auto& frames : modes)
            for (Program& p : frames) {
                if (p.id) m_gl.glDeleteProgram(p.id);
                p = Program();
            }
    if (m_bare) m_gl.glDeleteProgram(m_bare);
    m_bare = 0;
    m_merged.Release();
    if (m_vao) m_gl.glDeleteVertexArrays(1, &m_vao);
    m_vao = 0;
    if (!m_program) return;
    const unsigned buffers[8] = {m_positions, m_texCoords,      m_indices,       m_elements,
                                 m_lines,     m_triangleBuffer, m_paletteBuffer, m_provoked};
    m_gl.glDeleteBuffers(8, buffers);
    const unsigned textures[3] = {m_paletteTexture, m_textureArray, m_cellTexture};
    m_gl.glDeleteTextures(3, textures);
    m_program = 0;
}

// A negative firstRow marks the parts as stale from end to end; otherwise the rows join each
// part's range. Bit i of parts stands for m_rows[i], the same number that Sync passes to rows().
void TerrainRenderer::Invalidate(unsigned parts, int firstRow, int lastRow, int firstCol, int lastCol) {
    if (firstRow < 0) {
        m_whole |= parts;
        return;
    }
    for (int i = 0; i < 5; ++i)
        if (parts & (1u << i)) m_rows[i].Add(firstRow, lastRow, firstCol, lastCol);
    m_whole |= parts & kPartPalette;
}

// Brings the buffers up to date and clears the marks; before Initialise it returns with them kept.
// A grid of another size forces a rebuild, as the buffers' sizes and offsets depend on the vertex
// counts.
void TerrainRenderer::Sync(Document& document) {
    m_stats = {};
    if (!m_program) return;
    const CTerrainGrid& grid = document.grid();
    if (grid.vertsX() != m_vertsX || grid.vertsY() != m_vertsY) m_rebuild = true;
    // Element buffer bindings belong to a vertex array object in a core context.
    m_gl.glBindVertexArray(m_vao);
    if (m_rebuild) {
        Rebuild(document);
        m_gl.glBindVertexArray(0);
        return;
    }
    const int lastVertexRow = m_vertsY - 1, lastCellRow = m_cellsY - 1, lastVertexCol = m_vertsX - 1;
    int firstCol = 0, lastCol = lastVertexCol;
    // Takes the pending range of one part: returns whether anything is stale, writes the rows
    // clamped to the grid, and leaves the columns in firstCol and lastCol. The next call
    // overwrites those, so an upload that uses columns has to follow its own rows() call.
    auto rows = [&](int part, int& first, int& last) {
        RowRange& r = m_rows[part];
        const bool whole = (m_whole & (1u << part)) != 0;
        const bool any = whole || r.any;
        first = whole ? 0 : std::clamp(r.first, 0, lastVertexRow);
        last = whole ? lastVertexRow : std::clamp(r.last, 0, lastVertexRow);
        const bool allCols = whole || r.allCols;
        firstCol = allCols ? 0 : std::clamp(r.firstCol, 0, lastVertexCol);
        lastCol = allCols ? lastVertexCol : std::clamp(r.lastCol, 0, lastVertexCol);
        r = RowRange();
        return any && m_vertsY > 0 && m_vertsX > 0;
    };
    int first, last;
    if (rows(0, first, last)) UploadPositions(document, first, last, firstCol, lastCol);
    if (m_whole & kPartTexCoords) UploadTexCoords(document);
    if (rows(2, first, last)) UploadIndices(document, first, last);
    // A vertex touches the cells on each side of it.
    if (rows(3, first, last) && m_cellsX > 0)
        UploadTriangles(document, std::max(0, first - 1), std::min(last, lastCellRow),
                        std::max(0, firstCol - 1), std::min(lastCol, m_cellsX - 1));
    // Vertex rows 4..6 mean cell rows 3..6; the last vertex row starts no cells, hence the cut to
    // lastCellRow. Columns are dropped, as topology is resent in full rows.
    if (rows(4, first, last)) UploadTopology(document, std::max(0, first - 1), std::min(last, lastCellRow));
    if (m_whole & kPartPalette) UploadPalette(document);
    m_whole = 0;
    m_gl.glBindVertexArray(0);
}

// Allocates storage for the grid's present size and fills it through the same upload methods as
// partial updates. The counts are set first because those methods compute their offsets from them.
// Sync has already bound m_vao, which the element buffer bindings need.
void TerrainRenderer::Rebuild(Document& document) {
    const CTerrainGrid& grid = document.grid();
    m_vertsX = grid.vertsX(), m_vertsY = grid.vertsY();
    m_cellsX = grid.cellsX(), m_cellsY = grid.cellsY();
    m_triangles = grid.triangleCount();
    // Two copies of every vertex: the second one provokes a triangle of the cell south-west of it.
    const size_t vertices = 2 * static_cast<size_t>(grid.vertexCount());
    m_gl.glBindBuffer(GL_ARRAY_BUFFER, m_positions);
    m_gl.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices * 3 * sizeof(float)), nullptr,
                      GL_DYNAMIC_DRAW);
    m_gl.glBindBuffer(GL_ARRAY_BUFFER, m_texCoords);
    m_gl.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices * 2 * sizeof(float)), nullptr,
                      GL_STATIC_DRAW);
    m_gl.glBindBuffer(GL_ARRAY_BUFFER, m_indices);
    m_gl.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices * sizeof(float)), nullptr,
                      GL_DYNAMIC_DRAW);
    m_gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    m_gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_elements);
    m_gl.glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(size_t(m_triangles) * 3 * 4), nullptr,
                      GL_STATIC_DRAW);
    m_gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_provoked);
    m_gl.glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(size_t(m_triangles) * 3 * 4), nullptr,
                      GL_STATIC_DRAW);
    m_gl.glBindTexture(GL_TEXTURE_2D, m_cellTexture);
    // At least one texel, so an empty grid still leaves a complete texture. Integer textures
    // cannot be filtered and no mipmaps exist here, so both filters have to be GL_NEAREST.
    m_gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_R8UI, std::max(1, m_cellsX), std::max(1, m_cellsY), 0,
                      GL_RED_INTEGER, GL_UNSIGNED_BYTE, nullptr);
    m_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    m_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    m_gl.glBindTexture(GL_TEXTURE_2D, 0);
    // Lines along every vertex row and every vertex column: the quad frame and the wires.
    std::vector<uint32_t>& lines = m_uintScratch;
    lines.clear();
    for (int r = 0; r < m_vertsY; ++r)
        for (int c = 0; c + 1 < m_vertsX; ++c) {
            lines.push_back(static_cast<uint32_t>(c + r * m_vertsX));
            lines.push_back(static_cast<uint32_t>(c + 1 + r * m_vertsX));
        }
    for (int c = 0; c < m_vertsX; ++c)
        for (int r = 0; r + 1 < m_vertsY; ++r) {
            lines.push_back(static_cast<uint32_t>(c + r * m_vertsX));
            lines.push_back(static_cast<uint32_t>(c + (r + 1) * m_vertsX));
        }
    m_lineIndices = static_cast<int>(lines.size());
    m_gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_lines);
    m_gl.glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(lines.size() * 4), lines.data(),
                      GL_STATIC_DRAW);
    m_gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    m_gl.glBindBuffer(GL_ARRAY_BUFFER, m_triangleBuffer);
    m_gl.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices * sizeof(ProvokedTriangle)), nullptr,
                      GL_DYNAMIC_DRAW);
    m_gl.glBindBuffer(GL_ARRAY_BUFFER, 0);

    m_rebuild = false;
    // Everything is uploaded below, so pending marks are dropped and cause no second upload at the
    // next Sync.
    m_whole = 0;
    for (RowRange& r : m_rows)
        r = RowRange();
    // UploadPositions writes into this list by row and takes its maximum, so it must have its full
    // length first.
    m_rowHighest.assign(static_cast<size_t>(m_vertsY), 0.0f);
    if (m_vertsY > 0 && m_vertsX > 0) {
        UploadPositions(document, 0, m_vertsY - 1, 0, m_vertsX - 1);
        UploadIndices(document, 0, m_vertsY - 1);
    }
    UploadTexCoords(document);
    if (m_cellsY > 0 && m_cellsX > 0) {
        UploadTriangles(document, 0, m_cellsY - 1, 0, m_cellsX - 1);
        UploadTopology(document, 0, m_cellsY - 1);
    }
    UploadPalette(document);
    m_stats.rebuilt = true;
}

// Sends x, y, z for a block of vertices to both copies and refreshes the highest point. The ranges
// include both ends, must lie within the grid and must not be empty; Sync and Rebuild see to that.
void TerrainRenderer::UploadPositions(Document& document, int first, int last, int firstCol, int lastCol) {
    const CTerrainGrid& grid = document.grid();
    const float* heights = grid.HeightBuffer(1);
    std::vector<float>& out = m_floatScratch;
    const size_t span = static_cast<size_t>(lastCol - firstCol + 1), vx = static_cast<size_t>(m_vertsX);
    out.resize(static_cast<size_t>(last - first + 1) * span * 3);
    size_t k = 0;
    for (int r = first; r <= last; ++r) {
        const float y = grid.GetRowY(r);
        for (int c = firstCol; c <= lastCol; ++c) {
            out[k++] = grid.GetColumnX(c);
            out[k++] = y;
            out[k++] = heights[static_cast<size_t>(c) + static_cast<size_t>(r) * vx];
        }
    }
    if (span == vx) {
        UploadBothCopies(m_positions, size_t(first) * vx * 12, out.size() * sizeof(float), out.data(), 12);
    } else {
        // A band of columns: each row's stretch where it lies in the buffer.
        m_gl.glBindBuffer(GL_ARRAY_BUFFER, m_positions);
        // With 5 by 4 vertices, row 2 and firstCol 1, the first copy starts at (2 * 5 + 1) * 12 =
        // 132 bytes and the second at ((4 + 2) * 5 + 1) * 12 = 372.
        for (int r = first; r <= last; ++r)
            for (size_t copy = 0; copy < 2; ++copy)
                m_gl.glBufferSubData(
                    GL_ARRAY_BUFFER,
                    static_cast<GLintptr>(((copy * size_t(m_vertsY) + size_t(r)) * vx + size_t(firstCol)) *
                                          12),
                    static_cast<GLsizeiptr>(span * 12), out.data() + size_t(r - first) * span * 3);
        m_gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    // Wires and Flat grey by height over the preview's highest point, as the grid's vertex colours do: the
    // highest of each row is kept, so that only the rows sent are read again.
    for (int r = first; r <= last; ++r) {
        // The whole row is read even for a band of columns, because lowering the old highest point
        // may leave the maximum in a column outside the band.
        const float* row = heights + static_cast<size_t>(r) * vx;
        float m = row[0];
        for (size_t c = 1; c < vx; ++c)
            m = std::max(m, row[c]);
        m_rowHighest[static_cast<size_t>(r)] = m;
    }
    // Rows outside the range still count through their kept values. A maximum of zero becomes 1,
    // so that the uniform is not zero.
    const float m = *std::max_element(m_rowHighest.begin(), m_rowHighest.end());
    m_maxHeight = m == 0.0f ? 1.0f : m;
    m_stats.rowsUploaded += last - first + 1;
    m_stats.bytesUploaded += 2 * out.size() * sizeof(float); // both copies
}

void TerrainRenderer::UploadTexCoords(Document& document) {
    const CTerrainGrid& grid = document.grid();
    std::vector<float>& out = m_floatScratch;
    out.assign(static_cast<size_t>(grid.vertexCount()) * 2, 0.0f);
    if (m_cellsX > 0 && m_cellsY > 0) {
        // Face rectangles follow on from one cell to the next, so each vertex has one coordinate.
        size_t k = 0;
        for (int r = 0; r < m_vertsY; ++r)
            for (int c = 0; c < m_vertsX; ++c) {
                // The last column and row of vertices start no cell, so they take the far side of
                // the last face: with 4 cells across, vertex 4 reads s1 of face 3.
                const CGridFace& f = grid.GetFace(std::min(c, m_cellsX - 1), std::min(r, m_cellsY - 1));
                out[k++] = c < m_cellsX ? f.s0 : f.s1;
                out[k++] = r < m_cellsY ? f.t0 : f.t1;
            }
    }
    UploadBothCopies(m_texCoords, 0, out.size() * sizeof(float), out.data(), 8);
    m_stats.bytesUploaded += 2 * out.size() * sizeof(float); // both copies
}

void TerrainRenderer::UploadIndices(Document& document, int first, int last) {
    const CTerrainGrid& grid = document.grid();
    std::vector<float>& out = m_floatScratch;
    out.resize(static_cast<size_t>(last - first + 1) * static_cast<size_t>(m_vertsX));
    size_t k = 0;
    for (int r = first; r <= last; ++r)
        for (int c = 0; c < m_vertsX; ++c) {
            const int index = grid.GetAlphaIndex(c, r);
            // Anything outside 0..255 becomes 256, the palette's black entry: 17 stays 17, while
            // -1 and 300 both give 256.
            out[k++] = static_cast<float>(index >= 0 && index < kNoIndex ? index : kNoIndex);
        }
    UploadBothCopies(m_indices, size_t(first) * size_t(m_vertsX) * 4, out.size() * sizeof(float), out.data(),
                     4);
    m_stats.bytesUploaded += 2 * out.size() * sizeof(float); // both copies
}

// Writes the same bytes twice, at offset and again one full set of vertices further on: with 5 by
// 4 vertices and a stride of 12 the second copy begins at byte 240. The range has to be
// contiguous, so bands of columns cannot come this way.
void TerrainRenderer::UploadBothCopies(unsigned buffer, size_t offset, size_t bytes, const void* data,
                                       size_t stride) {
    m_gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
    for (size_t copy = 0; copy < 2; ++copy)
        m_gl.glBufferSubData(
            GL_ARRAY_BUFFER,
            static_cast<GLintptr>(offset + copy * size_t(m_vertsX) * size_t(m_vertsY) * stride),
            static_cast<GLsizeiptr>(bytes), data);
    m_gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Works out the corners' sorted palette indices, a colour class and the flat height of each
// triangle, and stores them at the vertex that provokes it. Heights come from the same buffer as
// in UploadPositions. Ranges are in cells and include both ends.
void TerrainRenderer::UploadTriangles(Document& document, int firstCell, int lastCell, int firstCol,
                                      int lastCol) {
    const CTerrainGrid& grid = document.grid();
    const float* heights = grid.HeightBuffer(1);
    const bool showFlat = grid.showFlat(), showSteep = grid.showSteep(), showExcluded = grid.showExcluded();
    m_anyClass = showFlat || showSteep || showExcluded;
    // The first triangle of cell (c, r) is provoked by the first copy of vertex (c, r), the second by the
    // second copy of vertex (c + 1, r + 1): the first copies of rows firstCell..lastCell and the second
    // copies of the rows above them.
    // A band of cell columns keeps the buffer's row layout in a narrower scratch: a row of span + 1
    // entries, whose first first copy and last second copy stay unused.
    const size_t rows = static_cast<size_t>(lastCell - firstCell + 1), width = static_cast<size_t>(m_vertsX);
    const bool band = firstCol > 0 || lastCol < m_cellsX - 1;
    // For cell columns 3..5 span is 4: cell 3 fills entry 0 of its row among the first copies and
    // entry 1 among the second, cell 5 fills entries 2 and 3.
    const size_t span = band ? static_cast<size_t>(lastCol - firstCol + 2) : width;
    const int offsetCol = band ? firstCol : 0;
    std::vector<ProvokedTriangle>& out = m_provokedScratch;
    out.assign(2 * rows * span, ProvokedTriangle());
    // Row 0 of this half stands for vertex row firstCell + 1, since the second triangle hangs on
    // the corner one row up.
    ProvokedTriangle* second = out.data() + rows * span;
    for (int r = firstCell; r <= lastCell; ++r)
        for (int c = firstCol; c <= lastCol; ++c)
            for (int half = 0; half < 2; ++half) {
                const int t = 2 * (c + r * m_cellsX) + half;
                int v[3];
                grid.TriangleVertices(t, v);
                std::array<int, 3> idx;
                for (int k = 0; k < 3; ++k) {
                    const int i = grid.GetAlphaIndex(v[k]);
                    idx[static_cast<size_t>(k)] = i >= 0 && i < kNoIndex ? i : kNoIndex;
                }
                // Sorting makes the triple independent of corner order and puts invalid indices
                // last: 7, -1, 2 becomes 2, 7, 256.
                std::sort(idx.begin(), idx.end());
                // Ends up in the low two bits of colourClass; the diagonal adds 4, so steep (2)
                // with the diagonal set gives 6.
                uint16_t cls = 0;
                // Excluded wins over steep and steep over flat, each only when its switch is on.
                // The triangle is fetched only if a slope class is to be shown.
                if (showExcluded && grid.IsExcluded(t))
                    cls = 3;
                else if (showSteep || showFlat) {
                    const auto tri = grid.GetTriangle(t);
                    if (showSteep && tri.IsSteep())
                        cls = 2;
                    else if (showFlat && tri.IsFlat())
                        cls = 1;
                }
                const size_t row = static_cast<size_t>(r - firstCell),
                             at = static_cast<size_t>(c - offsetCol);
                ProvokedTriangle& p = half == 0 ? out[row * span + at] : second[row * span + at + 1];
                p.sorted[0] = static_cast<uint16_t>(idx[0]);
                p.sorted[1] = static_cast<uint16_t>(idx[1]);
                p.sorted[2] = static_cast<uint16_t>(idx[2]);
                // The way of the cell's diagonal rides along for the triangle frame.
                p.colourClass = static_cast<uint16_t>(cls | (grid.GetFace(c, r).diagonal != 0 ? 4 : 0));
                // Flat shading takes the colour of the triangle's last corner.
                p.flatHeight = heights[v[2]];
            }
    const size_t stride = sizeof(ProvokedTriangle), copy = width * static_cast<size_t>(m_vertsY) * stride;
    m_gl.glBindBuffer(GL_ARRAY_BUFFER, m_triangleBuffer);
    if (!band) {
        m_gl.glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(size_t(firstCell) * width * stride),
                             static_cast<GLsizeiptr>(rows * width * stride), out.data());
        m_gl.glBufferSubData(GL_ARRAY_BUFFER,
                             static_cast<GLintptr>(copy + size_t(firstCell + 1) * width * stride),
                             static_cast<GLsizeiptr>(rows * width * stride), second);
    } else {
        // First copies of vertex columns firstCol..lastCol, second copies of firstCol + 1..lastCol + 1.
        const size_t used = span - 1;
        for (size_t row = 0; row < rows; ++row) {
            const size_t r = size_t(firstCell) + row;
            // The unused entries are left out here, because those vertices carry data of cells
            // beside the band. For columns 3..5, the first copy of column 6 belongs to cell 6 and
            // the second copy of column 3 to cell 2.
            m_gl.glBufferSubData(GL_ARRAY_BUFFER,
                                 static_cast<GLintptr>((r * width + size_t(firstCol)) * stride),
                                 static_cast<GLsizeiptr>(used * stride), out.data() + row * span);
            m_gl.glBufferSubData(
                GL_ARRAY_BUFFER,
                static_cast<GLintptr>(copy + ((r + 1) * width + size_t(firstCol) + 1) * stride),
                static_cast<GLsizeiptr>(used * stride), second + row * span + 1);
        }
    }
    m_gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    m_stats.bytesUploaded += out.size() * stride;
}

// Sends the corner indices twice: as the grid gives them to m_elements, and turned to m_provoked.
// The turning is done in place in the shared scratch, so the first upload has to come before it.
// Needs m_vao bound, as element buffers are bound here.
void TerrainRenderer::UploadTopology(Document& document, int firstCell, int lastCell) {
    const CTerrainGrid& grid = document.grid();
    // Cell rows become a run of triangles: with 4 cells across, rows 2..3 are triangles 16 to 31.
    // Three 4-byte indices each make the buffer offset 12 bytes per triangle.
    const int firstTri = 2 * firstCell * m_cellsX, endTri = 2 * (lastCell + 1) * m_cellsX;
    std::vector<uint32_t>& out = m_uintScratch;
    out.resize(static_cast<size_t>(endTri - firstTri) * 3);
    size_t k = 0;
    for (int t = firstTri; t < endTri; ++t) {
        int v[3];
        grid.TriangleVertices(t, v);
        for (int c = 0; c < 3; ++c)
            out[k++] = static_cast<uint32_t>(v[c]);
    }
    m_gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_elements);
    m_gl.glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLintptr>(size_t(firstTri) * 12),
                         static_cast<GLsizeiptr>(out.size() * 4), out.data());
    m_stats.bytesUploaded += 2 * out.size() * 4;
    // The same triangles turned (the winding kept) to end on their provoking copy: the south-west corner
    // for the first triangle of a cell, the second copy of the north-east corner for the second.
    const uint32_t vertexCount = static_cast<uint32_t>(m_vertsX) * static_cast<uint32_t>(m_vertsY);
    for (int t = firstTri; t < endTri; ++t) {
        uint32_t* corners = &out[static_cast<size_t>(t - firstTri) * 3];
        const int cell = t / 2;
        const int col = cell % m_cellsX, row = cell / m_cellsX;
        const uint32_t target = (t & 1) == 0 ? static_cast<uint32_t>(col + row * m_vertsX)
                                             : static_cast<uint32_t>(col + 1 + (row + 1) * m_vertsX);
        // Turning (0, 1, 6) once gives (1, 6, 0), which ends on target 0. Two turns reach any
        // corner, provided the target is one of the three.
        for (int turn = 0; turn < 2 && corners[2] != target; ++turn)
            std::rotate(corners, corners + 1, corners + 3);
        // The search above compares first-copy numbers, so the shift comes after it. The first
        // copy of this vertex is left to the cell north-east of it.
        if (t & 1) corners[2] += vertexCount;
    }
    m_gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_provoked);
    m_gl.glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLintptr>(size_t(firstTri) * 12),
                         static_cast<GLsizeiptr>(out.size() * 4), out.data());
    m_gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    // Which way each cell's diagonal runs, for the triangle frame.
    std::vector<uint8_t> rising(static_cast<size_t>(endTri - firstTri) / 2);
    for (size_t i = 0; i < rising.size(); ++i)
        rising[i] = grid.GetFace(firstCell * m_cellsX + static_cast<int>(i)).diagonal != 0 ? 1 : 0;
    m_gl.glBindTexture(GL_TEXTURE_2D, m_cellTexture);
    // Rows are m_cellsX bytes long without padding; at the default alignment of 4, 5 cells would
    // be read as 8 bytes a row. The default is put back for later uploads.
    m_gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    m_gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, firstCell, m_cellsX, lastCell - firstCell + 1, GL_RED_INTEGER,
                         GL_UNSIGNED_BYTE, rising.data());
    m_gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    m_gl.glBindTexture(GL_TEXTURE_2D, 0);
}

// Fills the texture array and the table of palette entries. The array is remade only when a
// texture or its path differs from the last time, whereas the table is rebuilt on each call, as a
// colour may change alone.
void TerrainRenderer::UploadPalette(Document& document) {
    const CAlphamapMan& palette = document.palette();
    std::vector<const CTexture*> textures(CAlphamapMan::kMaxEntries, nullptr);
    std::vector<uint32_t> colours(CAlphamapMan::kMaxEntries, 0);
    for (int i = 0; i < CAlphamapMan::kMaxEntries; ++i) {
        const CTexture* t = palette.GetTexture(i);
        textures[static_cast<size_t>(i)] =
            t && !t->GetGlPixels().empty() && t->width > 0 && t->height > 0 ? t : nullptr;
        colours[static_cast<size_t>(i)] = palette.GetColour(i);
    }
    // The distinct textures become the layers of one array, all scaled to the largest one's size.
    std::vector<const CTexture*> layers;
    // A layer of -1 marks an entry with no texture. Entries that share a texture share its layer,
    // so a first texture, none, a second and the first again give 0, -1, 1, 0.
    std::vector<float> layerOf(CAlphamapMan::kMaxEntries, -1.0f);
    for (int i = 0; i < CAlphamapMan::kMaxEntries; ++i) {
        const CTexture* t = textures[static_cast<size_t>(i)];
        if (!t) continue;
        auto it = std::find(layers.begin(), layers.end(), t);
        if (it == layers.end()) it = layers.insert(layers.end(), t);
        layerOf[static_cast<size_t>(i)] = static_cast<float>(it - layers.begin());
    }
    // Pointer and path for each entry, in order. The paths are kept as copies, so a texture from
    // another file at a reused address is still noticed.
    std::vector<std::pair<const CTexture*, std::string>> signature;
    for (const CTexture* t : textures)
        signature.emplace_back(t, t ? t->GetPath() : std::string());
    if (signature != m_paletteTextures) {
        m_paletteTextures = std::move(signature);
        int size = 1;
        // The layers of an array have one size: a 300 by 200 texture next to a 64 by 64 one makes
        // both 512 by 512. The driver's limit may lower that.
        for (const CTexture* t : layers)
            size = std::max(size, NextPowerOfTwo(std::max(t->width, t->height)));
        GLint maxSize = kMaxLayerSize;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
        size = std::min(size, static_cast<int>(maxSize));
        const int count = std::max<int>(1, static_cast<int>(layers.size()));
        m_gl.glBindTexture(GL_TEXTURE_2D_ARRAY, m_textureArray);
        m_gl.glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGB8, size, size, count, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                          nullptr);
        for (size_t l = 0; l < layers.size(); ++l) {
            const CTexture* t = layers[l];
            // QImage refers to the texture's pixels without copying them. The result is converted
            // back after scaling, which may change the format, so that the upload still reads four
            // bytes a pixel.
            QImage image(t->GetGlPixels().data(), t->width, t->height, t->width * 4, QImage::Format_RGBA8888);
            QImage scaled = t->width == size && t->height == size
                                ? image
                                : image.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                      .convertToFormat(QImage::Format_RGBA8888);
            m_gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            m_gl.glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, static_cast<GLint>(l), size, size, 1, GL_RGBA,
                                 GL_UNSIGNED_BYTE, scaled.constBits());
            m_stats.bytesUploaded += static_cast<size_t>(size) * static_cast<size_t>(size) * 4;
        }
        m_gl.glGenerateMipmap(GL_TEXTURE_2D_ARRAY);
        m_gl.glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        m_gl.glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        m_gl.glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_S, GL_REPEAT);
        m_gl.glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_T, GL_REPEAT);
        m_gl.glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
    }
    // Colour and layer per index; one more entry, black, for indices outside the palette.
    std::vector<float> entries(static_cast<size_t>(kNoIndex + 1) * 4, 0.0f);
    // kMaxEntries must not exceed kNoIndex, or this loop would write into the black entry.
    for (int i = 0; i < CAlphamapMan::kMaxEntries; ++i) {
        const uint32_t c = colours[static_cast<size_t>(i)];
        float* e = &entries[static_cast<size_t>(i) * 4];
        // The red byte is the lowest: 0x000080FF gives red 1, green about 0.5 and blue 0. The
        // layer rides in the fourth component.
        e[0] = static_cast<float>(c & 0xFF) / 255.0f;
        e[1] = static_cast<float>((c >> 8) & 0xFF) / 255.0f;
        e[2] = static_cast<float>((c >> 16) & 0xFF) / 255.0f;
        e[3] = layerOf[static_cast<size_t>(i)];
    }
    entries[static_cast<size_t>(kNoIndex) * 4 + 3] = -1.0f;
    m_gl.glBindBuffer(GL_TEXTURE_BUFFER, m_paletteBuffer);
    m_gl.glBufferData(GL_TEXTURE_BUFFER, static_cast<GLsizeiptr>(entries.size() * sizeof(float)),
                      entries.data(), GL_DYNAMIC_DRAW);
    m_gl.glBindBuffer(GL_TEXTURE_BUFFER, 0);
    m_gl.glBindTexture(GL_TEXTURE_BUFFER, m_paletteTexture);
    m_gl.glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, m_paletteBuffer);
    m_gl.glBindTexture(GL_TEXTURE_BUFFER, 0);
}

void TerrainRenderer::BindAttributes() {
    m_gl.glBindVertexArray(m_vao);
    m_gl.glBindBuffer(GL_ARRAY_BUFFER, m_positions);
    m_gl.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    m_gl.glEnableVertexAttribArray(0);
    m_gl.glBindBuffer(GL_ARRAY_BUFFER, m_texCoords);
    m_gl.glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    m_gl.glEnableVertexAttribArray(1);
    m_gl.glBindBuffer(GL_ARRAY_BUFFER, m_indices);
    m_gl.glVertexAttribPointer(2, 1, GL_FLOAT, GL_FALSE, 0, nullptr);
    m_gl.glEnableVertexAttribArray(2);
    m_gl.glBindBuffer(GL_ARRAY_BUFFER, m_triangleBuffer);
    m_gl.glVertexAttribIPointer(3, 4, GL_UNSIGNED_SHORT, sizeof(ProvokedTriangle), nullptr);
    m_gl.glEnableVertexAttribArray(3);
    m_gl.glVertexAttribPointer(4, 1, GL_FLOAT, GL_FALSE, sizeof(ProvokedTriangle),
                               reinterpret_cast<const void*>(offsetof(ProvokedTriangle, flatHeight)));
    m_gl.glEnableVertexAttribArray(4);
    m_gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// The arrays and the element buffer are state of the bound vertex array, so they are cleared
// before it is unbound.
void TerrainRenderer::UnbindAttributes() {
    for (unsigned i = 0; i < 5; ++i)
        m_gl.glDisableVertexAttribArray(i);
    m_gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    m_gl.glBindVertexArray(0);
}

// Selects the program and sets its uniforms. The mode passed in is what Draw decided on and may
// differ from style.mode: the grey floor goes by style.mode, so Flat keeps its quarter of light
// even when Draw falls back to mode 0, while the wires get none.
void TerrainRenderer::Use(int mode, int frame, const TerrainStyle& style) {
    const bool hasFlat = mode == 0 || mode == 3;
    const Program& p = m_programs[mode][frame][hasFlat && !style.smoothShading ? 0 : 1];
    m_gl.glUseProgram(p.id);
    m_gl.glUniformMatrix4fv(p.mvp, 1, GL_FALSE, style.viewProjection.m);
    m_gl.glUniform1f(p.maxHeight, m_maxHeight);
    // Flat mode: a quarter of light, then three quarters by height; the wires keep the plain grey.
    m_gl.glUniform1f(p.floorGrey, style.mode == 1 ? 0.25f : 0.0f);
    m_gl.glUniform1i(p.vertsX, m_vertsX);
    m_gl.glUniform1i(p.vertices, std::max(1, m_vertsX * m_vertsY));
    m_gl.glUniform1i(p.smooth, style.smoothShading ? 1 : 0);
    m_gl.glUniform3fv(p.classes, 3, &style.classColours[0][0]);
    m_gl.glUniform4fv(p.colour, 1, style.overlay);
    m_gl.glUniform1i(p.smoothLines, style.smoothLines ? 1 : 0);
}

void TerrainRenderer::Draw(const TerrainStyle& style) {
    // Kept before the early return, since DrawBare and DrawBareLines draw with the matrix of the
    // last Draw.
    m_lastViewProjection = style.viewProjection;
    if (!m_program || m_triangles == 0) return;
    m_gl.glActiveTexture(GL_TEXTURE0);
    m_gl.glBindTexture(GL_TEXTURE_2D_ARRAY, m_textureArray);
    m_gl.glActiveTexture(GL_TEXTURE1);
    m_gl.glBindTexture(GL_TEXTURE_BUFFER, m_paletteTexture);
    m_gl.glActiveTexture(GL_TEXTURE3);
    m_gl.glBindTexture(GL_TEXTURE_2D, m_cellTexture);
    m_gl.glActiveTexture(GL_TEXTURE0);
    BindAttributes();
    if (style.mode == 0) {
        Use(0, 0, style);
        m_gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_lines);
        m_gl.glDrawElements(GL_LINES, m_lineIndices, GL_UNSIGNED_INT, nullptr);
    } else {
        int mode = std::clamp(style.mode, 1, 4);
        // Without a colour class to show, Flat is the plain grey.
        if (mode == 1 && !m_anyClass) mode = 0;
        // The frame is drawn by the terrain's own fragments: two million lines cost a software renderer
        // more than the triangles under them.
        Use(mode, std::clamp(style.frame, 0, kFrames - 1), style);
        // The modes that read their triangle's data draw the turned triangles and shade flat themselves.
        const bool provoked = mode == 1 || mode == 2 || mode == 4;
        // Both buffers hold the same triangles in the same places, so one count serves either.
        // Modes 0 and 3 take the grid's own corner order.
        m_gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, provoked ? m_provoked : m_elements);
        m_gl.glDrawElements(GL_TRIANGLES, m_triangles * 3, GL_UNSIGNED_INT, nullptr);
    }
    UnbindAttributes();
    m_gl.glUseProgram(0);
    if (m_showMerged) {
        // Built only when shown, so edits made while the lines are hidden cost nothing but the
        // flag.
        if (m_mergedDirty) BuildMerged();
        // Just in front of the ground they lie on, as the terrain's own frame is.
        GLfloat range[2] = {0, 1};
        glGetFloatv(GL_DEPTH_RANGE, range);
        // A range of 0..1 becomes 0..0.99995: the near end is held at 0 and the far end moves
        // forward. The old range is restored after the draw.
        glDepthRange(std::max(0.0, double(range[0]) - 0.00005), std::max(0.0, double(range[1]) - 0.00005));
        // The viewport size matters only to wide lines, and BuildMerged adds none.
        m_merged.Draw(style.viewProjection, 1, 1);
        glDepthRange(range[0], range[1]);
    }
}

void TerrainRenderer::SetShowMerged(bool on) {
    m_showMerged = on;
}

// Runs the export's merging on the document and stores the resulting edges in m_merged as lines.
// With an empty grid the batch stays empty; the flag is dropped first, so that case counts as up
// to date as well.
void TerrainRenderer::BuildMerged() {
    m_mergedDirty = false;
    ++m_mergedBuilds;
    m_merged.Clear();
    const CTerrainGrid& grid = m_document.grid();
    if (grid.vertexCount() == 0) return;
    CMapExportInput input;
    input.grid = &grid;
    input.models = ModelEntitiesFrom(m_document.models());
    for (const CPointEntity& entity : m_document.entities()) {
        CMapPointEntity e;
        e.entity = entity;
        input.entities.push_back(std::move(e));
    }
    const CExportOptions options = m_document.DefaultExportOptions(false);
    const std::vector<CMergedTriangle> merged = MergedTerrain(input, options);
    // Each edge once: two triangles share most of them.
    std::unordered_set<uint64_t> edges;
    edges.reserve(merged.size() * 2);
    const float* heights = grid.HeightBuffer(0);
    const int vx = grid.vertsX(), count = grid.vertexCount();
    // Splits a vertex number into column and row: with 5 vertices across, 17 is column 2 of row 3.
    auto corner = [&](int v) { return CVector3(grid.GetColumnX(v % vx), grid.GetRowY(v / vx), heights[v]); };
    m_merged.SetColour(1.0f, 1.0f, 0.2f);
    for (const CMergedTriangle& t : merged)
        for (int k = 0; k < 3; ++k) {
            // Ordering the ends makes both directions of an edge equal: 7 to 3 and 3 to 7 share
            // the key with 3 in the upper half and 7 in the lower.
            const int a = std::min(t.v[k], t.v[(k + 1) % 3]), b = std::max(t.v[k], t.v[(k + 1) % 3]);
            if (a < 0 || b >= count) continue;
            if (!edges.insert(static_cast<uint64_t>(a) << 32 | static_cast<uint32_t>(b)).second) continue;
            m_merged.Line(corner(a), corner(b));
        }
}

// Draws the ground with the plain program and no textures, reading the first copy of the vertices.
void TerrainRenderer::DrawBare(bool withColours) {
    if (!m_program || m_triangles == 0) return;
    m_gl.glBindVertexArray(m_vao);
    m_gl.glUseProgram(m_bare);
    m_gl.glUniformMatrix4fv(m_bareMvp, 1, GL_FALSE, m_lastViewProjection.m);
    m_gl.glBindBuffer(GL_ARRAY_BUFFER, m_positions);
    m_gl.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    m_gl.glEnableVertexAttribArray(0);
    if (withColours) {
        // Colours that vary per vertex, so the renderer interpolates as any shaded terrain needs.
        m_gl.glBindBuffer(GL_ARRAY_BUFFER, m_texCoords);
        // Two floats feed a four-part colour: s and t become red and green, and GL fills in 0 for
        // blue and 1 for alpha.
        m_gl.glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        m_gl.glEnableVertexAttribArray(1);
    } else {
        m_gl.glDisableVertexAttribArray(1);
        m_gl.glVertexAttrib4f(1, 0.5f, 0.5f, 0.5f, 1.0f);
    }
    m_gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_elements);
    m_gl.glDrawElements(GL_TRIANGLES, m_triangles * 3, GL_UNSIGNED_INT, nullptr);
    UnbindAttributes();
    m_gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    m_gl.glUseProgram(0);
}

// Checks m_lineIndices rather than m_triangles, as a single row of vertices has lines but no
// triangles. The colour is the constant grey of DrawBare without colours.
void TerrainRenderer::DrawBareLines() {
    if (!m_program || m_lineIndices == 0) return;
    m_gl.glBindVertexArray(m_vao);
    m_gl.glUseProgram(m_bare);
    m_gl.glUniformMatrix4fv(m_bareMvp, 1, GL_FALSE, m_lastViewProjection.m);
    m_gl.glBindBuffer(GL_ARRAY_BUFFER, m_positions);
    m_gl.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    m_gl.glEnableVertexAttribArray(0);
    m_gl.glDisableVertexAttribArray(1);
    m_gl.glVertexAttrib4f(1, 0.5f, 0.5f, 0.5f, 1.0f);
    m_gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_lines);
    m_gl.glDrawElements(GL_LINES, m_lineIndices, GL_UNSIGNED_INT, nullptr);
    UnbindAttributes();
    m_gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    m_gl.glUseProgram(0);
}

} // namespace moraine
