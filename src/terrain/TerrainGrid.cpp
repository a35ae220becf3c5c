/*
 * Holds a terrain of cells split into two triangles each, its vertices stored row by row from the
 * south-west corner in two height buffers. CreateFrom sets the sizes and fills the arrays;
 * editing, colouring and picking then go through m_heights, a raw pointer into the selected buffer
 * that SelectHeightBuffer must refresh whenever that storage changes. Cell k owns triangles 2k and
 * 2k + 1, and kTable with the cell's diagonal turns those numbers into vertices. The grey scale
 * and the row maxima are cached, so UpdateColours has to follow height edits before the greys
 * match again.
 */
#include "terrain/TerrainGrid.h"

#include "common/FileIO.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <utility>

namespace moraine {

namespace {

// A 4-byte little-endian value at any alignment.
template <typename T> T LoadLittle(const uint8_t* p) {
    static_assert(sizeof(T) == 4);
    if constexpr (std::endian::native == std::endian::little) {
        T value;
        // memcpy because p may be unaligned; a cast pointer would be undefined behaviour.
        std::memcpy(&value, p, sizeof value);
        return value;
    } else {
        return std::bit_cast<T>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                                uint32_t(p[3]) << 24);
    }
}

// Item i of an array made on demand by decode(i): a vector assigned from these is allocated and written
// in one pass, instead of cleared first and then overwritten.
template <typename T, typename Decode> class DecodingIterator {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = T;

    // Keeps a pointer to decode, not a copy, so the callable must outlive the iterator; Fill
    // passes its own parameter, which lasts through the assign.
    DecodingIterator(const Decode* decode, difference_type i) : m_decode(decode), m_i(i) {}
    // Yields a value, not a reference, since no stored item exists to refer to.
    T operator*() const { return (*m_decode)(static_cast<size_t>(m_i)); }
    T operator[](difference_type n) const { return (*m_decode)(static_cast<size_t>(m_i + n)); }
    DecodingIterator& operator++() { return *this += 1; }
    DecodingIterator operator++(int) {
        DecodingIterator before = *this;
        ++m_i;
        return before;
    }
    DecodingIterator& operator--() { return *this -= 1; }
    DecodingIterator& operator+=(difference_type n) {
        m_i += n;
        return *this;
    }
    DecodingIterator& operator-=(difference_type n) {
        m_i -= n;
        return *this;
    }
    friend DecodingIterator operator+(DecodingIterator a, difference_type n) { return a += n; }
    friend DecodingIterator operator+(difference_type n, DecodingIterator a) { return a += n; }
    friend DecodingIterator operator-(DecodingIterator a, difference_type n) { return a -= n; }
    // With this distance known at once, vector::assign can size itself before it decodes the first
    // item.
    friend difference_type operator-(const DecodingIterator& a, const DecodingIterator& b) {
        return a.m_i - b.m_i;
    }
    friend bool operator==(const DecodingIterator& a, const DecodingIterator& b) { return a.m_i == b.m_i; }
    friend auto operator<=>(const DecodingIterator& a, const DecodingIterator& b) { return a.m_i <=> b.m_i; }

private:
    const Decode* m_decode;
    difference_type m_i;
};

// A stored face's texture placement: six little-endian floats.
void LoadFaceTexture(const uint8_t* p, CGridFace& f) {
    f.s0 = LoadLittle<float>(p);
    f.t0 = LoadLittle<float>(p + 4);
    f.s1 = LoadLittle<float>(p + 8);
    f.t1 = LoadLittle<float>(p + 12);
    f.stepS = LoadLittle<float>(p + 16);
    f.stepT = LoadLittle<float>(p + 20);
}

// v becomes n items decode(0..n-1); its old memory is released first (a smaller grid gives it back).
template <typename T, typename Decode> void Fill(std::vector<T>& v, size_t n, const Decode& decode) {
    // Swapping with an empty vector frees the old block before the new one is reserved, so the two
    // never exist together. Pointers into v are dead from here on, m_heights among them.
    std::vector<T>().swap(v);
    v.reserve(n);
    // Given after reserve and before assign, while the new block has not been written yet. The
    // assign fits the reserved capacity, so the advised block is the one that gets filled.
    AdviseHugePages(v.data(), n * sizeof(T));
    using It = DecodingIterator<T, Decode>;
    v.assign(It(&decode, 0), It(&decode, static_cast<std::ptrdiff_t>(n)));
}

// A stored array of 4-byte values, or zeros without one.
template <typename T> void FillFromFile(std::vector<T>& v, size_t n, const uint8_t* bytes) {
    // The stored array must hold at least 4 * n bytes; no length is checked here.
    if (bytes)
        Fill(v, n, [bytes](size_t i) { return LoadLittle<T>(bytes + 4 * i); });
    else
        Fill(v, n, [](size_t) { return T(0); });
}

// Corner offsets (column, row) of SW, SE, NW, NE.
enum Corner { SW, SE, NW, NE };
// Indexed by Corner, so the enum's order and these two tables must change together. NE, for
// example, is column + 1 and row + 1.
constexpr int kCornerCol[4] = {0, 1, 0, 1};
constexpr int kCornerRow[4] = {0, 0, 1, 1};
// [diagonal][half][corner]: the triangulation table; every triangle is counter-clockwise from above and
// the edge c0-c2 of the first triangle is the cell's diagonal.
constexpr Corner kTable[2][2][3] = {
    {{NW, SW, SE}, {SE, NE, NW}},
    {{NE, NW, SW}, {SW, SE, NE}},
};

} // namespace

