/*
 * Turns named shader resources into linked GL programs and draws batches of coloured lines and
 * triangles with them. BuildProgram compiles its stages one by one and passes the first failure up
 * as text with a zero name, which LineBatch::Initialise hands on to its caller. A LineBatch bakes
 * the current colour and placement into each vertex as it is added, keeps three vertex lists on
 * the CPU and marks them dirty; Draw sends the lists to their buffers when dirty and then draws
 * them. Initialise, Release and Draw need a current context, whereas adding shapes needs none.
 */
#include "view/GlPrograms.h"

#include <QFile>

#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstddef>

namespace moraine {

bool LoadShaderText(const std::string& name, std::string& text, std::string& error) {
    QFile file(QString::fromStdString(":/shaders/" + name));
    if (!file.open(QIODevice::ReadOnly)) {
        error = "The shader " + name + " is missing from the program's resources.";
        return false;
    }
    text = file.readAll().toStdString();
    return true;
}

namespace {

unsigned CompileStage(QOpenGLExtraFunctions& gl, const ShaderStage& stage, std::string& error) {
    std::string body;
    if (!LoadShaderText(stage.file, body, error)) return 0;
    const std::string header = "#version 330 core\n" + stage.header + "#line 1\n";
    const char* parts[2] = {header.c_str(), body.c_str()};
    const unsigned shader = gl.glCreateShader(stage.type);
    gl.glShaderSource(shader, 2, parts, nullptr);
    gl.glCompileShader(shader);
    GLint ok = 0;
    gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        gl.glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        error = stage.file + ": " + log;
        gl.glDeleteShader(shader);
        return 0;
    }
    return shader;
}

} // namespace

unsigned BuildProgram(QOpenGLExtraFunctions& gl, const std::vector<ShaderStage>& stages,
                      const std::vector<const char*>& attributes, std::string& error) {
    std::vector<unsigned> shaders;
    for (const ShaderStage& stage : stages) {
        const unsigned s = CompileStage(gl, stage, error);
        if (!s) {
            // Shaders compiled before the failing one belong to no program yet, so they are
            // deleted here.
            for (unsigned done : shaders)
                gl.glDeleteShader(done);
            return 0;
        }
        shaders.push_back(s);
    }
    const unsigned program = gl.glCreateProgram();
    for (unsigned s : shaders)
        gl.glAttachShader(program, s);
    // Attribute locations take effect only at linking, so they are bound before it.
    for (size_t i = 0; i < attributes.size(); ++i)
        gl.glBindAttribLocation(program, static_cast<GLuint>(i), attributes[i]);
    gl.glLinkProgram(program);
    // Attached shaders are only flagged for deletion here and go when the program does, whether
    // linking succeeded or not.
    for (unsigned s : shaders)
        gl.glDeleteShader(s);
    GLint ok = 0;
    gl.glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        gl.glGetProgramInfoLog(program, sizeof log, nullptr, log);
        error = std::string("linking ") + (stages.empty() ? "" : stages.front().file) + ": " + log;
        gl.glDeleteProgram(program);
        return 0;
    }
    return program;
}

bool LineBatch::Initialise(std::string& error) {
    m_gl.initializeOpenGLFunctions();
    // Frees what an earlier Initialise made; it calls GL, so the function pointers have to be
    // resolved first.
    Release();
    m_plain =
        BuildProgram(m_gl, {{GL_VERTEX_SHADER, "plain.vert", ""}, {GL_FRAGMENT_SHADER, "plain.frag", ""}},
                     {"a_pos", "a_colour"}, error);
    if (!m_plain) return false;
    m_wide = BuildProgram(m_gl,
                          {{GL_VERTEX_SHADER, "plain.vert", ""},
                           {GL_GEOMETRY_SHADER, "wideline.geom", ""},
                           {GL_FRAGMENT_SHADER, "wideline.frag", ""}},
                          {"a_pos", "a_colour"}, error);
    if (!m_wide) {
        Release();
        return false;
    }
    m_plainMvp = m_gl.glGetUniformLocation(m_plain, "u_mvp");
    m_wideMvp = m_gl.glGetUniformLocation(m_wide, "u_mvp");
    m_wideViewport = m_gl.glGetUniformLocation(m_wide, "u_viewport");
    m_wideWidth = m_gl.glGetUniformLocation(m_wide, "u_width");
    m_gl.glGenVertexArrays(1, &m_vao);
    m_gl.glGenBuffers(3, m_buffers);
    // The new buffers have no storage yet. Zero capacity makes the first Upload allocate, and the
    // dirty flag resends vertices gathered before this call.
    for (size_t& c : m_capacity)
        c = 0;
    m_dirty = true;
    return true;
}

// Zeroes each name after deleting it, so a second call deletes nothing and IsReady turns false.
// The vertex lists stay.
void LineBatch::Release() {
    if (m_plain) m_gl.glDeleteProgram(m_plain);
    if (m_wide) m_gl.glDeleteProgram(m_wide);
    if (m_vao) m_gl.glDeleteVertexArrays(1, &m_vao);
    if (m_buffers[0]) m_gl.glDeleteBuffers(3, m_buffers);
    m_plain = m_wide = m_vao = 0;
    m_buffers[0] = m_buffers[1] = m_buffers[2] = 0;
}

// Leaves the colour and the buffers' storage as they are; only the lists and the placement start
// afresh.
void LineBatch::Clear() {
    m_triangles.clear();
    m_lines.clear();
    m_wideLines.clear();
    SetPlacement(CVector3(0, 0, 0));
    m_dirty = true;
}

