/*
 * Turns the bytes of an MD3 file into a CMd3Model, refusing a file whose counts, offsets or vertex
 * indices do not fit its real size. Load names the model and ReadFrom fetches the bytes; both end
 * in LoadFromBytes, which reads header, frames, tags and the chain of surfaces into locals and
 * moves them into the model only once everything has passed. SeekBlock stands before the reads of
 * each block, so the field reads after it need no result check and a count is proved against the
 * file before memory is taken for it. Failures travel up as an error string and end in Fail, which
 * leaves an empty model marked as read. The bounds are then computed from the first frame's
 * vertices, not from the boxes stored in the file.
 */
#include "models/Md3Model.h"

#include "common/Vfs.h"

#include "common/BinaryReader.h"
#include "common/FileIO.h"
#include "models/Md3Format.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace moraine {

// The backslash is turned before the run test, so mixed runs collapse too: "Models\\/Tree.MD3"
// becomes "models/tree.md3". Only ASCII letters change case; other bytes pass through as they are.
std::string NormalisePathKey(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '\\') c = '/';
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out;
}

namespace {

std::string Num(uint64_t v) {
    return std::to_string(v);
}

bool ReadVector(BinaryReader& r, CVector3& v) {
    return r.F32(v.x) && r.F32(v.y) && r.F32(v.z);
}

// Positions the reader at offset and makes sure count records of itemSize bytes lie there.
bool SeekBlock(BinaryReader& r, uint64_t offset, uint64_t count, uint64_t itemSize, const std::string& what,
               std::string& error) {
    // Tested before the seek, so the cast to size_t cannot cut a large offset down to one that
    // seems to fit. An offset equal to the file size passes here, while an empty block still needs
    // its offset within the file.
    if (offset > r.Size()) {
        error = what + " offset " + Num(offset) + " points outside the file (" + Num(r.Size()) + " bytes)";
        return false;
    }
    r.Seek(static_cast<size_t>(offset));
    if (!r.CanHold(count, itemSize)) {
        error = "file is truncated: " + Num(count) + " " + what + " records of " + Num(itemSize) +
                " bytes at offset " + Num(offset) + " run past the end (" + Num(r.Size()) + " bytes)";
        return false;
    }
    return true;
}

// Counts are widened to uint64_t later on, where -1 would become 2^64 - 1; negatives have to be
// turned away first.
bool CheckCount(int32_t value, const std::string& what, std::string& error) {
    if (value >= 0) return true;
    error = what + " is negative (" + std::to_string(value) + ")";
    return false;
}

bool CheckOffset(int32_t value, const std::string& what, std::string& error) {
    if (value >= 0) return true;
    error = what + " offset is negative (" + std::to_string(value) + ")";
    return false;
}

bool ReadHeader(BinaryReader& r, CMd3Header& h, std::string& error) {
    if (r.Size() < md3::kHeaderSize) {
        error = "file is too short for an MD3 header (" + Num(r.Size()) + " bytes)";
        return false;
    }
    // The results of these reads are not looked at because the size test above covers all of them:
    // 4 + 4 + 64 + 4 bytes, four counts and four offsets make exactly 108. The order of the calls
    // is the layout of the file.
    r.Bytes(h.ident, 4);
    r.I32(h.version);
    r.FixedString(md3::kNameSize, h.name, false);
    r.I32(h.flags);
    r.I32(h.frameCount);
    r.I32(h.tagCount);
    r.I32(h.surfaceCount);
    r.I32(h.skinCount);
    r.I32(h.frameOffset);
    r.I32(h.tagOffset);
    r.I32(h.surfaceOffset);
    r.I32(h.endOffset);
    if (std::memcmp(h.ident, md3::kIdent, 4) != 0) {
        error = "not an MD3 file (the ident is not IDP3)";
        return false;
    }
    if (h.version != md3::kVersion) {
        error = "unsupported MD3 version " + std::to_string(h.version) + " (expected 15)";
        return false;
    }
    // The first failing check sets the message and stops the chain. The end offset is left to
    // LoadFromBytes, which compares it with the file size; the skin count is stored without a
    // check.
    return CheckCount(h.frameCount, "frame count", error) && CheckCount(h.tagCount, "tag count", error) &&
           CheckCount(h.surfaceCount, "surface count", error) && CheckOffset(h.frameOffset, "frame", error) &&
           CheckOffset(h.tagOffset, "tag", error) && CheckOffset(h.surfaceOffset, "surface", error);
}

bool ReadFrames(BinaryReader& r, const CMd3Header& h, std::vector<CMd3Frame>& frames, std::string& error) {
    // The block is proved to lie in the file before the resize, so a header claiming two billion
    // frames fails here instead of asking for the memory.
    if (!SeekBlock(r, uint64_t(h.frameOffset), uint64_t(h.frameCount), md3::kFrameSize, "frame", error))
        return false;
    frames.resize(static_cast<size_t>(h.frameCount));
    for (auto& f : frames) {
        ReadVector(r, f.boundsMin);
        ReadVector(r, f.boundsMax);
        ReadVector(r, f.localOrigin);
        r.F32(f.radius);
        r.FixedString(md3::kFrameNameSize, f.name, false);
    }
    return true;
}

bool ReadTags(BinaryReader& r, const CMd3Header& h, std::vector<CMd3Tag>& tags, std::string& error) {
    // Widened before multiplying: two non-negative 32-bit counts give at most about 2^62, which
    // fits. For example 10 frames with 3 tags make 30 records, or 3360 bytes, and tag t of frame f
    // is entry f * 3 + t.
    const uint64_t count = uint64_t(h.frameCount) * uint64_t(h.tagCount);
    if (!SeekBlock(r, uint64_t(h.tagOffset), count, md3::kTagSize, "tag", error)) return false;
    tags.resize(static_cast<size_t>(count));
    for (auto& t : tags) {
        r.FixedString(md3::kNameSize, t.name, false);
        ReadVector(r, t.origin);
        for (auto& axis : t.axis)
            ReadVector(r, axis);
    }
    return true;
}

// The header values that ReadSurface needs only while it reads; the rest go straight into the
// CMd3Surface. The offsets count from the surface's start.
struct SurfaceOffsets {
    int32_t shaderCount = 0, triangleCount = 0;
    int32_t triangles = 0, shaders = 0, texCoords = 0, vertices = 0, end = 0;
};

// Expects the reader at a surface header whose 108 bytes were already proved present. The end
// offset is stored unchecked, since judging it takes the surface's start, which only ReadSurface
// knows.
bool ReadSurfaceHeader(BinaryReader& r, CMd3Surface& s, SurfaceOffsets& o, std::string& error) {
    r.Skip(4); // the surface ident is not checked, as the game does not check it either
    r.FixedString(md3::kNameSize, s.name, false);
    r.I32(s.flags);
    r.I32(s.frameCount);
    r.I32(o.shaderCount);
    r.I32(s.vertexCount);
    r.I32(o.triangleCount);
    r.I32(o.triangles);
    r.I32(o.shaders);
    r.I32(o.texCoords);
    r.I32(o.vertices);
    r.I32(o.end);
    return CheckCount(s.frameCount, "frame count", error) &&
           CheckCount(o.shaderCount, "shader count", error) &&
           CheckCount(s.vertexCount, "vertex count", error) &&
           CheckCount(o.triangleCount, "triangle count", error) &&
           CheckOffset(o.triangles, "triangle", error) && CheckOffset(o.shaders, "shader", error) &&
           CheckOffset(o.texCoords, "texture coordinate", error) && CheckOffset(o.vertices, "vertex", error);
}

// Reads the surface at the absolute offset start and hands back in next where the following one
// begins. With start 1000 and an end offset of 500, next is 1500. On failure s may be partly
// filled, so the caller has to discard it.
bool ReadSurface(BinaryReader& r, uint64_t start, CMd3Surface& s, uint64_t& next, std::string& error) {
    if (!SeekBlock(r, start, 1, md3::kSurfaceHeaderSize, "surface header", error)) return false;
    SurfaceOffsets o;
    if (!ReadSurfaceHeader(r, s, o, error)) return false;
    // A surface shorter than its own header would let the next one start inside it, or at the same
    // place again: the walk must move forward.
    if (o.end < static_cast<int32_t>(md3::kSurfaceHeaderSize) || start + uint64_t(o.end) > r.Size()) {
        error = "surface end offset " + std::to_string(o.end) + " does not lie within the file";
        return false;
    }
    next = start + uint64_t(o.end);

    if (!SeekBlock(r, start + uint64_t(o.shaders), uint64_t(o.shaderCount), md3::kShaderSize, "shader",
                   error))
        return false;
    s.shaders.resize(static_cast<size_t>(o.shaderCount));
    for (auto& sh : s.shaders) {
        r.FixedString(md3::kNameSize, sh.name, false);
        r.I32(sh.index);
    }

    if (!SeekBlock(r, start + uint64_t(o.triangles), uint64_t(o.triangleCount), md3::kTriangleSize,
                   "triangle", error))
        return false;
    s.triangles.resize(static_cast<size_t>(o.triangleCount));
    // Indices run from 0 to vertexCount - 1, so a surface without vertices can have no triangles.
    // They count within one frame, and the same triangle list serves all frames. Code that follows
    // an index into a frame's vertices relies on this test.
    for (size_t i = 0; i < s.triangles.size(); ++i) {
        for (int32_t& index : s.triangles[i].index) {
            r.I32(index);
            if (index < 0 || index >= s.vertexCount) {
                error = "triangle " + Num(i) + " refers to vertex " + std::to_string(index) + " of " +
                        std::to_string(s.vertexCount);
                return false;
            }
        }
    }

    // There is one pair per vertex, shared by all frames, so the frame count plays no part in this
    // size.
    if (!SeekBlock(r, start + uint64_t(o.texCoords), uint64_t(s.vertexCount), md3::kTexCoordSize,
                   "texture coordinate", error))
        return false;
    s.texCoords.resize(static_cast<size_t>(s.vertexCount));
    for (auto& st : s.texCoords) {
        r.F32(st.s);
        r.F32(st.t);
    }

    // The surface's own frame count is used, the same one FrameVertices tests against, so the
    // array holds exactly the frames that method can hand out. With 2 frames of 100 vertices this
    // is 200 records, or 1600 bytes.
    const uint64_t vertexRecords = uint64_t(s.frameCount) * uint64_t(s.vertexCount);
    if (!SeekBlock(r, start + uint64_t(o.vertices), vertexRecords, md3::kVertexSize, "vertex", error))
        return false;
    s.vertices.resize(static_cast<size_t>(vertexRecords));
    for (auto& v : s.vertices) {
        r.I16(v.x);
        r.I16(v.y);
        r.I16(v.z);
        r.U16(v.normal);
    }
    // Every block lies inside its own surface, and no two blocks share bytes: surfaces pointing at one
    // shared block (or one block read as two) would let a small file demand gigabytes. So what a model
    // allocates is bounded by its file's size.
    {
        const uint64_t vertexBytes = vertexRecords * md3::kVertexSize; // both counts were checked above
        const struct {
            int32_t offset;
            uint64_t bytes;
            const char* what;
        } blocks[] = {{o.shaders, uint64_t(o.shaderCount) * md3::kShaderSize, "shader"},
                      {o.triangles, uint64_t(o.triangleCount) * md3::kTriangleSize, "triangle"},
                      {o.texCoords, uint64_t(s.vertexCount) * md3::kTexCoordSize, "texture coordinate"},
                      {o.vertices, vertexBytes, "vertex"}};
        for (const auto& b : blocks) {
            // Offsets count from the surface's start here, so a block must begin at 108 or later
            // and may end exactly at the end offset. Empty blocks are let through wherever their
            // offset points, as they hold no bytes.
            if (b.bytes > 0 && (uint64_t(b.offset) < md3::kSurfaceHeaderSize ||
                                uint64_t(b.offset) + b.bytes > uint64_t(o.end))) {
                error = std::string(b.what) + " block does not lie within its surface";
                return false;
            }
            for (const auto& other : blocks) {
                if (&other == &b || other.bytes == 0 || b.bytes == 0) continue;
                // Half-open ranges, so blocks may touch: 10 triangles at offset 108 fill bytes 108
                // to 227, and a vertex block at 228 passes while one at 227 overlaps.
                if (uint64_t(b.offset) < uint64_t(other.offset) + other.bytes &&
                    uint64_t(other.offset) < uint64_t(b.offset) + b.bytes) {
                    error = std::string(b.what) + " block overlaps the " + other.what + " block";
                    return false;
                }
            }
        }
    }
    return true;
}

} // namespace