// All three pairs are compared, as two small steps can add up: heights 0, 1.5 and 3 pass the first
// two tests but differ by 3 between the ends, so the triangle is not flat.
bool CTriangleShape::TestFlat() {
    isFlat = std::fabs(z[0] - z[1]) < 2.0f && std::fabs(z[1] - z[2]) < 2.0f && std::fabs(z[2] - z[0]) < 2.0f;
    return isFlat != 0;
}

bool CTriangleShape::TestSteep(float slopeMax) {
    // A vertical normal has no horizontal part, and the angle to a zero vector has no meaning, so
    // a level triangle is settled here as not steep.
    if (normal.x == 0.0f && normal.y == 0.0f) {
        isSteep = 0;
        return false;
    }
    CVector3 horizontal(normal.x, normal.y, 0.0f);
    // The normal's angle above the horizon is 90 degrees minus the slope. A normal at 50 degrees
    // means a slope of 40, which is steep for a slopeMax of 35 but not for 40.
    float elevation = RadToDeg(AngleBetween(normal, horizontal));
    isSteep = (90.0f - elevation) > slopeMax;
    return isSteep != 0;
}

void CTerrainGrid::Create(int cellsX, int cellsY, float widthX, float widthY) {
    CreateFrom(cellsX, cellsY, widthX, widthY, CGridFileArrays{});
}

// Sizes come first because the fills below depend on the counts. Each array pointer that is null
// falls back to a default: zero heights and alpha, nothing excluded, and for the faces default
// placement with alternating diagonals.
void CTerrainGrid::CreateFrom(int cellsX, int cellsY, float widthX, float widthY,
                              const CGridFileArrays& arrays) {
    m_cellsX = cellsX;
    m_cellsY = cellsY;
    m_widthX = widthX;
    m_widthY = widthY;
    m_cellWidthX = widthX / static_cast<float>(cellsX);
    m_cellWidthY = widthY / static_cast<float>(cellsY);
    m_vertsX = cellsX + 1;
    m_vertsY = cellsY + 1;
    m_vertexCount = m_vertsX * m_vertsY;
    m_cellCount = cellsX * cellsY;
    m_triangleCount = 2 * m_cellCount;
    // The row maxima belong to the old grid. -1 matches neither buffer, which forces the next
    // ranged UpdateColours into a full pass.
    m_rowHighestBuffer = -1;

    const auto vertices = static_cast<size_t>(m_vertexCount);
    const auto cells = static_cast<size_t>(m_cellCount);
    // assign() after clear() keeps no stale contents; shrink so a smaller grid gives memory back.
    m_columnX.assign(static_cast<size_t>(m_vertsX), 0.0f);
    m_rowY.assign(static_cast<size_t>(m_vertsY), 0.0f);
    // An empty colour array is a state of its own: GetVertexColour then works out a grey from the
    // height.
    m_vertexColour.clear();
    for (auto* v : {&m_columnX, &m_rowY, &m_vertexColour})
        v->shrink_to_fit();
    FillFromFile(m_heightBuffer[0], vertices, arrays.heights[0]);
    FillFromFile(m_heightBuffer[1], vertices, arrays.heights[1]);
    FillFromFile(m_alphaIndex, vertices, arrays.alphaIndex);
    // Two flags per cell, one for each triangle, indexed by triangle number. Bit 0 alone is kept,
    // so a stored 3 becomes 1 and a stored 2 becomes 0.
    if (const uint8_t* flags = arrays.excluded)
        Fill(m_excluded, 2 * cells, [flags](size_t i) { return static_cast<uint8_t>(flags[i] & 1); });
    else
        Fill(m_excluded, 2 * cells, [](size_t) { return uint8_t(0); });
    m_colouredHighest = 0;
    // Must come after the buffers are filled: Fill replaced their storage, and m_heights still
    // points to the old block.
    SelectHeightBuffer(0);

    const uint8_t* faces = arrays.faces;
    // Records of exactly this size carry the diagonal at byte 24, after the six texture floats,
    // and any nonzero value counts as 1. With another size the texture floats alone are read and
    // the diagonal comes from the pattern below.
    if (faces && arrays.faceSize == sizeof(CGridFace)) {
        Fill(m_faces, cells, [faces](size_t cell) {
            const uint8_t* p = faces + sizeof(CGridFace) * cell;
            CGridFace f;
            LoadFaceTexture(p, f);
            f.diagonal = LoadLittle<int32_t>(p + 24) != 0 ? 1 : 0;
            return f;
        });
    } else {
        Fill(m_faces, cells, [](size_t) { return CGridFace(); });
        for (int row = 0; row < cellsY; ++row) {
            for (int col = 0; col < cellsX; ++col) {
                CGridFace& f = GetFace(col, row);
                // A checkerboard: cell (0, 0) gets 0, (1, 0) gets 1 and (1, 1) gets 0 again, so
                // neighbouring cells lean opposite ways.
                f.diagonal = (col + row) % 2 == 1 ? 1 : 0;
                if (!faces) continue;
                const uint8_t* p = faces + arrays.faceSize * static_cast<size_t>(col + row * cellsX);
                LoadFaceTexture(p, f);
            }
        }
    }

    // The grid is centred on 0: 12 cells over 3072 units give columns from -1536 to 1536 in steps
    // of 256. The steps are summed, so rounding can leave the last column slightly off widthX / 2;
    // the searches read the stored values and not the width.
    float x = -widthX / 2.0f;
    for (int col = 0; col < m_vertsX; ++col, x += m_cellWidthX)
        m_columnX[static_cast<size_t>(col)] = x;
    float y = -widthY / 2.0f;
    for (int row = 0; row < m_vertsY; ++row, y += m_cellWidthY)
        m_rowY[static_cast<size_t>(row)] = y;

    ComputeSearchReach();
}

