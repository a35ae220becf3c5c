// Loading the definition files into the modifier library.
#include "modifiers/ModifierMan.h"

#include "common/FileIO.h"
#include "common/TextBuffer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <system_error>

namespace moraine {

namespace fs = std::filesystem;

// Definition files are a few kilobytes; anything far larger is not one and is not read.
constexpr uint64_t kMaxDefinitionFileBytes = uint64_t(4) << 20;

namespace {

// Builds the result in a second string, so inserted text is never searched again. The pattern must
// not be empty, or pos would never move forward.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    std::string out;
    size_t pos = 0;
    for (;;) {
        size_t hit = text.find(from, pos);
        if (hit == std::string::npos) break;
        out.append(text, pos, hit - pos);
        out += to;
        pos = hit + from.size();
    }
    // Each hit moves pos past the non-empty pattern, so 0 here means nothing was found and the
    // text stays as it is.
    if (pos == 0) return;
    out.append(text, pos, std::string::npos);
    text = std::move(out);
}

// The value of "key = value": text after the first '=' at or after the key, up to the next CR.
bool FindValue(std::string_view setup, std::string_view key, std::string_view& value) {
    size_t at = setup.find(key);
    if (at == std::string_view::npos) return false;
    size_t eq = setup.find('=', at);
    if (eq == std::string_view::npos) return false;
    // Only a CR ends a value, so the setup must have been through NormalizeLineEnds first; with
    // bare line feeds the value would run on into the lines below. The value is a view into setup
    // and lives no longer than it.
    size_t cr = setup.find('\r', eq + 1);
    value = setup.substr(eq + 1, cr == std::string_view::npos ? std::string_view::npos : cr - eq - 1);
    return true;
}

} // namespace

bool ExtractSection(std::string_view text, std::string_view begin, std::string_view end, std::string& out) {
    size_t b = text.find(begin);
    if (b == std::string_view::npos) return false;
    // The end marker counts only after the begin marker, and text behind it is kept: with markers
    // B and E, "xB1E2" gives "12". When either marker is missing, out is left untouched.
    std::string_view rest = text.substr(b + begin.size());
    size_t e = rest.find(end);
    if (e == std::string_view::npos) return false;
    out.assign(rest.substr(0, e));
    out.append(rest.substr(e + end.size()));
    return true;
}

uint32_t ReadSetupFlags(std::string_view setup) {
    static constexpr std::pair<std::string_view, uint32_t> kKeys[] = {
        {"fl_modeAdd", fl_modeAdd},     {"fl_modeCompare", fl_modeCompare},
        {"fl_modeForce", fl_modeForce}, {"fl_squareRadius", fl_squareRadius},
        {"fl_Radius", fl_Radius},       {"fl_positiveHeight", fl_positiveHeight},
    };
    uint32_t flags = 0;
    for (const auto& [key, bit] : kKeys) {
        std::string_view value;
        if (!FindValue(setup, key, value)) continue;
        // The first 0 or 1 in the value decides and other characters before it are skipped: " = 1"
        // sets the bit, "= 01" does not. A missing key leaves its bit clear.
        size_t digit = value.find_first_of("01");
        if (digit != std::string_view::npos && value[digit] == '1') flags |= bit;
    }
    return flags;
}

std::string ReadDescription(std::string_view setup) {
    std::string_view value;
    if (!FindValue(setup, "description", value)) return {};
    size_t first = value.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    size_t last = value.find_last_not_of(" \t\r\n");
    std::string text(value.substr(first, last - first + 1));
    // The value ends at the first CR, so a description is one line in the file; a typed backslash
    // and n is its only way to hold a line break.
    ReplaceAll(text, "\\n", "\r\n");
    return text;
}

