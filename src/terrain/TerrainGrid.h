// The terrain: one regular height grid with two height buffers (0 committed, 1 preview), a palette
// index per vertex, a texture rectangle and diagonal per cell, and two triangles per cell.
//
// Frame: X east, Y north, Z up, centred on (0,0). Vertex index = col + row * vertsX, row 0 at the south
// edge; cell k = col + row * cellsX owns triangles 2k and 2k+1. Triangle corners are not stored: they
// follow from the cell and its diagonal on demand, which keeps a 1024 x 1024 grid small and makes moving
// a column, a row or a diagonal visible to every triangle at once.
#pragma once

#include "common/Vector.h"

#include <array>
#include <cstdint>
#include <vector>

namespace moraine {

// What the grid needs of a texture: its size in pixels, to scale the face texture rectangles.
// How a point of the terrain moves along one axis when the grid is reshaped, in the terrain's own
// coordinates: x' = x * scale + shift. Things standing on the terrain (placed models) follow it.
struct AxisMove {
    double scale = 1.0;
    double shift = 0.0;
    float Apply(float x) const { return static_cast<float>(x * scale + shift); }
};

class ITextureSize {
public:
    virtual ~ITextureSize() = default;
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
};

// One per cell; stored verbatim (28 bytes) in project files.
struct CGridFace {
    float s0 = 0, t0 = 0, s1 = 0, t1 = 0;
    float stepS = 1.0f, stepT = 1.0f;
    int32_t diagonal = 0; // 1: split along SW-NE; 0: along NW-SE
};
static_assert(sizeof(CGridFace) == 28);

// A grid's stored arrays as a project file holds them: little-endian, at any alignment, each holding
// the grid's count of items. A null array keeps its default: zero heights and indices, the
// checkerboard of diagonals, nothing excluded. Faces of 24 bytes carry no diagonal (the checkerboard
// stays); stored diagonals other than 0 are the SW-NE split and excluded bytes keep their bit 0 only.
struct CGridFileArrays {
    const uint8_t* heights[2] = {nullptr, nullptr};
    const uint8_t* alphaIndex = nullptr;
    const uint8_t* faces = nullptr;
    size_t faceSize = sizeof(CGridFace);
    const uint8_t* excluded = nullptr;
};

// What a triangle shows: corner heights, normal, flat and steep classes and drawing colour. The grid
// stores none of it; it derives it on demand (CTerrainGrid::GetTriangle) from the selected heights,
// the cell's diagonal and the colour rules it was last coloured with.
class CTriangleShape {
public:
    float z[3] = {0, 0, 0};
    CVector3 normal{0, 0, 0};
    float colour[3] = {1, 1, 1};
    uint8_t isFlat = 0, isSteep = 0;

    void SetCornerHeights(float z0, float z1, float z2) {
        z[0] = z0;
        z[1] = z1;
        z[2] = z2;
    }
    void SetColour(float r, float g, float b) {
        colour[0] = r;
        colour[1] = g;
        colour[2] = b;
    }
    // |dz| < 2 on all three edges (strict).
    bool TestFlat();
    // Slope from the horizontal above slopeMax degrees; a vertical normal is never steep.
    bool TestSteep(float slopeMax);
    bool IsFlat() const { return isFlat != 0; }
    bool IsSteep() const { return isSteep != 0; }
};

// A free-standing triangle record with its own excluded flag.
class CGridTriangle : public CTriangleShape {
public:
    uint8_t excluded = 0;
    bool IsExcluded() const { return excluded != 0; }
};

// One triangle of a grid as GetTriangle derives it; excluded refers to the grid's own flag, so setting
// it through the view sets the grid's. Used in place (grid.GetTriangle(t)->excluded = 1): the view is
// its own pointer.
template <typename Flag> class CGridTriangleView : public CTriangleShape {
public:
    explicit CGridTriangleView(Flag& flag) : excluded(flag) {}
    Flag& excluded;
    bool IsExcluded() const { return excluded != 0; }
    CGridTriangleView* operator->() { return this; }
    const CGridTriangleView* operator->() const { return this; }
};

// Colours and slope limit used by UpdateColours (from the settings).
struct CColourRules {
    CVector3 flatColour{0, 1, 0};
    CVector3 steepColour{1, 0, 0};
    CVector3 excludedColour{0, 0, 1};
    float slopeMax = 45.0f;
};

struct CPickResult {
    int col = 0, row = 0;
    float height = 0;
};

class CTerrainGrid {
public:
    CTerrainGrid() = default;
    CTerrainGrid(const CTerrainGrid&) = delete;
    CTerrainGrid& operator=(const CTerrainGrid&) = delete;