void CTerrainGrid::Reset() {
    Create(12, 12, 3072.0f, 3072.0f);
    SelectHeightBuffer(0);
    m_texture = nullptr;
    m_showFlat = m_showSteep = m_showExcluded = false;
    std::fill(m_alphaIndex.begin(), m_alphaIndex.end(), 0);
    m_textureZoom = 1;
    m_origin = CVector3(0, 0, 0);
}

// Create sets the counts, cell sizes and cache markers, then the copied arrays replace its
// defaults. The origin, texture zoom and show flags stay as they were here, and buffer 0 ends up
// selected whichever one the source had selected.
void CTerrainGrid::CopyFrom(const CTerrainGrid& other) {
    if (&other == this) return;
    Create(other.m_cellsX, other.m_cellsY, other.m_widthX, other.m_widthY);
    m_columnX = other.m_columnX;
    m_rowY = other.m_rowY;
    m_alphaIndex = other.m_alphaIndex;
    m_vertexColour = other.m_vertexColour;
    m_faces = other.m_faces;
    m_heightBuffer[0] = other.m_heightBuffer[0];
    m_heightBuffer[1] = other.m_heightBuffer[1];
    // The assignments above may have moved the storage, so the pointer is taken again.
    SelectHeightBuffer(0);
    m_excluded = other.m_excluded;
    m_rules = other.m_rules;
    m_colouredHighest = other.m_colouredHighest;
    m_texture = other.m_texture;
    ComputeSearchReach();
}

// Moves the arrays instead of copying them and leaves the source as a grid without vertices or
// cells.
void CTerrainGrid::TakeFrom(CTerrainGrid& other) {
    if (&other == this) return;
    m_widthX = other.m_widthX;
    m_widthY = other.m_widthY;
    m_cellWidthX = other.m_cellWidthX;
    m_cellWidthY = other.m_cellWidthY;
    // The source's counts drop to 0 along with its arrays, so that its loops over vertices and
    // triangles find nothing to do and never index the emptied vectors.
    m_cellsX = std::exchange(other.m_cellsX, 0);
    m_cellsY = std::exchange(other.m_cellsY, 0);
    m_vertsX = std::exchange(other.m_vertsX, 0);
    m_vertsY = std::exchange(other.m_vertsY, 0);
    m_vertexCount = std::exchange(other.m_vertexCount, 0);
    m_cellCount = std::exchange(other.m_cellCount, 0);
    m_triangleCount = std::exchange(other.m_triangleCount, 0);
    m_columnX = std::move(other.m_columnX);
    m_rowY = std::move(other.m_rowY);
    m_alphaIndex = std::move(other.m_alphaIndex);
    m_vertexColour = std::move(other.m_vertexColour);
    m_faces = std::move(other.m_faces);
    m_heightBuffer[0] = std::move(other.m_heightBuffer[0]);
    m_heightBuffer[1] = std::move(other.m_heightBuffer[1]);
    m_excluded = std::move(other.m_excluded);
    // A moved-from vector is only promised to be valid, not empty, so the clearing is explicit.
    for (auto* v : {&other.m_columnX, &other.m_rowY, &other.m_vertexColour, &other.m_heightBuffer[0],
                    &other.m_heightBuffer[1]})
        v->clear();
    other.m_alphaIndex.clear();
    other.m_faces.clear();
    other.m_excluded.clear();
    // Without this the source's m_heights would still point into the buffer that now belongs to
    // this grid.
    other.SelectHeightBuffer(0);
    SelectHeightBuffer(0);
    m_rules = other.m_rules;
    m_colouredHighest = other.m_colouredHighest;
    m_texture = other.m_texture;
    m_rowHighest.clear();
    m_rowHighestBuffer = -1;
    ComputeSearchReach();
}

// The radius counts vertices, not terrain units. Radius 1 paints the centre and its four direct
// neighbours, as the diagonal ones lie 1.41 away; radius 0 paints one vertex. Parts beyond the
// grid are skipped.
void CTerrainGrid::PaintAlphaDisc(int col, int row, int radius, int value) {
    for (int r = row - radius; r <= row + radius; ++r) {
        if (r < 0 || r >= m_vertsY) continue;
        for (int c = col - radius; c <= col + radius; ++c) {
            if (c < 0 || c >= m_vertsX) continue;
            float dr = static_cast<float>(r - row), dc = static_cast<float>(c - col);
            if (std::sqrt(dr * dr + dc * dc) <= static_cast<float>(radius)) SetAlphaIndex(c, r, value);
        }
    }
}