// A stored 640 is 10 map units. The 16-bit range limits a coordinate to -512 up to just under 512.
CVector3 CMd3Vertex::Position() const {
    return {float(x) * md3::kVertexScale, float(y) * md3::kVertexScale, float(z) * md3::kVertexScale};
}

// Frame 2 of a surface with 100 vertices starts at element 200. The pointer leads into the
// vertices array and is good only until that array changes or the surface goes away.
const CMd3Vertex* CMd3Surface::FrameVertices(int f) const {
    if (f < 0 || f >= frameCount || vertexCount <= 0) return nullptr;
    return vertices.data() + static_cast<size_t>(f) * static_cast<size_t>(vertexCount);
}

// The first angle runs in the outer loop, which puts entry (a, b) at a * 256 + b, where Get looks
// for it. Changing the loop order means changing Get as well.
CMd3NormalTable::CMd3NormalTable() {
    m_normals.reserve(256 * 256);
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b)
            m_normals.push_back(Compute(a, b));
}

// The first angle tilts away from +Z and the second turns about Z. With a = 0 the result is (0, 0,
// 1) whatever b is; a = 255 comes round to a full turn.
CVector3 CMd3NormalTable::Compute(int a, int b) {
    const float k = 0.012319971f; // the float nearest 2 pi / 510
    const float A = float(2 * a) * k;
    const float B = float(2 * b) * k;
    return {std::sin(A) * std::cos(B), std::sin(A) * std::sin(B), std::cos(A)};
}