    // Construction and copying.
    void Create(int cellsX, int cellsY, float widthX, float widthY);
    // Create with the arrays filled straight from a file's bytes, each written once (nothing is
    // cleared first to be overwritten).
    void CreateFrom(int cellsX, int cellsY, float widthX, float widthY, const CGridFileArrays& arrays);
    void Reset();
    void CopyFrom(const CTerrainGrid& other);
    // As CopyFrom, but the arrays are moved rather than copied; other is left an empty grid.
    void TakeFrom(CTerrainGrid& other);
    // Only rows first..last of another grid (clamped to it): their positions and committed heights in
    // both buffers, and no triangles, faces or colours. Enough for a modifier run on a copy; nothing
    // that draws or exports may be asked of it.
    void CopyHeightRowsFrom(const CTerrainGrid& other, int first, int last);

    // Sizes.
    int cellsX() const { return m_cellsX; }
    int cellsY() const { return m_cellsY; }
    int vertsX() const { return m_vertsX; }
    int vertsY() const { return m_vertsY; }
    int vertexCount() const { return m_vertexCount; }
    int cellCount() const { return m_cellCount; }
    int triangleCount() const { return m_triangleCount; }
    float widthX() const { return m_widthX; }
    float widthY() const { return m_widthY; }
    float cellWidthX() const { return m_cellWidthX; }
    float cellWidthY() const { return m_cellWidthY; }
    int VertexIndex(int col, int row) const { return col + row * m_vertsX; }

    // Vertex access on the selected height buffer; indices are not checked.
    float GetHeight(int col, int row) const { return m_heights[VertexIndex(col, row)]; }
    float GetHeight(int index) const { return m_heights[index]; }
    void SetHeight(int col, int row, float h) { m_heights[VertexIndex(col, row)] = h; }
    float& HeightRef(int index) { return m_heights[index]; }
    float GetColumnX(int col) const { return m_columnX[col]; }
    float GetRowY(int row) const { return m_rowY[row]; }
    void SetColumnX(int col, float x) { m_columnX[col] = x; }
    void SetRowY(int row, float y) { m_rowY[row] = y; }
    const CVector3& GetOrigin() const { return m_origin; }
    void SetOrigin(const CVector3& origin) { m_origin = origin; }
    int GetAlphaIndex(int col, int row) const { return m_alphaIndex[VertexIndex(col, row)]; }
    int GetAlphaIndex(int index) const { return m_alphaIndex[index]; }
    void SetAlphaIndex(int col, int row, int value) { m_alphaIndex[VertexIndex(col, row)] = value; }
    void SetAlphaIndex(int index, int value) { m_alphaIndex[index] = value; }
    int32_t& AlphaIndexRef(int index) { return m_alphaIndex[static_cast<size_t>(index)]; }
    void PaintAlphaDisc(int col, int row, int radius, int value);
    // Grey by height over the highest height last coloured with, unless set otherwise by SetVertexColour
    // (which then keeps three floats a vertex until the next UpdateColours).
    void SetVertexColour(int index, float r, float g, float b);
    std::array<float, 3> GetVertexColour(int index) const;

    // Height buffers.
    void SelectHeightBuffer(int i);
    int SelectedHeightBuffer() const { return m_selected; }
    void CopyHeightBuffer(int dst, int src);
    // Rows first..last (clamped to the grid) only.
    void CopyHeightRows(int dst, int src, int first, int last);
    float* HeightBuffer(int i) { return m_heightBuffer[i].data(); }
    const float* HeightBuffer(int i) const { return m_heightBuffer[i].data(); }

    // Whole-grid queries.
    float GetMaxHeight() const;
    float GetMinHeight() const;
    void ScaleToMaxHeight(float h);
    bool ContainsPoint(float x, float y) const;

    // Column and row search.
    int ColumnAtOrBelow(float x) const;
    int RowAtOrBelow(float y) const;
    int ColumnAtOrAbove(float x) const;
    int RowAtOrAbove(float y) const;
    float HeightAlongRow(float x, int row) const;
    float HeightAlongColumn(float y, int col) const;
    void GetVertexRange(const CVector2& minCorner, const CVector2& maxCorner, int& firstRow, int& lastRow,
                        int& firstCol, int& lastCol) const;

    // Triangles and faces. GetTriangle derives triangle i (0 <= i < triangleCount(), not checked) from
    // the selected buffer's heights, the cell's diagonal, the display switches and the last colour rules.
    CGridTriangleView<uint8_t> GetTriangle(int i);
    CGridTriangleView<const uint8_t> GetTriangle(int i) const;
    bool IsExcluded(int tri) const { return m_excluded[static_cast<size_t>(tri)] != 0; }
    void SetExcluded(int tri, bool on) { m_excluded[static_cast<size_t>(tri)] = on ? 1 : 0; }
    // One byte a triangle, 1 when excluded.
    uint8_t* ExcludedFlags() { return m_excluded.data(); }
    const uint8_t* ExcludedFlags() const { return m_excluded.data(); }
    void GetCellTriangles(int col, int row, int& t0, int& t1) const;
    CGridFace& GetFace(int col, int row) { return m_faces[static_cast<size_t>(col + row * m_cellsX)]; }
    const CGridFace& GetFace(int col, int row) const {
        return m_faces[static_cast<size_t>(col + row * m_cellsX)];
    }
    CGridFace& GetFace(int cell) { return m_faces[static_cast<size_t>(cell)]; }
    const CGridFace& GetFace(int cell) const { return m_faces[static_cast<size_t>(cell)]; }
    // Corner c (0..2) of triangle tri, in the order of the triangulation table.
    int TriangleVertex(int tri, int c) const;
    void TriangleVertices(int tri, int v[3]) const;
    // Corner position with the selected buffer's height.
    CVector3 TriangleCorner(int tri, int c) const;
    // Texture coordinates of corner c: s0/s1 on the west/east corners, t0/t1 on the south/north ones.
    void TriangleTexCoord(int tri, int c, float& s, float& t) const;
    // Nothing to do: corner heights and normals are derived whenever they are asked for.
    void RefreshTriangleHeights(int) {}
    void ComputeNormal(int) {}
    bool TriangleContainsXY(int tri, float x, float y) const;
    CPlane TrianglePlane(int tri) const;

