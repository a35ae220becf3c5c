// One MD3 model of the library: what the editor reads of the file, and the extent of its first frame.
// Everything the file claims is checked against the bytes it really holds before it is used; a file
// that lies is refused with a message and leaves the model without geometry.
#pragma once

#include "common/TextBuffer.h"
#include "common/Vector.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace moraine {

struct CMd3Header {
    char ident[4] = {0, 0, 0, 0};
    int32_t version = 0;
    std::string name;
    int32_t flags = 0;
    int32_t frameCount = 0, tagCount = 0, surfaceCount = 0, skinCount = 0;
    int32_t frameOffset = 0, tagOffset = 0, surfaceOffset = 0, endOffset = 0;
};

struct CMd3Frame {
    CVector3 boundsMin{0, 0, 0}, boundsMax{0, 0, 0}, localOrigin{0, 0, 0};
    float radius = 0;
    std::string name;
};

struct CMd3Tag {
    std::string name;
    CVector3 origin{0, 0, 0};
    CVector3 axis[3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
};

struct CMd3Shader {
    std::string name;
    int32_t index = 0;
};

struct CMd3Triangle {
    int32_t index[3] = {0, 0, 0};
};

struct CMd3TexCoord {
    float s = 0, t = 0;
};

struct CMd3Vertex {
    int16_t x = 0, y = 0, z = 0;
    uint16_t normal = 0;
    CVector3 Position() const; // in map units
};

struct CMd3Surface {
    std::string name;
    int32_t flags = 0;
    int32_t frameCount = 0;
    std::vector<CMd3Shader> shaders;
    std::vector<CMd3Triangle> triangles; // every index is below the vertex count (checked on load)
    std::vector<CMd3TexCoord> texCoords; // one per vertex
    std::vector<CMd3Vertex> vertices;    // frameCount x vertexCount, frame by frame
    int32_t vertexCount = 0;

    // The vertices of frame f (vertexCount of them); null when the surface has no such frame.
    const CMd3Vertex* FrameVertices(int f) const;
};

// The 256 x 256 unit normals an MD3 packed normal selects from (latitude/longitude in steps of 2pi/255).
class CMd3NormalTable {
public:
    CMd3NormalTable(); // fills the table
    const CVector3& Get(uint16_t packed) const;
    // Entry (a, b) at index a * 256 + b, computed directly.
    static CVector3 Compute(int a, int b);

private:
    std::vector<CVector3> m_normals;
};

class Vfs;
struct VfsFile;

class CMd3Model {
public:
    // Full path of the file, lower-cased: the model's identity.
    std::string path;
    // The file as loaded, spelled as on disk: what a map names.
    std::filesystem::path diskPath;
    // Path relative to the library's models folder, lower-cased, with backslashes and the ".md3": the
    // name project files store. Set by the library scan; empty for a model loaded on its own.
    std::string relativeName;

    CMd3Header header;
    std::vector<CMd3Frame> frames;
    std::vector<CMd3Tag> tags;
    std::vector<CMd3Surface> surfaces;

    CVector3 boundsMin{0, 0, 0}, boundsMax{0, 0, 0};
    CVector3 boundsSize{0, 0, 0}, boundsCentre{0, 0, 0};

    virtual ~CMd3Model() = default;

    // Reads the file; false (with LoadError()) when it cannot be read or is not a sound MD3 file.
    bool Load(const std::filesystem::path& file);
    // The same for a file of the game files (loose or in an archive): path and diskPath are
    // gameFolder/<its game path>, so maps name it by its game path.
    bool Load(const Vfs& files, const VfsFile& file, const std::filesystem::path& gameFolder);
    // Names the model after a file as Load does, without reading it: a library lists its models so and
    // reads each one when it is first needed.
    void Name(const std::filesystem::path& file);
    void Name(const VfsFile& file, const std::filesystem::path& gameFolder);
    // Reads the file now, leaving the names as they are; false (with LoadError()) as for Load.
    bool ReadFrom(const std::filesystem::path& file);
    bool ReadFrom(const Vfs& files, const VfsFile& file);
    // The same from bytes already in memory; path is left as it is.
    bool LoadFromBytes(const uint8_t* data, size_t size);
    // Extent of frame 0 of every surface; all zero for a model without vertices.
    void ComputeBounds();

    // A model whose file failed to load, or was not read yet, has no geometry: it must not be drawn,
    // picked or measured.
    bool IsValid() const { return m_valid; }
    // Whether the file was read, successfully or not.
    bool IsRead() const { return m_read; }
    const std::string& LoadError() const { return m_error; }

    // The name the Models tab lists: relativeName without ".md3".
    std::string DisplayName() const;
    // The path written into maps as a misc_model's "model": relative to the work mod folder, with
    // forward slashes ("models/mapobjects/tree.md3").
    std::string MapPath() const;

private:
    friend class CModelMan;
    bool Fail(std::string message);
    // LoadFromBytes, refusing the model when the memory runs out.
    bool LoadBytesOrFail(const std::vector<uint8_t>& bytes);

    bool m_valid = false;
    bool m_read = false;
    // The model's place in the library that listed it, so the library can read it on first use.
    size_t m_libraryIndex = SIZE_MAX;
    std::string m_error;
};

// The form paths are compared in: lower-cased, every backslash a slash, runs of slashes reduced to one.
std::string NormalisePathKey(std::string_view path);

} // namespace moraine
