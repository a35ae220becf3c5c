// The file side of the terrain export: every output is written to a temporary file, and all of them
// replace their targets together.
#include "common/FileIO.h"
#include "mapio/ShaderList.h"
#include "mapio/ShaderScriptReader.h"
#include "mapio/TerrainExport.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace moraine {

namespace {

namespace fs = std::filesystem;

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

// Streams the map into the temporary file of its target; the caller commits it. In insert mode the old
// map (oldMap) comes first, copied with its worldspawn patched, and the terrain follows it.
std::string StreamMap(MapFileStream& file, int& brushes, const CMapExportInput& input,
                      const CExportOptions& options, const ExportProgress& progress, const fs::path* oldMap) {
    CTextBufferList remapList;
    BuildVertexRemapList(remapList, input.templatesDir, options, static_cast<int>(input.palette.size()));
    if (oldMap) {
        const std::string error = CopyMapAddingRemapKeys(
            *oldMap, remapList, [&file](std::string_view piece) { return file.Write(piece); },
            kMapCopyPieceBytes, ExportMark(options));
        if (!error.empty()) {
            file.Finish();
            return error;
        }
    }
    MapTextWriter writer;
    writer.SetSink([&file](std::string_view piece) { return file.Write(piece); }, size_t(8) << 20);
    brushes = WriteMapText(writer, input, options, remapList, progress);
    const std::string error = writer.Finish();
    const std::string closed = file.Finish();
    return error.empty() ? closed : error;
}

constexpr char kRemapKey[] = "vertexremapshader";
// Key numbers noted at most: more would take a worldspawn of hundreds of megabytes of such keys.
constexpr size_t kMaxKeyNumbers = size_t(1) << 24;

// A stretch of the old map left out of the copy: an entity an earlier export wrote, with the lines
// between it and the entity before it (its "// entity" comment).
struct SkipRange {
    uint64_t begin = 0, end = 0;
};

// The first pass over an old map, fed its bytes in order: finds the first worldspawn as the entity walk
// reads it (braces count wherever they stand; quoted strings pair up as key and value), the remap
// elements it already holds, the key numbers it uses and the line its new keys go on, and the entities
// marked as an earlier export's (mark), which the copy leaves out. Only strings that could match are
// kept, so memory grows with the map only by one range per marked entity.
class WorldspawnScan {
public:
    WorldspawnScan(const CTextBufferList& remapList, const std::string& mark) : m_mark(mark) {
        for (const CTextBuffer& remap : remapList)
            m_remaps.emplace_back(remap.GetText());
        m_longest = std::max(sizeof kRemapKey + 10, std::max(m_mark.size(), sizeof kExportMarkKey));
        for (const std::string& remap : m_remaps)
            m_longest = std::max(m_longest, remap.size());
    }

    // False at a NUL byte: the text ends there, as for every text we read.
    bool Feed(const char* data, size_t size, uint64_t offset) {
        for (size_t i = 0; i < size; ++i) {
            const char c = data[i];
            const uint64_t at = offset + i;
            if (c == '\0') return !(m_nul = true);
            // Between entities only an opening brace counts: it starts the next one.
            const bool inside = m_depth > 0;
            if (!inside) {
                if (m_closing) EndLine(c, at);
                if (c == '{') {
                    ++m_depth;
                    StartEntity();
                }
                continue;
            }
            if (c == '{') ++m_depth;
            if (c == '}') --m_depth;
            EntityByte(c, at);
            if (m_depth == 0) EndEntity();
        }
        return true;
    }