void CTerrainGrid::SetVertexColour(int index, float r, float g, float b) {
    if (m_vertexColour.empty()) {
        m_vertexColour.resize(3 * static_cast<size_t>(m_vertexCount));
        for (int i = 0; i < m_vertexCount; ++i) {
            const std::array<float, 3> grey = GetVertexColour(i);
            std::copy(grey.begin(), grey.end(), m_vertexColour.begin() + 3 * static_cast<std::ptrdiff_t>(i));
        }
    }
    // Three floats per vertex, so vertex 5 starts at element 15. The index must be below
    // m_vertexCount.
    float* c = &m_vertexColour[3 * static_cast<size_t>(index)];
    c[0] = r;
    c[1] = g;
    c[2] = b;
}

// Turns this grid into a strip of heights holding the other's rows first to last, both included.
// Rows 3 to 7 give five vertex rows and four cell rows. Row 0 here is the other's row first, but
// the y values are copied unchanged, so lookups by terrain coordinate still agree between the two.
void CTerrainGrid::CopyHeightRowsFrom(const CTerrainGrid& other, int first, int last) {
    first = std::max(first, 0);
    last = std::min(last, other.m_vertsY - 1);
    if (&other == this) return;
    if (first > last) first = 0, last = -1; // no rows: an empty grid
    m_cellsX = other.m_cellsX;
    m_cellsY = std::max(last - first, 0);
    m_cellWidthX = other.m_cellWidthX;
    m_cellWidthY = other.m_cellWidthY;
    m_widthX = other.m_widthX;
    m_widthY = m_cellWidthY * static_cast<float>(m_cellsY);
    m_vertsX = other.m_vertsX;
    m_vertsY = last - first + 1;
    m_vertexCount = m_vertsX * m_vertsY;
    // There are no faces in the strip, so the triangle counts are 0: FindTriangleAt returns -1 and
    // PickByRay finds nothing.
    m_cellCount = m_triangleCount = 0;
    m_columnX = other.m_columnX;
    if (m_vertsY == 0) m_vertexCount = 0;
    m_rowY.assign(other.m_rowY.begin() + first, other.m_rowY.begin() + (last + 1));
    const auto vx = static_cast<std::ptrdiff_t>(m_vertsX);
    // Reads the other's buffer 0, whichever one it has selected; both buffers here then start from
    // the same heights.
    const auto from = other.m_heightBuffer[0].begin() + first * vx;
    m_heightBuffer[0].assign(from, from + m_vertsY * vx);
    m_heightBuffer[1] = m_heightBuffer[0];
    m_alphaIndex.clear();
    m_excluded.clear();
    m_vertexColour.clear();
    m_faces.clear();
    m_rowHighest.clear();
    m_rowHighestBuffer = -1;
    m_colouredHighest = 0;
    m_origin = other.m_origin;
    SelectHeightBuffer(0);
}

std::array<float, 3> CTerrainGrid::GetVertexColour(int index) const {
    if (!m_vertexColour.empty()) {
        const float* c = &m_vertexColour[3 * static_cast<size_t>(index)];
        return {c[0], c[1], c[2]};
    }
    // Grey is the height as a share of the highest one at the last UpdateColours: 128 against 256
    // gives 0.5. A highest of 0 divides by 1 instead. A vertex raised since that update can give
    // more than 1.
    const float s = m_heights[index] / (m_colouredHighest == 0.0f ? 1.0f : m_colouredHighest);
    return {s, s, s};
}

// A value other than 1 selects buffer 0. Call it again after any step that replaces or resizes a
// buffer, since m_heights is a plain pointer into it.
void CTerrainGrid::SelectHeightBuffer(int i) {
    m_selected = i == 1 ? 1 : 0;
    m_heights = m_heightBuffer[m_selected].data();
}

// Overwrites in place and needs both buffers to be of equal size; no storage moves, so m_heights
// stays valid. Unlike SelectHeightBuffer, dst and src are used as indices unchecked and must be 0
// or 1.
void CTerrainGrid::CopyHeightBuffer(int dst, int src) {
    if (dst == src) return;
    std::copy(m_heightBuffer[src].begin(), m_heightBuffer[src].end(), m_heightBuffer[dst].begin());
}

// Both ends are included and clamped to the grid, hence last + 1 for the end of the copied range.
// A range wholly outside the grid copies nothing.
void CTerrainGrid::CopyHeightRows(int dst, int src, int first, int last) {
    first = std::max(first, 0);
    last = std::min(last, m_vertsY - 1);
    if (dst == src || first > last) return;
    const auto vx = static_cast<std::ptrdiff_t>(m_vertsX);
    std::copy(m_heightBuffer[src].begin() + first * vx, m_heightBuffer[src].begin() + (last + 1) * vx,
              m_heightBuffer[dst].begin() + first * vx);
}

// Looks at the selected buffer. Without vertices the huge negative starting value comes back, so
// callers must not take the result for a height then.
float CTerrainGrid::GetMaxHeight() const {
    float m = -3.4028235e38f;
    for (int i = 0; i < m_vertexCount; ++i)
        m = std::max(m, m_heights[i]);
    return m;
}

float CTerrainGrid::GetMinHeight() const {
    float m = 3.4028235e38f;
    for (int i = 0; i < m_vertexCount; ++i)
        m = std::min(m, m_heights[i]);
    return m;
}

// Multiplies the selected buffer so that its peak lands on h: a peak of 200 and h = 300 give a
// factor of 1.5. A peak of 0 cannot be scaled, and h = 0 is ignored instead of flattening the
// terrain. The cached colour scale is left as it was.
void CTerrainGrid::ScaleToMaxHeight(float h) {
    float m = GetMaxHeight();
    if (m == 0.0f || h == 0.0f) return;
    float factor = h / m;
    for (int i = 0; i < m_vertexCount; ++i)
        m_heights[i] *= factor;
}

