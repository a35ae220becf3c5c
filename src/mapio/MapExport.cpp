// The file side of the terrain export: every output is prepared in memory, then written whole.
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

// The scripts folder belongs to the work mod layout; an export into a fresh mod folder creates it.
std::string EnsureFolder(const fs::path& folder) {
    std::error_code ec;
    if (folder.empty() || fs::is_directory(folder, ec)) return {};
    fs::create_directories(folder, ec);
    if (ec) return "Cannot create folder " + folder.string() + ": " + ec.message();
    return {};
}

void Report(CMapExportResult& result, const std::string& error, const fs::path& path) {
    if (error.empty()) {
        result.written.push_back(path);
        return;
    }
    result.ok = false;
    result.errors.push_back(error);
}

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

// A new file written piece by piece into a temporary file beside the target and renamed over it only
// when every byte is on disk: a large map never has to be held whole, and never lands half-written.
class AtomicFileStream {
public:
    explicit AtomicFileStream(const fs::path& target) : m_target(target) {
        // The map is made before the other outputs, which may create its folder: until then the
        // temporary file waits in the nearest folder that exists (the rename then reports a folder
        // that is still missing).
        fs::path folder = target.parent_path();
        std::error_code ec;
        while (!folder.empty() && !fs::is_directory(folder, ec) && folder != folder.parent_path())
            folder = folder.parent_path();
        if (folder.empty()) folder = ".";
        std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
        m_fd = ::mkstemp(pattern.data());
        if (m_fd < 0)
            m_error = Reason();
        else
            m_temp = pattern;
    }
    ~AtomicFileStream() {
        if (m_fd >= 0) ::close(m_fd);
        if (!m_temp.empty()) ::unlink(m_temp.c_str());
    }
    AtomicFileStream(const AtomicFileStream&) = delete;
    AtomicFileStream& operator=(const AtomicFileStream&) = delete;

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
    // Flushes, closes and renames over the target; the error of any step before or now.
    std::string Commit() {
        if (m_error.empty() && ::fchmod(m_fd, 0644) != 0) m_error = Reason();
        if (m_error.empty() && ::fsync(m_fd) != 0) m_error = Reason();
        if (m_fd >= 0 && ::close(m_fd) != 0 && m_error.empty()) m_error = Reason();
        m_fd = -1;
        if (m_error.empty() && std::rename(m_temp.c_str(), m_target.c_str()) != 0) m_error = Reason();
        if (m_error.empty()) m_temp.clear();
        return m_error;
    }

private:
    std::string Reason() const { return "Cannot write " + m_target.string() + ": " + std::strerror(errno); }

    fs::path m_target, m_temp;
    int m_fd = -1;
    std::string m_error;
};

// Streams a new map (not insert mode) into the temporary file of its target; the caller commits it.
std::string StreamMap(AtomicFileStream& file, int& brushes, const CMapExportInput& input,
                      const CExportOptions& options, const ExportProgress& progress) {
    CTextBufferList remapList;
    BuildVertexRemapList(remapList, input.templatesDir, options, static_cast<int>(input.palette.size()));
    moraine::MapTextWriter writer;
    writer.SetSink([&file](std::string_view piece) { return file.Write(piece); }, size_t(8) << 20);
    brushes = WriteMapText(writer, input, options, remapList, progress);
    return writer.Finish();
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

CMapExportResult ExportTerrain(const CMapExportInput& input, const CExportOptions& options,
                               const std::string& metashaderText, const fs::path& mapPath,
                               const std::function<std::string(const fs::path&)>& writeAlphamap,
                               const ExportProgress& progress) {
    CMapExportResult result;
    // A project named as an output (a slip in a path or a field) stops the export before anything is written.
    std::vector<fs::path> targets;
    if (options.saveMetashader)
        targets.push_back(moraine::WorkModPath(input.gameBasePath, "scripts/" + options.metashaderFile));
    if (options.saveAlphamap)
        targets.push_back(moraine::WorkModPath(input.gameBasePath, options.alphamapFile));
    if (options.saveMap) targets.push_back(mapPath);
    for (const fs::path& target : targets) {
        const std::string refusal = moraine::RefuseProjectOverwrite(target);
        if (refusal.empty()) continue;
        result.ok = false;
        result.errors.push_back(refusal);
        return result;
    }
    // The map text is complete (in memory, or in a temporary file beside the map) before anything is
    // written, so an old map that cannot be read or patched, or a stop, leaves every file as it was.
    std::string mapText;
    std::unique_ptr<AtomicFileStream> mapFile;
    std::string mapError;
    if (options.saveMap && options.insertIntoMap) {
        std::string error;
        if (!PrepareMapText(mapText, error, result.brushCount, input, options, mapPath, progress)) {
            if (!(input.stop && input.stop())) Report(result, error, mapPath);
        }
    } else if (options.saveMap) {
        mapFile = std::make_unique<AtomicFileStream>(mapPath);
        mapError = StreamMap(*mapFile, result.brushCount, input, options, progress);
    }
    if (input.stop && input.stop()) {
        result.ok = false;
        result.cancelled = true;
        result.errors.clear();
        return result;
    }
    if (!result.ok) return result;
    bool metashaderInPlace = false;
    if (options.saveMetashader) {
        const fs::path path = moraine::WorkModPath(input.gameBasePath, "scripts/" + options.metashaderFile);
        // No template could be read: an empty script would replace a working one with nothing.
        std::string error = metashaderText.empty()
                                ? "The metashader is empty (no shader template could be read); " +
                                      path.string() + " was not written"
                                : EnsureFolder(path.parent_path());
        if (error.empty()) NoteOtherShaders(result, path, options);
        if (error.empty()) error = moraine::WriteFileAtomic(path, metashaderText);
        metashaderInPlace = error.empty();
        Report(result, error, path);
    } else if (options.saveMap && !options.metashaderFile.empty()) {
        // A metashader written earlier: it must be listed as well for the map to blend.
        std::error_code ec;
        metashaderInPlace = fs::is_regular_file(
            moraine::WorkModPath(input.gameBasePath, "scripts/" + options.metashaderFile), ec);
    }
    if (options.updateShaderList && metashaderInPlace) {
        const fs::path scripts = moraine::WorkModPath(input.gameBasePath, "scripts");
        Report(result, moraine::UpdateShaderList(scripts, options.metashaderFile),
               scripts / "shaderlist.txt");
    }
    if (options.saveAlphamap) {
        const fs::path path = moraine::WorkModPath(input.gameBasePath, options.alphamapFile);
        std::string error = EnsureFolder(path.parent_path());
        if (error.empty()) error = writeAlphamap ? writeAlphamap(path) : "No alphamap writer";
        Report(result, error, path);
    }
    if (options.saveMap && options.insertIntoMap)
        Report(result, moraine::WriteFileAtomic(mapPath, mapText), mapPath);
    if (mapFile) Report(result, mapError.empty() ? mapFile->Commit() : mapError, mapPath);
    return result;
}
