// The terrain on the graphics card: vertex, index and triangle buffers built once and refreshed only in
// the rows a change touched, one shader that draws every render mode in a single pass, and the palette's
// textures in one texture array. Listens to the document's notices itself for what to refresh. Needs a
// current OpenGL 3.3 core context.
#pragma once

#include "common/Vector.h"
#include "view/Camera.h"
#include "view/GlPrograms.h"

#include <QOpenGLExtraFunctions>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace moraine {

class CTexture;

class Document;

// Which buffer parts to refresh.
enum TerrainPart : unsigned {
    kPartPositions = 1u << 0, // vertex positions (preview heights)
    kPartTexCoords = 1u << 1, // vertex texture coordinates
    kPartIndices = 1u << 2,   // vertex palette indices
    kPartTriangles = 1u << 3, // per-triangle palette summary and colour class
    kPartTopology = 1u << 4,  // triangle corners and cell diagonals
    kPartPalette = 1u << 5,   // palette colours and textures
    kPartAll = (1u << 6) - 1,
};

struct TerrainStyle {
    int mode = 1;  // 0 Wires, 1 Flat, 2 Texture, 3 Alphamap, 4 Compiled
    int frame = 0; // 0 none, 1 quads, 2 quads and diagonals
    bool smoothShading = true;
    float overlay[4] = {0, 0, 0, 0.25f};
    bool smoothLines = true;
    float classColours[3][3] = {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}; // flat, steep, excluded
    Mat4 viewProjection;
};

// What the last Sync did, for the benchmarks.
struct TerrainUploadStats {
    int rowsUploaded = 0;
    size_t bytesUploaded = 0;
    bool rebuilt = false;
};

class TerrainRenderer {
public:
    // Subscribes to the document's notices for as long as it lives.
    explicit TerrainRenderer(Document& document);
    ~TerrainRenderer();
    TerrainRenderer(const TerrainRenderer&) = delete;
    TerrainRenderer& operator=(const TerrainRenderer&) = delete;

    // In the current context; false (with the reason) when the shader cannot be built.
    bool Initialise(std::string& error);
    // Text put at the head of every fragment shader the next Initialise builds: lets a test make the
    // build fail as an unfit driver would.
    void SetFragmentPrefix(std::string text) { m_fragmentPrefix = std::move(text); }
    // In the current context: frees every OpenGL object.
    void Release();
    bool IsReady() const { return m_program != 0; }

    // Marks parts for refreshing in the vertex rows first..last (inclusive; first -1 means all rows), in
    // their columns firstCol..lastCol (firstCol -1 means all columns).
    void Invalidate(unsigned parts, int firstRow = -1, int lastRow = -1, int firstCol = -1, int lastCol = -1);
    // Everything again, sizes included.
    void InvalidateAll() { m_rebuild = true; }
    // Uploads what is marked from the document (the preview heights).
    void Sync(Document& document);
    const TerrainUploadStats& LastUpload() const { return m_stats; }

    // Draws the terrain and its frame under the style's matrix, and the merged triangles when shown.
    void Draw(const TerrainStyle& style);
    // The same triangles with the plainest shader, in one colour or with colours per vertex, and the quad
    // lines in one colour, under the last Draw's matrix: the benchmarks' baselines.
    void DrawBare(bool withColours);
    void DrawBareLines();

    int TriangleCount() const { return m_triangles; }