bool CTerrainGrid::ContainsPoint(float x, float y) const {
    // front() and back() need a non-empty vector. The bounds themselves count as inside.
    if (m_vertexCount == 0) return false;
    return m_columnX.front() <= x && x <= m_columnX.back() && m_rowY.front() <= y && y <= m_rowY.back();
}

// The columns and rows ascend, so the downward walk of "at or below" and the upward walk of "at or above"
// are binary searches with the same results.
int CTerrainGrid::ColumnAtOrBelow(float x) const {
    // upper_bound finds the first column beyond x, and the one before it is the answer. With
    // columns 0, 256 and 512, x = 256 gives column 1 and x = 255 gives 0. A point west of the grid
    // gives 0, one east of it the last column.
    auto it = std::upper_bound(m_columnX.begin(), m_columnX.end(), x);
    if (it == m_columnX.begin()) return 0;
    return static_cast<int>(it - m_columnX.begin()) - 1;
}

int CTerrainGrid::RowAtOrBelow(float y) const {
    auto it = std::upper_bound(m_rowY.begin(), m_rowY.end(), y);
    if (it == m_rowY.begin()) return 0;
    return static_cast<int>(it - m_rowY.begin()) - 1;
}

int CTerrainGrid::ColumnAtOrAbove(float x) const {
    auto it = std::lower_bound(m_columnX.begin(), m_columnX.end(), x);
    // A point east of the last column would give an index one past the end, so it is held to the
    // last column.
    return std::min(static_cast<int>(it - m_columnX.begin()), m_vertsX - 1);
}

int CTerrainGrid::RowAtOrAbove(float y) const {
    auto it = std::lower_bound(m_rowY.begin(), m_rowY.end(), y);
    return std::min(static_cast<int>(it - m_rowY.begin()), m_vertsY - 1);
}

float CTerrainGrid::HeightAlongRow(float x, int row) const {
    int col = ColumnAtOrBelow(x);
    float h = GetHeight(col, row);
    // On the last column there is no col + 1 in this row; the index would run into the next row's
    // first vertex.
    if (m_columnX[static_cast<size_t>(col)] == x || col == m_vertsX - 1) return h;
    // Straight line between the two neighbours: heights 10 and 30 a quarter of the way across give
    // 15. An x west of column 0 carries the first cell's slope on outwards.
    return h + (x - m_columnX[static_cast<size_t>(col)]) * (GetHeight(col + 1, row) - h) / m_cellWidthX;
}

float CTerrainGrid::HeightAlongColumn(float y, int col) const {
    int row = RowAtOrBelow(y);
    float h = GetHeight(col, row);
    if (m_rowY[static_cast<size_t>(row)] == y || row == m_vertsY - 1) return h;
    return h + (y - m_rowY[static_cast<size_t>(row)]) * (GetHeight(col, row + 1) - h) / m_cellWidthY;
}

// Rounds outwards, so the range can include vertices just outside the box. A box wholly off the
// grid still gives the nearest edge row or column instead of an empty range, so callers must test
// each vertex themselves, as ApplyStamp does.
void CTerrainGrid::GetVertexRange(const CVector2& minCorner, const CVector2& maxCorner, int& firstRow,
                                  int& lastRow, int& firstCol, int& lastCol) const {
    auto largestAtOrBelow = [](const std::vector<float>& v, float value) {
        auto it = std::upper_bound(v.begin(), v.end(), value);
        return it == v.begin() ? 0 : static_cast<int>(it - v.begin()) - 1;
    };
    auto smallestAtOrAbove = [](const std::vector<float>& v, float value) {
        auto it = std::lower_bound(v.begin(), v.end(), value);
        return it == v.end() ? static_cast<int>(v.size()) - 1 : static_cast<int>(it - v.begin());
    };
    firstCol = largestAtOrBelow(m_columnX, minCorner.x);
    lastCol = smallestAtOrAbove(m_columnX, maxCorner.x);
    firstRow = largestAtOrBelow(m_rowY, minCorner.y);
    lastRow = smallestAtOrAbove(m_rowY, maxCorner.y);
}

template <typename View> void CTerrainGrid::DeriveTriangle(int tri, View& view) const {
    int v[3];
    TriangleVertices(tri, v);
    CVector3 p[3];
    for (int c = 0; c < 3; ++c) {
        p[c] = CVector3(m_columnX[static_cast<size_t>(v[c] % m_vertsX)],
                        m_rowY[static_cast<size_t>(v[c] / m_vertsX)], m_heights[v[c]]);
        view.z[c] = p[c].z;
    }
    // Not normalised, and upward since kTable runs counter-clockwise; TrianglePlane and PickByRay
    // swap the two edges and get a downward normal.
    view.normal = Cross(p[1] - p[0], p[2] - p[0]);
    view.TestFlat();
    // Tested only while steep triangles are shown. Of the colours below the last one set stands,
    // so excluded wins over steep and steep over flat.
    if (m_showSteep) view.TestSteep(m_rules.slopeMax);
    if (m_showFlat && view.IsFlat())
        view.SetColour(m_rules.flatColour.x, m_rules.flatColour.y, m_rules.flatColour.z);
    if (m_showSteep && view.IsSteep())
        view.SetColour(m_rules.steepColour.x, m_rules.steepColour.y, m_rules.steepColour.z);
    if (m_showExcluded && view.IsExcluded())
        view.SetColour(m_rules.excludedColour.x, m_rules.excludedColour.y, m_rules.excludedColour.z);
}