std::string SubstituteReservedNames(std::string code) {
    using Cell = CModifierScript::Cell;
    static constexpr std::pair<std::string_view, int> kNames[] = {
        {"MX", Cell::CellMX},     {"MY", Cell::CellMY},     {"MH", Cell::CellMH}, {"MR", Cell::CellMR},
        {"NEWZ", Cell::CellNewZ}, {"PX", Cell::CellPX},     {"PY", Cell::CellPY}, {"PZ", Cell::CellPZ},
        {"MAXZ", Cell::CellMaxZ}, {"MINZ", Cell::CellMinZ}, {"PI", Cell::CellPi},
    };
    // Plain, case-sensitive text replacement: "mov NEWZ, PZ" becomes "mov [123], [122]", and a
    // name inside a longer word is replaced too. The inserted text holds only brackets and digits,
    // so no later name can match in it, and it adds no line ends, which keeps the line numbers
    // NoteFailure works out valid.
    for (const auto& [name, cell] : kNames)
        ReplaceAll(code, name, "[" + std::to_string(cell) + "]");
    return code;
}

std::string NormalizeLineEnds(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    char prev = 0;
    for (char ch : text) {
        // Checking the previous character keeps existing CR LF pairs whole, so a second pass
        // changes nothing. "a\n\nb" gains two CRs, since the second line feed follows a line feed.
        if (ch == '\n' && prev != '\r') out.push_back('\r');
        out.push_back(ch);
        prev = ch;
    }
    return out;
}

int SeedForPosition(float x, float y) {
    // The partial sum is rounded to a float before floor(y) is subtracted.
    float partial = (x - std::floor(x)) + y;
    // For x = 1.25 and y = 2.5 the partial sum is 2.75, less 2 gives 0.75, and the seed is 75.
    // Taking floor rather than truncating keeps the fractions of negative positions positive:
    // -0.25 counts as 0.75.
    float sum = partial - std::floor(y);
    float scaled = sum * 100.0f;
    // Written as a negated range test because every comparison with NaN is false, so NaN lands
    // here too. Casting such a value to int would be undefined.
    if (!(scaled > -2147483648.0f && scaled < 2147483647.0f)) return 0; // a non-finite position
    return static_cast<int>(scaled);
}

// The script is handed references to m_random and m_log, which are declared before it and so
// already exist here.
CModifierMan::CModifierMan() : script(m_random, m_log) {}

// Swaps contents, not objects: each script keeps logging to the m_log of its own manager, which
// now holds the other's lines and file. The program loaded in the script is not exchanged.
void CModifierMan::TakeLibrary(CModifierMan& built) {
    std::swap(definitions, built.definitions);
    std::swap(definitionCount, built.definitionCount);
    std::swap(m_failures, built.m_failures);
    std::swap(m_failedFiles, built.m_failedFiles);
    m_log.Swap(built.m_log);
    m_runaway.clear();
    // The old index would now point into a different set of definitions. Until SelectDefinition is
    // called again, GetSelectedFlags gives 0.
    selected = -1;
}

// Restarts the failure list but not the definitions: those already held stay, and new ones go in
// after them. A folder that cannot be listed yields no files and still returns true.
bool CModifierMan::LoadDefinitions(const fs::path& folder, std::vector<std::string>* messages) {
    m_failures.clear();
    m_failedFiles = 0;
    std::error_code ec;
    std::vector<fs::path> files;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        // "*.mdf" as a Windows listing matches it: without regard to case.
        const std::string ext = LowerAscii(path.extension().string());
        if (ext != ".mdf" || it->is_directory(ec)) continue;
        files.push_back(path);
    }
    // The platform's listing order is arbitrary; name order keeps the Modifier tab stable.
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
        std::vector<uint8_t> bytes;
        std::string error;
        if (!ReadFileBytes(path, bytes, error, kMaxDefinitionFileBytes) || bytes.empty()) {
            m_failures.push_back({path.string(), 0, error.empty() ? "the file is empty" : error});
            ++m_failedFiles;
            continue;
        }
        std::string text(bytes.begin(), bytes.end());
        // Text is single-byte and ends at a NUL, as every text reader of the editor treats it.
        if (size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
        CompileDefinition(path.stem().string(), text, path.string(), messages);
    }
    m_log.Flush();
    return true;
}

bool CModifierMan::LoadDefinitionText(const std::string& name, std::string_view fileText,
                                      const std::string& path, std::vector<std::string>* messages) {
    const bool result = CompileDefinition(name, fileText, path, messages);
    m_log.Flush();
    return result;
}

