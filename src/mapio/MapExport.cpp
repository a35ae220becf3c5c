// The file side of the terrain export: every output is written to a temporary file, and all of them
// replace their targets together.
#include "common/FileIO.h"
#include "mapio/MapEntityEditor.h"
#include "mapio/ShaderList.h"
#include "mapio/ShaderScriptReader.h"
#include "mapio/TerrainExport.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The map text to write: the new file, or in insert mode the old one followed by the terrain with the
// remap keys added to its worldspawn. False with a message when the old map cannot be read or patched.
bool PrepareMapText(std::string& text, std::string& error, int& brushes, const CMapExportInput& input,
                    const CExportOptions& options, const fs::path& mapPath, const ExportProgress& progress) {
    CTextBufferList remapList;
    BuildVertexRemapList(remapList, input.templatesDir, options, static_cast<int>(input.palette.size()));
    moraine::MapTextWriter writer;
    if (options.insertIntoMap) {
        std::string readError;
        if (ReadWholeFile(mapPath, writer.Text(), readError) < 0) {
            error = readError.empty() ? "Cannot read the map " + mapPath.string() : readError;
            return false;
        }
    }
    brushes = WriteMapText(writer, input, options, remapList, progress);
    if (options.insertIntoMap && !AddRemapKeysToWorldspawn(writer.Text(), remapList, error)) return false;
    text = std::move(writer.Text());
    return true;
}

// The new map written piece by piece into its temporary file, so that a large map never has to be held
// whole; messages name the target the user asked for.
class MapFileStream {
public:
    MapFileStream(const fs::path& temp, const fs::path& target) : m_target(target) {
        m_fd = ::open(temp.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (m_fd < 0) m_error = Reason();
    }
    ~MapFileStream() {
        if (m_fd >= 0) ::close(m_fd);
    }
    MapFileStream(const MapFileStream&) = delete;
    MapFileStream& operator=(const MapFileStream&) = delete;

    std::string Write(std::string_view bytes) {
        while (m_error.empty() && !bytes.empty()) {
            const ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                m_error = Reason();
                break;
            }
            bytes.remove_prefix(static_cast<size_t>(n));
        }
        return m_error;
    }
    // Flushes and closes; the error of any step before or now.
    std::string Finish() {
        if (m_error.empty() && ::fsync(m_fd) != 0) m_error = Reason();
        if (m_fd >= 0 && ::close(m_fd) != 0 && m_error.empty()) m_error = Reason();
        m_fd = -1;
        return m_error;
    }

private:
    std::string Reason() const { return "Cannot write " + m_target.string() + ": " + std::strerror(errno); }

    fs::path m_target;
    int m_fd = -1;
    std::string m_error;
};

// Streams a new map (not insert mode) into the temporary file of its target; the caller commits it.
std::string StreamMap(MapFileStream& file, int& brushes, const CMapExportInput& input,
                      const CExportOptions& options, const ExportProgress& progress) {
    CTextBufferList remapList;
    BuildVertexRemapList(remapList, input.templatesDir, options, static_cast<int>(input.palette.size()));
    moraine::MapTextWriter writer;
    writer.SetSink([&file](std::string_view piece) { return file.Write(piece); }, size_t(8) << 20);
    brushes = WriteMapText(writer, input, options, remapList, progress);
    const std::string error = writer.Finish();
    const std::string closed = file.Finish();
    return error.empty() ? closed : error;
}