// A packed value of 0x0102 has low byte 2 and high byte 1, which gives entry 2 * 256 + 1 = 513.
// The table covers all 65536 values, so the index needs no range check.
const CVector3& CMd3NormalTable::Get(uint16_t packed) const {
    // Low byte first, as the little-endian value lies in the file.
    return m_normals[static_cast<size_t>((packed & 0xFF) * 256 + (packed >> 8))];
}

// Empties the model but keeps its names, and returns false so that a caller can fail in one return
// statement. Setting m_read keeps the library from reading a broken file again on each use.
// Computing the bounds without surfaces makes the box zero.
bool CMd3Model::Fail(std::string message) {
    header = CMd3Header();
    frames.clear();
    tags.clear();
    surfaces.clear();
    m_valid = false;
    m_read = true;
    m_error = std::move(message);
    ComputeBounds();
    return false;
}

void CMd3Model::Name(const std::filesystem::path& file) {
    path = LowerAscii(file.string());
    diskPath = file;
}

// The file may lie in an archive, so diskPath need not exist on disk; it is joined so that the
// model has the same kind of identity as a loose one.
void CMd3Model::Name(const VfsFile& file, const std::filesystem::path& gameFolder) {
    diskPath = gameFolder / file.path;
    path = LowerAscii(diskPath.string());
}

