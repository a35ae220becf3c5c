// Shader programs built from the view's resource files (":/shaders/<name>"), each stage headed by the
// core profile's version line and the caller's defines; and a batch of coloured lines and triangles
// drawn with the plain program, for everything the view draws besides the terrain.
#pragma once

#include "common/Vector.h"
#include "view/Camera.h"

#include <QOpenGLExtraFunctions>

#include <string>
#include <vector>

namespace moraine {

// The text of a shader resource; false (with the reason) when the binary holds no such file.
bool LoadShaderText(const std::string& name, std::string& text, std::string& error);

struct ShaderStage {
    unsigned type = 0;  // GL_VERTEX_SHADER, GL_GEOMETRY_SHADER, GL_FRAGMENT_SHADER
    std::string file;   // resource name, e.g. "terrain.vert"
    std::string header; // put after the version line: defines, or a test's fault
};

// Compiles and links the stages, binding attributes[i] to location i. 0 (with the file and the
// driver's log) when a stage does not compile or the program does not link.
unsigned BuildProgram(QOpenGLExtraFunctions& gl, const std::vector<ShaderStage>& stages,
                      const std::vector<const char*>& attributes, std::string& error);

// Lines, wide lines and triangles gathered on the CPU and drawn in one call each. What is added goes
// through the current placement (a translation and a turn about Z), as glTranslate and glRotate did.
class LineBatch {
public:
    LineBatch() = default;
    LineBatch(const LineBatch&) = delete;
    LineBatch& operator=(const LineBatch&) = delete;

    // In the current context; false (with the reason) when the programs cannot be built.
    bool Initialise(std::string& error);
    void Release();
    bool IsReady() const { return m_plain != 0; }

    void Clear();
    void SetColour(float r, float g, float b, float a = 1.0f) {
        m_colour[0] = r, m_colour[1] = g, m_colour[2] = b, m_colour[3] = a;
    }
    void SetPlacement(const CVector3& offset, float turnDegrees = 0.0f);
    void Line(const CVector3& a, const CVector3& b);
    // A line drawn wideLineWidth pixels wide.
    void WideLine(const CVector3& a, const CVector3& b);
    void Triangle(const CVector3& a, const CVector3& b, const CVector3& c);
    // A box whose bottom face is centred on base: w wide in X, d in Y, h high (downwards when negative).
    void BoxFaces(const CVector3& base, float w, float d, float h);
    void BoxEdges(const CVector3& base, float w, float d, float h);

    size_t LineCount() const { return m_lines.size() / 2; }
    size_t TriangleCount() const { return m_triangles.size() / 3; }

    // Uploads what changed since the last draw and draws it under the matrix (viewport in pixels for the
    // wide lines).
    void Draw(const Mat4& viewProjection, int viewportWidth, int viewportHeight, float wideLineWidth = 4.0f);

private:
    struct Vertex {
        float x, y, z;
        float rgba[4];
    };
    Vertex Place(const CVector3& p) const;
    void Upload(unsigned buffer, const std::vector<Vertex>& vertices, size_t& capacity);
    void DrawArrays(unsigned buffer, unsigned mode, size_t count);

    QOpenGLExtraFunctions m_gl;
    unsigned m_plain = 0, m_wide = 0, m_vao = 0;
    int m_plainMvp = -1, m_wideMvp = -1, m_wideViewport = -1, m_wideWidth = -1;
    unsigned m_buffers[3] = {0, 0, 0}; // triangles, lines, wide lines
    size_t m_capacity[3] = {0, 0, 0};
    bool m_dirty = true;
    std::vector<Vertex> m_triangles, m_lines, m_wideLines;
    float m_colour[4] = {1, 1, 1, 1};
    CVector3 m_offset;
    float m_cos = 1.0f, m_sin = 0.0f;
};

} // namespace moraine