// A scratch file for the entity editor, removed again when it goes out of scope.
class ScratchFile {
public:
    ScratchFile() {
        std::error_code ec;
        std::string pattern = (fs::temp_directory_path(ec) / "moraine-map-XXXXXX").string();
        int fd = ::mkstemp(pattern.data());
        if (fd >= 0) {
            ::close(fd);
            m_path = pattern;
        }
    }
    ~ScratchFile() {
        std::error_code ec;
        if (!m_path.empty()) fs::remove(m_path, ec);
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

// Adds the remap elements the worldspawn does not already hold, each under the smallest free
// "vertexremapshader<n>" key. False with a message when a key cannot be set.
bool PatchWorldspawn(CMapEntityEditor& editor, const CTextBufferList& remapList, std::string& error) {
    CTextBuffer classname;
    while (editor.NextEntity()) {
        if (!editor.GetValue("classname", classname) || classname != "worldspawn") continue;
        for (const CTextBuffer& remap : remapList) {
            int keyIndex = -1;
            if (editor.FindValue(remap.GetText(), keyIndex) >= 0) continue;
            int number = 0;
            while (editor.FindKey(("vertexremapshader" + std::to_string(number)).c_str()) >= 0)
                ++number;
            if (!editor.SetValue(("vertexremapshader" + std::to_string(number)).c_str(), remap.GetText())) {
                error =
                    "Cannot add the key vertexremapshader" + std::to_string(number) + " to the worldspawn";
                return false;
            }
        }
        if (!editor.CommitEntity()) {
            error = "Cannot update the worldspawn";
            return false;
        }
        return true;
    }
    return true;
}

} // namespace

bool AddRemapKeysToWorldspawn(std::string& mapText, const CTextBufferList& remapList, std::string& error) {
    // The entity editor works on files: it edits a scratch copy, so the user's map is only ever replaced
    // by the caller, whole, once the patched text is complete.
    ScratchFile scratch;
    if (scratch.path().empty()) {
        error = "Cannot create a temporary file for the map";
        return false;
    }
    if (!WriteWholeFile(scratch.path(), mapText, error)) return false;
    CMapEntityEditor editor;
    if (!editor.Open(scratch.path())) {
        error = editor.GetError();
        return false;
    }
    if (!PatchWorldspawn(editor, remapList, error)) {
        editor.Close(false);
        return false;
    }
    if (!editor.Close(true)) {
        error = editor.GetError();
        return false;
    }
    std::string patched;
    if (ReadWholeFile(scratch.path(), patched, error) < 0) return false;
    mapText = std::move(patched);
    return true;
}

namespace {

// Two terrains exported with one script file: the second would silently take the first one's shaders
// away. Say so when the script being replaced defines shaders this export does not write.
void NoteOtherShaders(CMapExportResult& result, const fs::path& script, const CExportOptions& options) {
    std::error_code ec;
    if (!fs::is_regular_file(script, ec)) return;
    CShaderScriptReader reader;
    if (!reader.Open(script)) return;
    const std::string own = "textures/" + options.textureFolder + "/" + options.metashaderName;
    std::string first;
    int others = 0;
    CTextBuffer name;
    while (reader.NextShader()) {
        if (!reader.GetShaderName(name)) continue;
        const std::string& text = name.Str();
        const bool ours = text.compare(0, own.size(), own) == 0 &&
                          (text.size() == own.size() || text[own.size()] == '_' || text[own.size()] == '.');
        if (ours) continue;
        if (others++ == 0) first = text;
    }
    if (others > 0)
        result.notes.push_back(script.string() + " held " + std::to_string(others) +
                               " shader(s) of another terrain (" + first +
                               "), which this export replaced; give each terrain its own metashader file");
}

} // namespace

namespace {

// A writer given a temporary path names it in its messages: the user knows the target.
std::string NameTarget(std::string error, const fs::path& temp, const fs::path& target) {
    const std::string from = temp.string(), to = target.string();
    if (from.empty()) return error;
    for (size_t at = error.find(from); at != std::string::npos; at = error.find(from, at + to.size()))
        error.replace(at, from.size(), to);
    return error;
}

} // namespace

CMapExportResult ExportTerrain(const CMapExportInput& input, const CExportOptions& options,
                               const std::string& metashaderText, const fs::path& mapPath,
                               const std::function<std::string(const fs::path&)>& writeAlphamap,
                               const ExportProgress& progress) {
    CMapExportResult result;
    const fs::path scripts = moraine::WorkModPath(input.gameBasePath, "scripts");
    const fs::path metashaderPath =
        moraine::WorkModPath(input.gameBasePath, "scripts/" + options.metashaderFile);
    const fs::path alphamapPath = moraine::WorkModPath(input.gameBasePath, options.alphamapFile);
    auto fail = [&result](const std::string& error) {
        result.ok = false;
        result.errors.push_back(error);
        return result;
    };

    // Every target is checked before anything is made, and every problem found is told at once.
    struct Target {
        fs::path path;
        bool mayMakeFolder;
    };
    std::vector<Target> targets;
    if (options.saveMetashader) targets.push_back({metashaderPath, true});
    if (options.saveAlphamap) targets.push_back({alphamapPath, true});
    if (options.saveMap) {
        // Inside the mod the map's folder (maps/) is part of the layout an export makes; elsewhere it is the
        // user's choice and must exist.
        fs::path mod = fs::path(input.gameBasePath).lexically_normal();
        if (!mod.has_filename()) mod = mod.parent_path(); // "work/" and "work" are one folder
        const fs::path inMod = mapPath.lexically_normal().lexically_relative(mod);
        const bool insideMod = !input.gameBasePath.empty() && !inMod.empty() && *inMod.begin() != "..";
        targets.push_back({mapPath, insideMod});
    }
    // A project named as an output (a slip in a path or a field) stops the export before anything else.
    for (const Target& target : targets)
        if (std::string refusal = moraine::RefuseProjectOverwrite(target.path); !refusal.empty())
            return fail(refusal);
    for (const Target& target : targets)
        if (std::string problem = moraine::CheckWriteTarget(target.path, target.mayMakeFolder);
            !problem.empty())
            fail(problem);
    // No template could be read: an empty script would replace a working one with nothing.
    if (options.saveMetashader && metashaderText.empty())
        fail("The metashader is empty (no shader template could be read); " + metashaderPath.string() +
             " was not written");
    if (!result.ok) return result;

    // A metashader written earlier must be listed as well for the map to blend.
    std::error_code ec;
    const bool metashaderInPlace =
        options.saveMetashader ||
        (options.saveMap && !options.metashaderFile.empty() && fs::is_regular_file(metashaderPath, ec));
    fs::path listPath;
    std::string listText;
    if (options.updateShaderList && metashaderInPlace) {
        if (std::string error = moraine::PlanShaderList(scripts, options.metashaderFile, listPath, listText);
            !error.empty())
            return fail(error);
        if (!listPath.empty())
            if (std::string problem = moraine::CheckWriteTarget(listPath, true); !problem.empty())
                return fail(problem);
    }
    if (options.saveMetashader) NoteOtherShaders(result, metashaderPath, options);

    // Each output goes to a temporary file beside its target; the targets are replaced together at the
    // end, so a failure (or a stop) anywhere leaves every file as it was. The map comes first: it takes
    // the time, and a stop meanwhile must not have made anything.
    moraine::FileGroup group;
    auto stage = [&group](const fs::path& target, std::string& error) { return group.Add(target, error); };
    if (options.saveMap) {
        std::string error;
        const fs::path temp = stage(mapPath, error);
        if (!temp.empty() && options.insertIntoMap) {
            std::string mapText;
            if (PrepareMapText(mapText, error, result.brushCount, input, options, mapPath, progress))
                error = moraine::WriteFileAtomic(temp, mapText);
        } else if (!temp.empty()) {
            MapFileStream file(temp, mapPath);
            error = StreamMap(file, result.brushCount, input, options, progress);
        }
        if (input.stop && input.stop()) {
            result.ok = false;
            result.cancelled = true;
            result.errors.clear();
            result.notes.clear();
            return result;
        }
        if (!error.empty()) return fail(NameTarget(error, temp, mapPath));
    }
    std::vector<fs::path> written;
    if (options.saveMetashader) {
        std::string error;
        const fs::path temp = stage(metashaderPath, error);
        if (!temp.empty()) error = moraine::WriteFileAtomic(temp, metashaderText);
        if (!error.empty()) return fail(NameTarget(error, temp, metashaderPath));
        written.push_back(metashaderPath);
    }
    if (!listPath.empty()) {
        std::string error;
        const fs::path temp = stage(listPath, error);
        if (!temp.empty()) error = moraine::WriteFileAtomic(temp, listText);
        if (!error.empty()) return fail(NameTarget(error, temp, listPath));
        written.push_back(listPath);
    }
    if (options.saveAlphamap) {
        std::string error;
        const fs::path temp = stage(alphamapPath, error);
        if (!temp.empty()) error = writeAlphamap ? writeAlphamap(temp) : "No alphamap writer";
        if (!error.empty()) return fail(NameTarget(error, temp, alphamapPath));
        written.push_back(alphamapPath);
    }
    if (options.saveMap) written.push_back(mapPath);
    if (std::string error = group.Commit(); !error.empty()) return fail(error);
    result.written = std::move(written);
    return result;
}