    // Colours and texture coordinates. Both keep the rules for the triangles' classes and colours and
    // the highest height of the selected buffer, which scales the vertex colours; the ranged form
    // rescans only vertex rows first..last for the highest.
    void UpdateColours(const CColourRules& rules);
    void UpdateColours(const CColourRules& rules, int firstRow, int lastRow);
    void UpdateTextureCoords(int zoom);
    void GetTextureTileSize(int& u, int& v) const;
    void SetTexture(const ITextureSize* texture) { m_texture = texture; }
    const ITextureSize* GetTexture() const { return m_texture; }
    int GetTextureZoom() const { return m_textureZoom; }
    void SetTextureZoom(int zoom) { m_textureZoom = zoom; }
    bool showFlat() const { return m_showFlat != 0; }
    bool showSteep() const { return m_showSteep != 0; }
    bool showExcluded() const { return m_showExcluded != 0; }
    void SetShowFlat(bool on) { m_showFlat = on; }
    void SetShowSteep(bool on) { m_showSteep = on; }
    void SetShowExcluded(bool on) { m_showExcluded = on; }
    void ToggleShowFlat() { m_showFlat = !m_showFlat; }
    void ToggleShowSteep() { m_showSteep = !m_showSteep; }
    void ToggleShowExcluded() { m_showExcluded = !m_showExcluded; }

    // Picking, on the selected buffer's heights.
    bool PickVertex(float x, float y, CPickResult& result) const;
    int FindTriangleAt(float x, float y) const;
    bool PickByRay(const CVector3& origin, const CVector3& direction, CVector3& hitPoint,
                   float& distance) const;

    // Reshaping (GridReshape.cpp). align 0 keeps the east (X) or north (Y) edge, 1 the centre, 2 the
    // west or south edge. Each rebuilds the grid through Create and CopyFrom, so diagonals and excluded
    // flags return to their defaults. Each returns how the terrain moved along its axis.
    AxisMove SetCellsX(int n, bool lock, int align);
    AxisMove SetCellsY(int n, bool lock, int align);
    AxisMove SetWidthX(int w, bool lock, int align);
    AxisMove SetWidthY(int w, bool lock, int align);

    // Whole-terrain mirror (GridMirror.cpp): MirrorX across the north-south centre line, MirrorY across
    // the east-west one. swap exchanges the halves; whole false limits MirrorX to the southern rows and
    // MirrorY to the western columns.
    void MirrorX(bool swap, bool whole);
    void MirrorY(bool swap, bool whole);

    // Bytes held by the grid's arrays (for the memory estimate and the benchmarks).
    size_t MemoryBytes() const;

private:
    friend class CUndoStack;
    void ComputeSearchReach();

    float m_widthX = 0, m_widthY = 0, m_cellWidthX = 0, m_cellWidthY = 0;
    int m_cellsX = 0, m_cellsY = 0, m_vertsX = 0, m_vertsY = 0, m_vertexCount = 0;
    std::vector<float> m_columnX, m_rowY;
    float* m_heights = nullptr;
    int m_selected = 0;
    std::vector<float> m_heightBuffer[2];
    std::vector<int32_t> m_alphaIndex;
    std::vector<uint8_t> m_excluded;   // one per triangle
    std::vector<float> m_vertexColour; // empty unless SetVertexColour set one
    std::vector<CGridFace> m_faces;
    CVector3 m_origin{0, 0, 0};
    bool m_showFlat = false, m_showSteep = false, m_showExcluded = false;
    int m_cellCount = 0, m_triangleCount = 0;
    const ITextureSize* m_texture = nullptr;
    int m_textureZoom = 1;
    template <typename View> void DeriveTriangle(int tri, View& view) const;
    CColourRules m_rules; // as last coloured with
    // The highest height of each vertex row of the buffer last coloured, and the highest overall it was
    // coloured with (so a ranged colouring rescans its rows only).
    std::vector<float> m_rowHighest;
    int m_rowHighestBuffer = -1;
    float m_colouredHighest = 0;
    // How many cells around the located one a point may still touch through ContainsXY's tolerance.
    int m_reachX = 1, m_reachY = 1;
};

} // namespace moraine
