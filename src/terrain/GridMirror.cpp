// Whole-terrain mirror. Heights and palette indices move vertex by vertex; cells move with their
// diagonal inverted (a mirrored cell is split along the other diagonal) and their excluded flags follow
// the half of the cell they belong to.
#include "terrain/TerrainGrid.h"

#include <utility>

namespace moraine {

namespace {

// Vertex a takes the values of vertex b; with swap b takes a's former values.
void MirrorVertex(float* heights, int32_t* alpha, size_t a, size_t b, bool swap) {
    if (swap) {
        std::swap(heights[a], heights[b]);
        std::swap(alpha[a], alpha[b]);
    } else {
        heights[a] = heights[b];
        alpha[a] = alpha[b];
    }
}

} // namespace

void CTerrainGrid::MirrorX(bool swap, bool whole) {
    if (m_cellCount == 0) return;
    for (int row = 0; row < m_vertsY; ++row) {
        if (!whole && row >= m_vertsY / 2) break;
        for (int col = 0; col < m_vertsX / 2; ++col)
            MirrorVertex(m_heights, m_alphaIndex.data(), static_cast<size_t>(VertexIndex(col, row)),
                         static_cast<size_t>(VertexIndex(m_vertsX - 1 - col, row)), swap);
    }
    for (int row = 0; row < m_cellsY; ++row) {
        if (!whole && row >= m_cellsY / 2) break;
        for (int col = 0; col < m_cellsX / 2; ++col) {
            const auto a = static_cast<size_t>(col + row * m_cellsX);
            const auto b = static_cast<size_t>(m_cellsX - 1 - col + row * m_cellsX);
            // Across a north-south line the west half of a cell becomes the east half: with the
            // diagonal inverted, triangle 2k of one cell is triangle 2k+1 of the other.
            const int32_t diagonalA = m_faces[a].diagonal;
            const uint8_t excludedA0 = m_excluded[2 * a], excludedA1 = m_excluded[2 * a + 1];
            m_faces[a].diagonal = m_faces[b].diagonal ^ 1;
            m_excluded[2 * a] = m_excluded[2 * b + 1];
            m_excluded[2 * a + 1] = m_excluded[2 * b];
            if (swap) {
                m_faces[b].diagonal = diagonalA ^ 1;
                m_excluded[2 * b] = excludedA1;
                m_excluded[2 * b + 1] = excludedA0;
            }
        }
    }
}

void CTerrainGrid::MirrorY(bool swap, bool whole) {
    if (m_cellCount == 0) return;
    for (int row = 0; row < m_vertsY / 2; ++row) {
        const int mirrorRow = m_vertsY - 1 - row;
        for (int col = 0; col < m_vertsX; ++col) {
            if (!whole && col >= m_vertsX / 2) break;
            MirrorVertex(m_heights, m_alphaIndex.data(), static_cast<size_t>(VertexIndex(col, row)),
                         static_cast<size_t>(VertexIndex(col, mirrorRow)), swap);
        }
    }
    for (int row = 0; row < m_cellsY / 2; ++row) {
        const int mirrorRow = m_cellsY - 1 - row;
        for (int col = 0; col < m_cellsX; ++col) {
            if (!whole && col >= m_cellsX / 2) break;
            const auto a = static_cast<size_t>(col + row * m_cellsX);
            const auto b = static_cast<size_t>(col + mirrorRow * m_cellsX);
            // Across an east-west line the inverted diagonal keeps each half's triangle index.
            const int32_t diagonalA = m_faces[a].diagonal;
            const uint8_t excludedA0 = m_excluded[2 * a], excludedA1 = m_excluded[2 * a + 1];
            m_faces[a].diagonal = m_faces[b].diagonal ^ 1;
            m_excluded[2 * a] = m_excluded[2 * b];
            m_excluded[2 * a + 1] = m_excluded[2 * b + 1];
            if (swap) {
                m_faces[b].diagonal = diagonalA ^ 1;
                m_excluded[2 * b] = excludedA0;
                m_excluded[2 * b + 1] = excludedA1;
            }
        }
    }
}

} // namespace moraine