// The view takes its heights from the selected buffer at the time of the call, so fetch a new one
// after an edit.
CGridTriangleView<uint8_t> CTerrainGrid::GetTriangle(int i) {
    CGridTriangleView<uint8_t> view(m_excluded[static_cast<size_t>(i)]);
    DeriveTriangle(i, view);
    return view;
}

CGridTriangleView<const uint8_t> CTerrainGrid::GetTriangle(int i) const {
    CGridTriangleView<const uint8_t> view(m_excluded[static_cast<size_t>(i)]);
    DeriveTriangle(i, view);
    return view;
}

// This numbering is what tri >> 1 and tri & 1 undo elsewhere. With 12 cells per row, column 3 of
// row 2 is cell 27 and owns triangles 54 and 55.
void CTerrainGrid::GetCellTriangles(int col, int row, int& t0, int& t1) const {
    int k = col + row * m_cellsX;
    t0 = 2 * k;
    t1 = 2 * k + 1;
}

// Rows of vertices are one longer than rows of cells, hence m_vertsX in the result. With 12 cells
// per row, triangle 55 is the second half of the cell at column 3, row 2; with diagonal 0 its
// corner 0 is SE, which is vertex 4 + 2 * 13 = 30.
int CTerrainGrid::TriangleVertex(int tri, int c) const {
    int cell = tri >> 1;
    int col = cell % m_cellsX, row = cell / m_cellsX;
    int diagonal = m_faces[static_cast<size_t>(cell)].diagonal != 0 ? 1 : 0;
    Corner corner = kTable[diagonal][tri & 1][c];
    return (col + kCornerCol[corner]) + (row + kCornerRow[corner]) * m_vertsX;
}

// Does one cell lookup for all three corners and must give the same answers as TriangleVertex.
void CTerrainGrid::TriangleVertices(int tri, int v[3]) const {
    int cell = tri >> 1;
    int col = cell % m_cellsX, row = cell / m_cellsX;
    int diagonal = m_faces[static_cast<size_t>(cell)].diagonal != 0 ? 1 : 0;
    const Corner* corners = kTable[diagonal][tri & 1];
    for (int c = 0; c < 3; ++c)
        v[c] = (col + kCornerCol[corners[c]]) + (row + kCornerRow[corners[c]]) * m_vertsX;
}

CVector3 CTerrainGrid::TriangleCorner(int tri, int c) const {
    int v = TriangleVertex(tri, c);
    return {m_columnX[static_cast<size_t>(v % m_vertsX)], m_rowY[static_cast<size_t>(v / m_vertsX)],
            m_heights[v]};
}

void CTerrainGrid::TriangleTexCoord(int tri, int c, float& s, float& t) const {
    int cell = tri >> 1;
    const CGridFace& face = m_faces[static_cast<size_t>(cell)];
    Corner corner = kTable[face.diagonal != 0 ? 1 : 0][tri & 1][c];
    // East corners take s1 and north corners t1, so the placement is shared by both triangles and
    // does not depend on the diagonal.
    s = kCornerCol[corner] ? face.s1 : face.s0;
    t = kCornerRow[corner] ? face.t1 : face.t0;
}

bool CTerrainGrid::TriangleContainsXY(int tri, float x, float y) const {
    int v[3];
    TriangleVertices(tri, v);
    float px[3], py[3];
    for (int c = 0; c < 3; ++c) {
        px[c] = m_columnX[static_cast<size_t>(v[c] % m_vertsX)];
        py[c] = m_rowY[static_cast<size_t>(v[c] / m_vertsX)];
    }
    for (int i = 0; i < 3; ++i) {
        int j = (i + 1) % 3;
        float ex = px[j] - px[i], ey = py[j] - py[i];
        float wx = x - px[i], wy = y - py[i];
        // For a counter-clockwise edge the expression is negative on the inner side. The slack of
        // 0.01 is distance times edge length, about 0.00004 units on an edge of 256, so a point on
        // a shared edge is accepted by both triangles. A NaN fails the comparison and is refused.
        // ComputeSearchReach relies on this number.
        if (!(wx * ey - wy * ex < 0.01f)) return false;
    }
    return true;
}

CPlane CTerrainGrid::TrianglePlane(int tri) const {
    CVector3 c0 = TriangleCorner(tri, 0), c1 = TriangleCorner(tri, 1), c2 = TriangleCorner(tri, 2);
    CPlane plane;
    // The edges are taken in reverse order, so the normal points down, along the ray that
    // PickVertex sends.
    plane.normal = Cross(c2 - c0, c1 - c0);
    plane.normal.Normalise();
    plane.distance = Dot(plane.normal, c0);
    return plane;
}

// The full pass: drops explicit vertex colours, so vertices go back to greys, and records each
// row's peak and which buffer the peaks came from, which is what the ranged version builds on.
void CTerrainGrid::UpdateColours(const CColourRules& rules) {
    m_rules = rules;
    m_vertexColour.clear();
    m_vertexColour.shrink_to_fit();
    m_rowHighest.assign(static_cast<size_t>(m_vertsY), -3.4028235e38f);
    for (int row = 0; row < m_vertsY; ++row) {
        const float* h = m_heights + static_cast<std::ptrdiff_t>(row) * m_vertsX;
        m_rowHighest[static_cast<size_t>(row)] = *std::max_element(h, h + m_vertsX);
    }
    m_rowHighestBuffer = m_selected;
    m_colouredHighest = GetMaxHeight();
}