    // After the last byte (total of them): where the new keys go (no text when there is nothing to add)
    // and what to leave out, or a message.
    std::string Plan(const fs::path& path, uint64_t total, uint64_t& insertAt, std::string& text,
                     std::vector<SkipRange>& skips) {
        text.clear();
        if (m_nul) return "Cannot insert the terrain into " + path.string() + ": the file holds a NUL byte";
        if (m_depth > 0)
            return "Cannot insert the terrain into " + path.string() + ": an entity's braces never close";
        // q3map2 takes the first entity for the world whatever it is called; a map whose world is not
        // named so is not one we know how to add to.
        if (!m_done)
            return "Cannot insert the terrain into " + path.string() +
                   ": it has no worldspawn entity (\"classname\" \"worldspawn\")";
        if (m_closing && m_ours) m_skips.push_back({m_gapStart, total});
        skips = m_skips;
        std::vector<bool> numbers = m_worldNumbers;
        std::vector<bool> found = m_worldFound;
        for (size_t i = 0; i < m_remaps.size(); ++i) {
            if (found[i]) continue;
            size_t number = 0;
            while (number < numbers.size() && numbers[number])
                ++number;
            const std::string key = kRemapKey + std::to_string(number);
            const std::string& value = m_remaps[i];
            if (!m_worldLineFeed || value.empty() || value.find_first_of("\"\r\n") != std::string::npos ||
                number >= kMaxKeyNumbers)
                return "Cannot add the key " + key + " to the worldspawn";
            // Each key goes on the line after the brace, so above those added before it.
            text = "\"" + key + "\" \"" + value + "\"" + (m_worldCrlf ? "\r\n" : "\n") + text;
            if (numbers.size() <= number) numbers.resize(number + 1);
            numbers[number] = true;
            for (size_t j = 0; j < m_remaps.size(); ++j)
                if (m_remaps[j] == value) found[j] = true;
        }
        insertAt = m_worldLineAt + 1;
        return {};
    }

private:
    void StartEntity() {
        m_inString = m_classKey = m_awaitingClass = m_worldspawn = m_hasLineFeed = false;
        m_awaitingMark = m_ours = false;
        m_strings = 0;
        m_numbers.clear();
        m_found.assign(m_remaps.size(), false);
        m_previous = '{';
    }

    void EntityByte(char c, uint64_t at) {
        if (c == '\n' && !m_hasLineFeed) {
            m_hasLineFeed = true;
            m_lineFeed = at;
            m_crlf = m_previous == '\r';
        }
        m_previous = c;
        if (c == '"') {
            if (m_inString)
                EndString();
            else {
                m_inString = true;
                m_tooLong = false;
                m_string.clear();
            }
        } else if (m_inString) {
            if (m_string.size() < m_longest)
                m_string += c;
            else
                m_tooLong = true;
        }
    }

    void EndString() {
        m_inString = false;
        const bool key = m_strings++ % 2 == 0;
        const bool kept = !m_tooLong;
        if (key) {
            if (!m_classKey && kept && m_string == "classname") m_classKey = m_awaitingClass = true;
            m_awaitingMark = kept && !m_mark.empty() && m_string == kExportMarkKey;
            if (kept) NoteKeyNumber();
            return;
        }
        if (m_awaitingClass) {
            m_awaitingClass = false;
            m_worldspawn = kept && m_string == "worldspawn";
        }
        if (m_awaitingMark) m_ours = m_ours || (kept && m_string == m_mark);
        m_awaitingMark = false;
        if (kept)
            for (size_t i = 0; i < m_remaps.size(); ++i)
                if (m_remaps[i] == m_string) m_found[i] = true;
    }

    void NoteKeyNumber() {
        const size_t prefix = sizeof kRemapKey - 1;
        if (m_string.size() <= prefix || m_string.compare(0, prefix, kRemapKey) != 0) return;
        const std::string_view digits = std::string_view(m_string).substr(prefix);
        if (digits.size() > 1 && digits[0] == '0') return; // not a number the keys are written with
        size_t number = 0;
        for (char d : digits) {
            if (d < '0' || d > '9') return;
            number = number * 10 + size_t(d - '0');
            if (number >= kMaxKeyNumbers) return;
        }
        if (m_numbers.size() <= number) m_numbers.resize(number + 1);
        m_numbers[number] = true;
    }

    void EndEntity() {
        const bool world = m_worldspawn && !m_done;
        if (world) {
            m_done = true;
            m_worldNumbers = std::move(m_numbers);
            m_worldFound = std::move(m_found);
            m_worldLineFeed = m_hasLineFeed;
            m_worldLineAt = m_lineFeed;
            m_worldCrlf = m_crlf;
        }
        // The world itself is never left out, whatever it holds.
        if (world) m_ours = false;
        m_closing = true;
    }