// The names are set before the read, so a model that fails to load can still be identified.
bool CMd3Model::Load(const std::filesystem::path& file) {
    Name(file);
    return ReadFrom(file);
}

bool CMd3Model::Load(const Vfs& files, const VfsFile& file, const std::filesystem::path& gameFolder) {
    Name(file, gameFolder);
    return ReadFrom(files, file);
}

bool CMd3Model::ReadFrom(const std::filesystem::path& file) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadFileBytes(file, bytes, error, md3::kMaxFileBytes)) return Fail(error);
    return LoadBytesOrFail(bytes);
}

bool CMd3Model::ReadFrom(const Vfs& files, const VfsFile& file) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!files.Read(file, bytes, error, md3::kMaxFileBytes)) return Fail(error);
    return LoadBytesOrFail(bytes);
}

// When an allocation throws, the locals of LoadFromBytes are freed during unwinding, before Fail
// builds its message. The members hold no half-read data, as they are filled only after the last
// block was read.
bool CMd3Model::LoadBytesOrFail(const std::vector<uint8_t>& bytes) {
    try {
        return LoadFromBytes(bytes.data(), bytes.size());
    } catch (const std::bad_alloc&) {
        return Fail("not enough memory to read the model");
    }
}

// Calling Fail with an empty message serves as the reset: the old geometry goes, m_read is set and
// m_valid is false until the end. The bytes are needed only during the call.
bool CMd3Model::LoadFromBytes(const uint8_t* data, size_t size) {
    Fail({});
    BinaryReader r(data, size);
    std::string error;
    CMd3Header h;
    if (!ReadHeader(r, h, error)) return Fail(error);
    // Bytes after the end offset are tolerated; only an end beyond the data is refused.
    if (h.endOffset < 0 || uint64_t(h.endOffset) > size)
        return Fail("end offset " + std::to_string(h.endOffset) + " points outside the file (" + Num(size) +
                    " bytes)");
    std::vector<CMd3Frame> readFrames;
    std::vector<CMd3Tag> readTags;
    if (!ReadFrames(r, h, readFrames, error) || !ReadTags(r, h, readTags, error)) return Fail(error);

    // Every surface takes at least its header's bytes, which bounds the count before anything is built.
    if (!SeekBlock(r, uint64_t(h.surfaceOffset), uint64_t(h.surfaceCount), md3::kSurfaceHeaderSize, "surface",
                   error))
        return Fail(error);
    std::vector<CMd3Surface> readSurfaces(static_cast<size_t>(h.surfaceCount));
    // Surfaces have no table of offsets, so each start comes from the end of the surface before it
    // and they can only be read in order.
    uint64_t start = uint64_t(h.surfaceOffset);
    for (size_t i = 0; i < readSurfaces.size(); ++i) {
        uint64_t next = 0;
        if (!ReadSurface(r, start, readSurfaces[i], next, error))
            return Fail("surface " + Num(i) + ": " + error);
        start = next;
    }

    // Nothing can be refused from here on. The surfaces must be in place before ComputeBounds,
    // which works on the members.
    header = std::move(h);
    frames = std::move(readFrames);
    tags = std::move(readTags);
    surfaces = std::move(readSurfaces);
    m_valid = true;
    ComputeBounds();
    return true;
}