// Rescans the given rows and reuses the stored peaks of the others, so the range must cover each
// row changed since the last update. Lowering the highest vertex is handled too, because the
// overall peak is taken again from the row peaks.
void CTerrainGrid::UpdateColours(const CColourRules& rules, int firstRow, int lastRow) {
    firstRow = std::max(firstRow, 0);
    lastRow = std::min(lastRow, m_vertsY - 1);
    // Peaks from the other buffer or another grid size are of no use, and explicit colours have to
    // be dropped; both need the full pass.
    if (m_rowHighestBuffer != m_selected || m_rowHighest.size() != static_cast<size_t>(m_vertsY) ||
        !m_vertexColour.empty())
        return UpdateColours(rules);
    m_rules = rules;
    // ApplyStamp's -1, -1 for nothing touched ends here: the clamps make it 0 to -1, and the new
    // rules are stored without a rescan.
    if (firstRow > lastRow) return;
    for (int row = firstRow; row <= lastRow; ++row) {
        const float* h = m_heights + static_cast<std::ptrdiff_t>(row) * m_vertsX;
        m_rowHighest[static_cast<size_t>(row)] = *std::max_element(h, h + m_vertsX);
    }
    m_colouredHighest = *std::max_element(m_rowHighest.begin(), m_rowHighest.end());
}

// Zoom 0 maps one texel to one terrain unit, so a cell of 256 on a 512 wide texture steps by 0.5.
// Zoom 4 stretches the texture over four cells, a step of 0.25, and zoom -3 repeats it three times
// in a cell. -1 leaves the stored coordinates alone.
void CTerrainGrid::UpdateTextureCoords(int zoom) {
    if (!m_texture || zoom == -1) return;
    float w = static_cast<float>(m_texture->GetWidth()), h = static_cast<float>(m_texture->GetHeight());
    if (w <= 0.0f || h <= 0.0f) return;
    float stepS, stepT;
    if (zoom == 0) {
        stepS = m_cellWidthX / w;
        stepT = m_cellWidthY / h;
    } else if (zoom >= 1) {
        stepS = 1.0f / static_cast<float>(zoom);
        // The factor w / h keeps texels square on square cells: a 512 by 256 texture at zoom 4
        // steps 0.25 in s and 0.5 in t, which is 128 texels both ways.
        stepT = (1.0f / static_cast<float>(zoom)) * w / h;
    } else {
        stepS = static_cast<float>(-zoom);
        stepT = static_cast<float>(-zoom) * w / h;
    }
    // Puts texture coordinate 0 on the grid line at cellsX / 2, the middle for an even count. The
    // division is between integers, so 13 cells start 6 steps before it.
    float startS = -static_cast<float>(m_cellsX / 2) * stepS;
    float t = -static_cast<float>(m_cellsY / 2) * stepT;
    for (int row = 0; row < m_cellsY; ++row, t += stepT) {
        float s = startS;
        for (int col = 0; col < m_cellsX; ++col, s += stepS) {
            CGridFace& f = GetFace(col, row);
            f.s0 = s;
            f.s1 = s + stepS;
            f.t0 = t;
            f.t1 = t + stepT;
            f.stepS = stepS;
            f.stepT = stepT;
        }
    }
}

void CTerrainGrid::GetTextureTileSize(int& u, int& v) const {
    int n = m_textureZoom;
    // u and v are left untouched here, so the caller must set them beforehand.
    if (n == -1) return;
    if (n == 0) {
        u = static_cast<int>(m_cellWidthX);
        v = static_cast<int>(m_cellWidthY);
    } else if (n >= 1) {
        u = static_cast<int>(m_cellWidthX * static_cast<float>(n));
        v = static_cast<int>(m_cellWidthY * static_cast<float>(n));
    } else {
        // A negative zoom divides the cell: width 256 at -4 gives tiles of 64. Fractions are cut
        // off.
        u = static_cast<int>(std::fabs(m_cellWidthX / static_cast<float>(n)));
        v = static_cast<int>(std::fabs(m_cellWidthY / static_cast<float>(n)));
    }
}

bool CTerrainGrid::PickVertex(float x, float y, CPickResult& result) const {
    if (!ContainsPoint(x, y)) return false;
    int col = ColumnAtOrBelow(x);
    int above = ColumnAtOrAbove(x);
    // Moves to the nearer column, with a tie staying on the lower one: between columns at 0 and
    // 256, x = 128 picks the first and 129 the second.
    if (col != above && x - m_columnX[static_cast<size_t>(col)] > m_cellWidthX / 2.0f) col = above;
    int row = RowAtOrBelow(y);
    int rowAbove = RowAtOrAbove(y);
    if (row != rowAbove && y - m_rowY[static_cast<size_t>(row)] > m_cellWidthY / 2.0f) row = rowAbove;
    result.col = col;
    result.row = row;
    int t = FindTriangleAt(x, y);
    if (t == -1) return false;
    CPlane plane = TrianglePlane(t);
    CVector3 hit;
    float tau;
    if (!IntersectRayPlane(plane, CVector3(x, y, 100000.0f), CVector3(0, 0, -1), hit, tau)) return false;
    // The height of the surface right at (x, y), not that of the picked vertex. The column and row
    // are already written when one of the later steps returns false.
    result.height = hit.z;
    return true;
}