    // The bytes after an entity's closing brace: its line ends at the next line feed (taken with it) or
    // where anything but a blank stands.
    void EndLine(char c, uint64_t at) {
        if (c == ' ' || c == '\t' || c == '\r') return;
        const uint64_t end = c == '\n' ? at + 1 : at;
        m_closing = false;
        if (m_ours) m_skips.push_back({m_gapStart, end});
        m_gapStart = end;
    }

    std::vector<std::string> m_remaps;
    std::string m_mark;
    size_t m_longest = 0;
    uint64_t m_depth = 0;
    bool m_nul = false;
    bool m_done = false; // the first worldspawn was read whole
    // The first worldspawn's findings.
    std::vector<bool> m_worldNumbers, m_worldFound;
    bool m_worldLineFeed = false, m_worldCrlf = false;
    uint64_t m_worldLineAt = 0;
    // The entity being read.
    bool m_inString = false, m_tooLong = false;
    std::string m_string;
    uint64_t m_strings = 0;
    bool m_classKey = false, m_awaitingClass = false, m_worldspawn = false;
    bool m_awaitingMark = false, m_ours = false;
    bool m_hasLineFeed = false, m_crlf = false;
    uint64_t m_lineFeed = 0;
    char m_previous = 0;
    std::vector<bool> m_numbers;
    std::vector<bool> m_found;
    // Where the lines before the next entity begin, and the entity just closed whose line is being read.
    uint64_t m_gapStart = 0;
    bool m_closing = false;
    std::vector<SkipRange> m_skips;
};

} // namespace