// Vertices stay within 512 units of the origin, so the first one replaces all the starting values.
// Two vertices at x = -1 and x = 2 give size 3 and centre 0.5.
void CMd3Model::ComputeBounds() {
    boundsMin = {10000, 10000, 10000};
    boundsMax = {-10000, -10000, -10000};
    bool any = false;
    for (const auto& s : surfaces) {
        const CMd3Vertex* v = s.FrameVertices(0);
        if (!v) continue;
        for (int i = 0; i < s.vertexCount; ++i) {
            const CVector3 p = v[i].Position();
            boundsMin = {std::min(boundsMin.x, p.x), std::min(boundsMin.y, p.y), std::min(boundsMin.z, p.z)};
            boundsMax = {std::max(boundsMax.x, p.x), std::max(boundsMax.y, p.y), std::max(boundsMax.z, p.z)};
            any = true;
        }
    }
    // Without a vertex the starting values would make a box 20000 units inside out.
    if (!any) boundsMin = boundsMax = {0, 0, 0};
    boundsSize = boundsMax - boundsMin;
    boundsCentre = (boundsMax + boundsMin) / 2.0f;
}

// Turns "mapobjects\tree.md3" into "mapobjects\tree"; a name without the extension comes back
// unchanged.
std::string CMd3Model::DisplayName() const {
    std::string name = relativeName;
    if (name.size() >= 4 && LowerAscii(name.substr(name.size() - 4)) == ".md3") name.resize(name.size() - 4);
    return name;
}

std::string CMd3Model::MapPath() const {
    std::string rel = relativeName;
    if (rel.empty()) {
        // A model loaded on its own: take what follows the last models folder of its path.
        const std::string key = NormalisePathKey(path);
        // The search string has 8 characters, hence at + 8: "/game/models/mapobjects/tree.md3"
        // gives "mapobjects/tree.md3". Without a models folder only the file name is kept, and
        // when there is no slash either, npos + 1 wraps to 0 and the whole key is taken.
        const size_t at = key.rfind("/models/");
        rel = at == std::string::npos ? key.substr(key.rfind('/') + 1) : key.substr(at + 8);
    }
    for (char& c : rel)
        if (c == '\\') c = '/';
    return "models/" + LowerAscii(rel);
}

} // namespace moraine