// Compiles in the shared script object, then copies the finished program into the library, so the
// script no longer holds the program of an earlier selection. Only a missing code section or a
// compile error goes into Failures(); a full library is reported through messages, and a missing
// setup section is merely logged.
bool CModifierMan::CompileDefinition(const std::string& name, std::string_view fileText,
                                     const std::string& path, std::vector<std::string>* messages) {
    // A file saved with LF line ends reads exactly like its CR LF form.
    const std::string text = NormalizeLineEnds(fileText);
    std::string code;
    if (!ExtractSection(text, "beginCODE", "endCODE", code)) {
        m_log.LogPlain("Source body not found in : ", path);
        m_failures.push_back({path, 0, "Source body not found (no beginCODE ... endCODE)"});
        ++m_failedFiles;
        return false;
    }
    if (!script.Compile(SubstituteReservedNames(code))) {
        // 9 is the length of "beginCODE", so this is the offset just behind the marker. The find
        // cannot fail, because ExtractSection has already found the marker in the same text.
        NoteFailure(path, text, text.find("beginCODE") + 9);
        return false;
    }
    CModifierDef* def = AddDefinition(name, script.GetCode());
    if (!def && messages) messages->push_back(kModifiersExceeded);
    std::string setup;
    if (!ExtractSection(text, "beginSETUP", "endSETUP", setup)) {
        m_log.LogPlain("Setup body not found in : ", path);
    } else if (def) {
        // AddDefinition starts an entry with no flags and no description, so a definition without
        // a setup section is kept with those defaults.
        def->flags = ReadSetupFlags(setup);
        def->description = ReadDescription(setup);
    }
    return def != nullptr;
}

// Each of the script's errors with its line in the file, in the log (after the compiler's own lines,
// which name neither) and in Failures().
void CModifierMan::NoteFailure(const std::string& path, std::string_view text, size_t codeAt) {
    // Counted once per file, however many errors are listed below.
    ++m_failedFiles;
    // The code starts on the line of beginCODE; its lines run on through the file.
    const int firstLine = 1 + static_cast<int>(std::count(text.begin(), text.begin() + long(codeAt), '\n'));
    std::string code;
    ExtractSection(text, "beginCODE", "endCODE", code);
    const std::vector<int> lines = CodeLineNumbers(code);
    const auto& errors = script.Errors();
    // Makes sure that a file counted as failed also has an entry in the list.
    if (errors.empty()) m_failures.push_back({path, 0, "the code does not compile"});
    for (const auto& error : errors) {
        const int line = error.line >= 0 && size_t(error.line) < lines.size()
                             ? firstLine + lines[size_t(error.line)] - 1
                             : 0;
        m_failures.push_back({path, line, error.message});
        m_log.LogPlain(path + (line > 0 ? ":" + std::to_string(line) : std::string()) + ":", error.message);
    }
}

CModifierDef* CModifierMan::AddDefinition(const std::string& name, const CModifierScript::Program& code) {
    if (definitionCount >= MaxDefinitions) return nullptr;
    // The entries sit in a fixed array, so the returned pointer stays valid while more definitions
    // are added.
    CModifierDef& def = definitions[static_cast<size_t>(definitionCount++)];
    def.name = name;
    def.description.clear();
    def.flags = 0;
    // A copy of its own, because the caller passes the script's instruction area, which the next
    // Compile overwrites.
    def.code = std::make_unique<CModifierScript::Program>(code);
    return &def;
}

void CModifierMan::GetDefinitionName(int index, std::string& text) const {
    if (index >= 0 && index < definitionCount)
        text = GetDefinition(index).name;
    else
        text = kModOutOfRange;
}

// Exact, case-sensitive match. Names are not checked for duplicates when added, so the lowest
// index wins.
int CModifierMan::FindDefinition(std::string_view name) const {
    for (int i = 0; i < definitionCount; ++i)
        if (GetDefinition(i).name == name) return i;
    return -1;
}

bool CModifierMan::SelectDefinition(int index) {
    // A refused index leaves the previous selection and the loaded program as they were. Below
    // definitionCount, AddDefinition has given every entry its code, so the dereference is valid.
    if (index < 0 || index >= definitionCount) return false;
    script.LoadCode(*GetDefinition(index).code);
    selected = index;
    return true;
}

} // namespace moraine