std::string CopyMapAddingRemapKeys(const fs::path& mapPath, const CTextBufferList& remapList,
                                   const std::function<std::string(std::string_view)>& write,
                                   size_t pieceBytes, const std::string& replaceMark) {
    std::string error;
    std::error_code ec;
    if (mapPath.empty()) return "No file name given";
    if (fs::is_directory(mapPath, ec)) return "Cannot open " + mapPath.string() + ": it is a folder";
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(OpenRegularFile(mapPath, error), &std::fclose);
    if (!file) return error;
    std::vector<char> piece(std::max<size_t>(pieceBytes, 1));
    const std::string readError = "Cannot read " + mapPath.string();

    WorldspawnScan scan(remapList, replaceMark);
    uint64_t total = 0;
    for (size_t n; (n = std::fread(piece.data(), 1, piece.size(), file.get())) > 0; total += n)
        if (!scan.Feed(piece.data(), n, total)) break;
    if (std::ferror(file.get())) return readError;
    uint64_t insertAt = 0;
    std::string keys;
    std::vector<SkipRange> skips;
    if (error = scan.Plan(mapPath, total, insertAt, keys, skips); !error.empty()) return error;

    // The copy: the same bytes again, the keys slipped in where the worldspawn's first line ends and the
    // earlier export's entities left out (never inside the worldspawn, so the two never meet).
    std::rewind(file.get());
    uint64_t copied = 0;
    size_t next = 0;
    bool inserted = keys.empty();
    for (size_t n; (n = std::fread(piece.data(), 1, piece.size(), file.get())) > 0; copied += n) {
        const uint64_t end = copied + n;
        uint64_t at = copied;
        while (at < end) {
            if (!inserted && insertAt == at) {
                if (error = write(keys); !error.empty()) return error;
                inserted = true;
            }
            while (next < skips.size() && skips[next].end <= at)
                ++next;
            if (next < skips.size() && skips[next].begin <= at) {
                at = std::min(end, skips[next].end);
                continue;
            }
            uint64_t stop = end;
            if (!inserted && insertAt > at) stop = std::min(stop, insertAt);
            if (next < skips.size()) stop = std::min(stop, skips[next].begin);
            const std::string_view bytes(piece.data() + (at - copied), static_cast<size_t>(stop - at));
            if (error = write(bytes); !error.empty()) return error;
            at = stop;
        }
    }
    if (std::ferror(file.get())) return readError;
    if (copied != total) return readError + ": the file changed while it was read";
    return {};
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

// Whether two paths name one file, after links and ".." are resolved as far as the paths exist.
bool SameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec1, ec2;
    const fs::path ra = fs::weakly_canonical(fs::absolute(a, ec1), ec1);
    const fs::path rb = fs::weakly_canonical(fs::absolute(b, ec2), ec2);
    if (ec1 || ec2) return a.lexically_normal() == b.lexically_normal();
    return ra == rb;
}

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
    const fs::path scripts = WorkModPath(input.gameBasePath, "scripts");
    const fs::path metashaderPath = WorkModPath(input.gameBasePath, "scripts/" + options.metashaderFile);
    const fs::path alphamapPath = WorkModPath(input.gameBasePath, options.alphamapFile);
    auto fail = [&result](const std::string& error) {
        result.ok = false;
        result.errors.push_back(error);
        return result;
    };

    // Every target is checked before anything is made, and every problem found is told at once.
    struct Target {
        fs::path path;
        bool mayMakeFolder;
        const char* what = "";
    };
    std::vector<Target> targets;
    if (options.saveMetashader) targets.push_back({metashaderPath, true, "the metashader"});
    if (options.saveAlphamap) targets.push_back({alphamapPath, true, "the alphamap"});
    if (options.saveMap) {
        // Inside the mod the map's folder (maps/) is part of the layout an export makes; elsewhere it is the
        // user's choice and must exist.
        fs::path mod = fs::path(input.gameBasePath).lexically_normal();
        if (!mod.has_filename()) mod = mod.parent_path(); // "work/" and "work" are one folder
        const fs::path inMod = mapPath.lexically_normal().lexically_relative(mod);
        const bool insideMod = !input.gameBasePath.empty() && !inMod.empty() && *inMod.begin() != "..";
        targets.push_back({mapPath, insideMod, "the map"});
    }
    if (std::string refusal = CheckWrittenNames(input); !refusal.empty()) return fail(refusal);
    // A project named as an output (a slip in a path or a field) stops the export before anything else.
    for (const Target& target : targets)
        if (std::string refusal = RefuseProjectOverwrite(target.path); !refusal.empty()) return fail(refusal);
    // Two outputs on one file (through a link or "..") would leave only the last one written.
    for (size_t i = 0; i < targets.size(); ++i)
        for (size_t j = i + 1; j < targets.size(); ++j)
            if (SameFile(targets[i].path, targets[j].path))
                return fail(std::string("Cannot write ") + targets[i].what + " and " + targets[j].what +
                            " to the same file " + targets[j].path.string());
    for (const Target& target : targets)
        if (std::string problem = CheckWriteTarget(target.path, target.mayMakeFolder); !problem.empty())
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
        if (std::string error = PlanShaderList(scripts, options.metashaderFile, listPath, listText);
            !error.empty())
            return fail(error);
        // A list that is a link to nothing is the user's to mend; the export goes on without it.
        if (std::string dangling; !listPath.empty() && ResolveWriteTarget(listPath, dangling).empty()) {
            result.notes.push_back(dangling + "; the shader list was not updated");
            listPath.clear();
        }
        if (!listPath.empty())
            if (std::string problem = CheckWriteTarget(listPath, true); !problem.empty())
                return fail(problem);
        for (const Target& target : targets)
            if (!listPath.empty() && SameFile(listPath, target.path))
                return fail(std::string("Cannot write ") + target.what +
                            " and the shader list to the same file " + listPath.string());
    }
    if (options.saveMetashader) NoteOtherShaders(result, metashaderPath, options);

    // Each output goes to a temporary file beside its target; the targets are replaced together at the
    // end, so a failure (or a stop) anywhere leaves every file as it was. The map comes first: it takes
    // the time, and a stop meanwhile must not have made anything.
    FileGroup group;
    auto stage = [&group](const fs::path& target, std::string& error) { return group.Add(target, error); };
    if (options.saveMap) {
        std::string error;
        const fs::path temp = stage(mapPath, error);
        if (!temp.empty()) {
            MapFileStream file(temp, mapPath);
            error = StreamMap(file, result.brushCount, input, options, progress,
                              options.insertIntoMap ? &mapPath : nullptr);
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
        if (!temp.empty()) error = WriteFileAtomic(temp, metashaderText);
        if (!error.empty()) return fail(NameTarget(error, temp, metashaderPath));
        written.push_back(metashaderPath);
    }
    if (!listPath.empty()) {
        std::string error;
        const fs::path temp = stage(listPath, error);
        if (!temp.empty()) error = WriteFileAtomic(temp, listText);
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

} // namespace moraine