    // The triangles the optimised export would write (the export's default options), as lines over the
    // terrain; rebuilt when the committed heights, the indices or what stands on the ground change.
    void SetShowMerged(bool on);
    bool ShowMerged() const { return m_showMerged; }
    // The edges of the last merged triangulation drawn (each shared edge once).
    size_t MergedEdgeCount() const { return m_merged.LineCount(); }
    int MergedBuildCount() const { return m_mergedBuilds; }

private:
    struct RowRange {
        int first = -1, last = -1;
        int firstCol = -1, lastCol = -1; // of those rows, unless allCols
        bool any = false, allCols = false;
        void Add(int a, int b, int ca, int cb);
    };
    void Rebuild(Document& document);
    // Vertex rows first..last, in the columns firstCol..lastCol.
    void UploadPositions(Document& document, int first, int last, int firstCol, int lastCol);
    void UploadTexCoords(Document& document);
    void UploadIndices(Document& document, int first, int last);
    // Cell rows firstCell..lastCell, in the cell columns firstCol..lastCol.
    void UploadTriangles(Document& document, int firstCell, int lastCell, int firstCol, int lastCol);
    void UploadTopology(Document& document, int firstCell, int lastCell);
    void UploadPalette(Document& document);
    void UploadBothCopies(unsigned buffer, size_t offset, size_t bytes, const void* data, size_t stride);
    void BindAttributes();
    void UnbindAttributes();
    void OnNotice(unsigned changes, int firstRow, int lastRow);
    void BuildMerged();

    Document& m_document;
    int m_listener = 0;
    QOpenGLExtraFunctions m_gl;
    struct Program {
        unsigned id = 0;
        int mvp = -1, maxHeight = -1, vertsX = -1, vertices = -1, smooth = -1, classes = -1, colour = -1,
            smoothLines = -1, floorGrey = -1;
    };
    static constexpr int kModes = 5, kFrames = 3;
    void Use(int mode, int frame, const TerrainStyle& style);
    // [mode][frame][smooth]: only the modes that colour by vertex (0 and 3) have a flat variant; the
    // others shade flat by their own means and keep it empty.
    Program m_programs[kModes][kFrames][2];
    unsigned m_bare = 0; // the benchmarks' plain program
    int m_bareMvp = -1;
    unsigned m_vao = 0;
    Mat4 m_lastViewProjection;
    LineBatch m_merged;
    bool m_showMerged = false, m_mergedDirty = true;
    int m_mergedBuilds = 0;
    std::string m_fragmentPrefix;
    unsigned m_program = 0; // set once every program is built
    unsigned m_positions = 0, m_texCoords = 0, m_indices = 0;
    // The triangles as the grid lists them, and turned to end on the vertex copy that provokes them.
    unsigned m_elements = 0, m_provoked = 0, m_lines = 0;
    unsigned m_triangleBuffer = 0; // per vertex copy: the triangle it provokes
    unsigned m_paletteBuffer = 0, m_paletteTexture = 0;
    unsigned m_textureArray = 0;
    unsigned m_cellTexture = 0; // per cell: 1 where the diagonal runs south-west to north-east

    int m_vertsX = 0, m_vertsY = 0, m_cellsX = 0, m_cellsY = 0, m_triangles = 0, m_lineIndices = 0;
    float m_maxHeight = 1.0f;
    bool m_anyClass = false;
    bool m_rebuild = true;
    unsigned m_whole = 0; // parts to refresh everywhere
    RowRange m_rows[5];   // positions, texcoords (unused), indices, triangles, topology
    // The textures the array was built from, with their paths: a texture freed and another loaded at
    // the same address must still rebuild the array.
    std::vector<std::pair<const CTexture*, std::string>> m_paletteTextures;
    std::vector<uint32_t> m_paletteColours;

    std::vector<float> m_rowHighest; // of the preview's heights, for the grey by height
    std::vector<float> m_floatScratch;
    std::vector<uint32_t> m_uintScratch;
    // What a triangle's fragments need from the whole triangle, flat from the vertex that provokes it:
    // a software renderer pays dearly for reading it by primitive number instead.
    struct ProvokedTriangle {
        uint16_t sorted[3] = {0, 0, 0}; // palette indices of the corners, lowest first
        uint16_t colourClass = 0;       // 0 none, 1 flat, 2 steep, 3 excluded; + 4 diagonal rising
        float flatHeight = 0;           // height of the last corner, for flat shading
    };
    std::vector<ProvokedTriangle> m_provokedScratch;
    TerrainUploadStats m_stats;
};

} // namespace moraine