void LineBatch::SetPlacement(const CVector3& offset, float turnDegrees) {
    m_offset = offset;
    const float a = turnDegrees * 0.0174532924f;
    m_cos = std::cos(a);
    m_sin = std::sin(a);
}

// Turns about Z first, then shifts. With offset (10, 0, 0) and a turn of 90 degrees, (1, 0, 5)
// becomes (10, 1, 5). Later changes of colour or placement leave vertices already added alone.
LineBatch::Vertex LineBatch::Place(const CVector3& p) const {
    Vertex v{m_offset.x + m_cos * p.x - m_sin * p.y,
             m_offset.y + m_sin * p.x + m_cos * p.y,
             m_offset.z + p.z,
             {m_colour[0], m_colour[1], m_colour[2], m_colour[3]}};
    return v;
}

void LineBatch::Line(const CVector3& a, const CVector3& b) {
    m_lines.push_back(Place(a));
    m_lines.push_back(Place(b));
    m_dirty = true;
}

void LineBatch::WideLine(const CVector3& a, const CVector3& b) {
    m_wideLines.push_back(Place(a));
    m_wideLines.push_back(Place(b));
    m_dirty = true;
}

void LineBatch::Triangle(const CVector3& a, const CVector3& b, const CVector3& c) {
    m_triangles.push_back(Place(a));
    m_triangles.push_back(Place(b));
    m_triangles.push_back(Place(c));
    m_dirty = true;
}

void LineBatch::BoxFaces(const CVector3& p, float w, float d, float h) {
    const float x0 = p.x - w / 2, x1 = p.x + w / 2, y0 = p.y - d / 2, y1 = p.y + d / 2;
    const float z0 = p.z, z1 = p.z + h;
    const CVector3 quads[6][4] = {
        // bottom, top, south, north, west, east
        {{x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}},
        {{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}},
        {{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}},
        {{x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}},
        {{x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}},
        {{x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}},
    };
    // Each quad is split along q[0]-q[2]. With positive sizes the corners run anticlockwise seen
    // from outside; a negative h turns that round.
    for (const auto& q : quads) {
        Triangle(q[0], q[1], q[2]);
        Triangle(q[0], q[2], q[3]);
    }
}

void LineBatch::BoxEdges(const CVector3& p, float w, float d, float h) {
    const float x0 = p.x - w / 2, x1 = p.x + w / 2, y0 = p.y - d / 2, y1 = p.y + d / 2;
    const float z0 = p.z, z1 = p.z + h;
    for (const float z : {z0, z1}) {
        Line({x0, y0, z}, {x1, y0, z});
        Line({x1, y0, z}, {x1, y1, z});
        Line({x1, y1, z}, {x0, y1, z});
        Line({x0, y1, z}, {x0, y0, z});
    }
    Line({x0, y0, z0}, {x0, y0, z1});
    Line({x1, y0, z0}, {x1, y0, z1});
    Line({x1, y1, z0}, {x1, y1, z1});
    Line({x0, y1, z0}, {x0, y1, z1});
}

// Capacity is in bytes and only grows here: at 28 bytes a vertex, 100 vertices allocate 2800 and a
// later 60 reuse them. The old tail stays in the buffer but is not drawn, as Draw counts by the
// lists.
void LineBatch::Upload(unsigned buffer, const std::vector<Vertex>& vertices, size_t& capacity) {
    if (vertices.empty()) return;
    m_gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
    const size_t bytes = vertices.size() * sizeof(Vertex);
    if (bytes > capacity) {
        capacity = bytes;
        m_gl.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), vertices.data(), GL_DYNAMIC_DRAW);
    } else {
        m_gl.glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), vertices.data());
    }
}

void LineBatch::DrawArrays(unsigned buffer, unsigned mode, size_t count) {
    if (count == 0) return;
    // An attribute pointer records the buffer bound at the time, and the three buffers share one
    // vertex array, so both pointers are set again for each buffer.
    m_gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
    m_gl.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
    m_gl.glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                               reinterpret_cast<const void*>(offsetof(Vertex, rgba)));
    m_gl.glDrawArrays(mode, 0, static_cast<GLsizei>(count));
}

void LineBatch::Draw(const Mat4& viewProjection, int viewportWidth, int viewportHeight, float wideLineWidth) {
    if (!m_plain) return;
    if (m_triangles.empty() && m_lines.empty() && m_wideLines.empty()) return;
    if (m_dirty) {
        Upload(m_buffers[0], m_triangles, m_capacity[0]);
        Upload(m_buffers[1], m_lines, m_capacity[1]);
        Upload(m_buffers[2], m_wideLines, m_capacity[2]);
        m_dirty = false;
    }
    m_gl.glBindVertexArray(m_vao);
    m_gl.glEnableVertexAttribArray(0);
    m_gl.glEnableVertexAttribArray(1);
    m_gl.glUseProgram(m_plain);
    m_gl.glUniformMatrix4fv(m_plainMvp, 1, GL_FALSE, viewProjection.m);
    DrawArrays(m_buffers[0], GL_TRIANGLES, m_triangles.size());
    DrawArrays(m_buffers[1], GL_LINES, m_lines.size());
    if (!m_wideLines.empty()) {
        m_gl.glUseProgram(m_wide);
        m_gl.glUniformMatrix4fv(m_wideMvp, 1, GL_FALSE, viewProjection.m);
        m_gl.glUniform2f(m_wideViewport, static_cast<float>(viewportWidth),
                         static_cast<float>(viewportHeight));
        m_gl.glUniform1f(m_wideWidth, wideLineWidth);
        DrawArrays(m_buffers[2], GL_LINES, m_wideLines.size());
    }
    m_gl.glUseProgram(0);
    m_gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    m_gl.glBindVertexArray(0);
}

} // namespace moraine