void CTerrainGrid::ComputeSearchReach() {
    m_reachX = m_reachY = 1;
    if (m_cellCount == 0) return;
    // ContainsXY accepts points up to 0.01 / |edge| outside each edge; near the sharpest corner that
    // grows by 1 / sin(angle / 2). Cells further away than that can never contain the point.
    double cx = std::fabs(static_cast<double>(m_cellWidthX)),
           cy = std::fabs(static_cast<double>(m_cellWidthY));
    // Without a usable cell size no bound can be worked out, so the search covers the whole grid.
    // The negated tests catch NaN as well.
    if (!(cx > 0.0) || !(cy > 0.0) || !std::isfinite(cx) || !std::isfinite(cy)) {
        m_reachX = m_cellsX;
        m_reachY = m_cellsY;
        return;
    }
    double slack = 0.01 / std::min(cx, cy);
    double sharpest = std::min(std::atan2(cy, cx), std::atan2(cx, cy));
    // The factor 1.01 and the added thousandth of a cell are margins. For cells of 256 by 256 the
    // reach is about 0.256 units, which rounds up to one cell, and the extra one makes it 2.
    double reach = slack / std::sin(sharpest / 2.0) * 1.01 + 1e-3 * std::max(cx, cy);
    m_reachX = static_cast<int>(std::min<double>(m_cellsX, std::ceil(reach / cx) + 1.0));
    m_reachY = static_cast<int>(std::min<double>(m_cellsY, std::ceil(reach / cy) + 1.0));
}

int CTerrainGrid::FindTriangleAt(float x, float y) const {
    if (m_cellCount == 0 || std::isnan(x) || std::isnan(y)) return -1;
    // Only the cells around the one holding the point can contain it; walking them row by row, west to
    // east, visits their triangles in index order, so the first hit is the first in index order overall.
    int col = std::min(ColumnAtOrBelow(x), m_cellsX - 1);
    int row = std::min(RowAtOrBelow(y), m_cellsY - 1);
    int firstCol = std::max(0, col - m_reachX), lastCol = std::min(m_cellsX - 1, col + m_reachX);
    int firstRow = std::max(0, row - m_reachY), lastRow = std::min(m_cellsY - 1, row + m_reachY);
    for (int r = firstRow; r <= lastRow; ++r) {
        for (int c = firstCol; c <= lastCol; ++c) {
            int k = c + r * m_cellsX;
            if (TriangleContainsXY(2 * k, x, y)) return 2 * k;
            if (TriangleContainsXY(2 * k + 1, x, y)) return 2 * k + 1;
        }
    }
    return -1;
}

// Tries each triangle and keeps the hit with the smallest tau. hitPoint and distance stay
// unchanged when nothing is hit.
bool CTerrainGrid::PickByRay(const CVector3& origin, const CVector3& direction, CVector3& hitPoint,
                             float& distance) const {
    bool found = false;
    float best = 0.0f;
    CVector3 bestPoint(0, 0, 0);
    for (int tri = 0; tri < m_triangleCount; ++tri) {
        // The corners as the selected buffer holds them now (the cached heights are left alone).
        int v[3];
        TriangleVertices(tri, v);
        CVector3 p[3];
        for (int c = 0; c < 3; ++c)
            p[c] = CVector3(m_columnX[static_cast<size_t>(v[c] % m_vertsX)],
                            m_rowY[static_cast<size_t>(v[c] / m_vertsX)], m_heights[v[c]]);
        const CVector3 p0 = p[0], p1 = p[1], p2 = p[2];
        CVector3 n = Cross(p2 - p0, p1 - p0);
        n.Normalise();
        // The normal points down, so a negative product means that the ray comes from below; the
        // terrain can be picked from its upper side alone.
        if (Dot(n, direction) < 0.0f) continue;
        CPlane plane{n, Dot(n, p0)};
        CVector3 q;
        float tau;
        if (!IntersectRayPlane(plane, origin, direction, q, tau) || !(tau > 0.0f)) continue;
        // An edge crossed with the downward normal points into the triangle, so the hit is inside
        // when it lies on the positive side of all three edges.
        CVector3 m0 = Cross(p1 - p0, n), m1 = Cross(p2 - p1, n), m2 = Cross(p0 - p2, n);
        if (Dot(q - p0, m0) > 0.0f && Dot(q - p1, m1) > 0.0f && Dot(q - p2, m2) > 0.0f) {
            if (!found || tau < best) {
                found = true;
                best = tau;
                bestPoint = q;
            }
        }
    }
    if (!found) return false;
    hitPoint = bestPoint;
    distance = best;
    return true;
}

size_t CTerrainGrid::MemoryBytes() const {
    // Counts capacity and not size, because cleared vectors may still hold their memory. The
    // exclusion flags are single bytes and need no factor.
    return m_columnX.capacity() * sizeof(float) + m_rowY.capacity() * sizeof(float) +
           (m_heightBuffer[0].capacity() + m_heightBuffer[1].capacity()) * sizeof(float) +
           m_alphaIndex.capacity() * sizeof(int32_t) + m_excluded.capacity() +
           m_vertexColour.capacity() * sizeof(float) + m_faces.capacity() * sizeof(CGridFace);
}

} // namespace moraine
