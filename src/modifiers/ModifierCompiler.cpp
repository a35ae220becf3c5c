// The compiler half of CModifierScript: lexical rules, lines, operands, opcode groups, labels.
#include "common/FileIO.h"
#include "modifiers/ModifierScript.h"

#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>

namespace moraine {

// Writes an empty file first, so an unusable path shows up at once. WriteFileAtomic's empty result
// counts as success, and without it Append never marks text for Flush.
bool CompilerLog::Open(const std::filesystem::path& path) {
    m_path = path;
    m_open = WriteFileAtomic(path, std::string_view()).empty();
    return m_open;
}

void CompilerLog::LogLine(std::string_view message, std::string_view detail) {
    Append(std::string(message) + " \"" + std::string(detail) + "\"\r\n");
}

void CompilerLog::LogPlain(std::string_view message, std::string_view detail) {
    Append(std::string(message) + " " + std::string(detail) + "\r\n");
}

// Text is gathered in memory even when no log file is open, because Compile cuts its error
// messages out of it.
void CompilerLog::Append(const std::string& line) {
    m_text += line;
    m_unwritten = m_open;
}

// Hands over the whole text gathered so far, not only the new lines.
void CompilerLog::Flush() {
    if (!m_unwritten) return;
    (void)WriteFileAtomic(m_path, m_text);
    // Cleared whatever the write returned, so after a failure the next attempt waits for another
    // Append.
    m_unwritten = false;
}

namespace {

// Applies "replace a two-character pattern by one of its characters, again and again until it no
// longer occurs" in one linear pass: the output is re-checked at its end after every change.
std::string Collapse(const std::string& in, std::string_view pattern, char keep) {
    std::string out;
    out.reserve(in.size());
    for (char ch : in) {
        out.push_back(ch);
        // A loop, not a single test, because the kept character can complete the pattern again:
        // with " ," the text "a  ," shrinks to "a ," and then to "a,".
        while (out.size() >= 2 && out[out.size() - 2] == pattern[0] && out.back() == pattern[1]) {
            out.pop_back();
            out.back() = keep;
        }
    }
    return out;
}

} // namespace

// In the result every line ends in one CR, the last one too. Text holding only blanks and comments
// gives an empty string.
std::string PrepareScriptText(std::string_view text) {
    // 1. CR LF appended; a lone LF becomes a CR so LF-only files keep their line ends through step 3.
    // 2. tabs deleted; 3. LFs deleted.
    std::string s;
    s.reserve(text.size() + 2);
    char prev = 0;
    for (char ch : text) {
        if (ch == '\n' && prev != '\r')
            s.push_back('\r');
        else if (ch != '\t' && ch != '\n')
            s.push_back(ch);
        // Tabs do not count as the previous character, so CR, tab, LF is still taken as one line
        // end.
        if (ch != '\t') prev = ch;
    }
    // Only the CR is added, since the LF would be deleted anyway. It ends the last line, so the
    // comment search below finds a CR even for a comment at the end of the text.
    s += '\r';
    // 4. comments: from "//" up to, not including, the next CR.
    std::string t;
    t.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '/' && i + 1 < s.size() && s[i + 1] == '/') {
            size_t cr = s.find('\r', i);
            if (cr == std::string::npos) break;
            // The loop's increment then lands on the CR itself, which is copied, so a comment
            // never joins its line to the next.
            i = cr - 1;
            continue;
        }
        t.push_back(s[i]);
    }
    // 5. collapses, each to its fixed point, in this order. (The two "//" rules have nothing left to
    // act on once comments are gone.)
    t = Collapse(t, "  ", ' ');
    t = Collapse(t, "\r\r", '\r');
    t = Collapse(t, " ,", ',');
    t = Collapse(t, ", ", ',');
    // This can bring back empty lines after the CR collapse above: CR, space, CR becomes CR, CR.
    // Compile therefore has to skip empty lines itself.
    t = Collapse(t, " \r", '\r');
    t = Collapse(t, "\r ", '\r');
    t = Collapse(t, " :", ':');
    t = Collapse(t, ": ", ':');
    // 6. leading white space of the whole text.
    size_t start = t.find_first_not_of(" \r");
    return start == std::string::npos ? std::string() : t.substr(start);
}

namespace {

// One row of the instruction table. An opcode of 0 means the mnemonic has no such form.
struct Mnemonic {
    std::string_view name;
    // The first is used whatever the operand is, the second when the deciding operand is a cell,
    // the third when it is a number.
    uint8_t any, memory, immediate;
    int operands; // 0, 1 or 2 (jumps: 1)
};

// For two-operand mnemonics the number form is odd and the cell form is the next even value, such
// as 101 and 102 for mov. Decode adds 1 to get from one to the other, so new pairs must keep this
// layout.
constexpr Mnemonic kMnemonics[] = {
    {"nop", 1, 0, 0, 0},     {"hlt", 2, 0, 0, 0},      {"abort", 3, 0, 0, 0},   {"jmp", 180, 0, 0, 1},
    {"je", 181, 0, 0, 1},    {"jl", 182, 0, 0, 1},     {"jg", 183, 0, 0, 1},    {"jle", 184, 0, 0, 1},
    {"jge", 185, 0, 0, 1},   {"abs", 0, 10, 0, 1},     {"sqr", 0, 11, 0, 1},    {"sqrt", 0, 12, 0, 1},
    {"srand", 0, 14, 13, 1}, {"rand", 0, 15, 0, 1},    {"inv", 0, 16, 0, 1},    {"opp", 0, 17, 0, 1},
    {"sin", 0, 18, 0, 1},    {"cos", 0, 19, 0, 1},     {"acos", 0, 20, 0, 1},   {"mov", 0, 102, 101, 2},
    {"add", 0, 104, 103, 2}, {"sub", 0, 106, 105, 2},  {"mul", 0, 108, 107, 2}, {"div", 0, 110, 109, 2},
    {"cmp", 0, 112, 111, 2}, {"susq", 0, 114, 113, 2}, {"max", 0, 116, 115, 2}, {"min", 0, 118, 117, 2},
};

const Mnemonic* FindMnemonic(std::string_view name) {
    for (const auto& m : kMnemonics)
        if (m.name == name) return &m;
    return nullptr;
}

bool IsJump(const Mnemonic* m) {
    return m && m->any >= 180;
}

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The decimal integer at the start of the text (atoi rules: blanks, a sign, digits); none gives 0.
long long LeadingInteger(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\r'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    long long value = 0;
    // Further digits are skipped once the value reaches 1000000000, so it cannot overflow:
    // "12345678901" gives 1234567890, still far outside the range Classify accepts.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        if (value < 1000000000LL) value = value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

// The decimal floating-point number at the start of the text; no number gives 0. Independent of the
// process locale, which a GUI may have changed.
float LeadingFloat(std::string_view text) {
    size_t i = 0;
    bool negative = false;
    // The sign is taken here because from_chars accepts a minus but no plus.
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    // Without this test "+-5" would pass its second sign on to from_chars and give -5 instead of
    // 0.
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) return 0.0f;
    double value = 0.0;
    auto [ptr, ec] = std::from_chars(text.data() + i, text.data() + text.size(), value);
    (void)ptr;
    if (ec == std::errc::invalid_argument) return 0.0f;
    if (ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: tell them apart by the sign of the exponent.
        size_t e = text.find_first_of("eE", i);
        // "1e-400" counts as tiny and gives 0, while "1e400" gives infinity.
        bool tiny = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
    if (negative) value = -value;
    // Converting a double beyond the float range is undefined in C++, so such values become
    // infinities first: 1e39 gives infinity.
    if (value > FLT_MAX) return std::numeric_limits<float>::infinity();
    if (value < -FLT_MAX) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

} // namespace

CModifierScript::CModifierScript(Random& random, CompilerLog& log)
    : m_random(random), m_log(log),
      m_lanes(static_cast<size_t>(MemoryCells + MaxInstructions) * BatchLanes, 0.0f) {
    // Must come after m_lanes has its size, because Decode also writes each constant into its row
    // of lanes. There is room for one constant per instruction.
    Decode();
}

// Replaces the loaded program from the first line on, so a failed call does not bring the former
// one back. True means every line compiled and every jump found its label.
bool CModifierScript::Compile(std::string_view source) {
    for (auto& in : m_code)
        in = CModifierInstruction{};
    for (auto& ref : m_labelRefs)
        ref.clear();
    instructionCount = 0;
    m_batchable = false;
    m_labels.clear();
    m_variables.clear();

    m_errors.clear();
    // Counts from 0 and only lines that are not empty, so it serves as an index into the list
    // CodeLineNumbers returns for the same source.
    m_line = 0;
    std::string text = PrepareScriptText(source);
    size_t pos = 0;
    // Every line is compiled, so that one pass names every error; the program is refused if any failed.
    for (;;) {
        size_t cr = text.find('\r', pos);
        if (cr == std::string::npos) break;
        std::string_view line(text.data() + pos, cr - pos);
        pos = cr + 1;
        if (line.empty()) continue; // holds no instruction (see CompileLine)
        // Whatever the line adds to the log after this point becomes its error message.
        const size_t logged = m_log.Text().size();
        if (!CompileLine(line)) {
            std::string message = m_log.Text().substr(std::min(logged, m_log.Text().size()));
            while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
                message.pop_back();
            // The fallback text is needed when Emit refuses an instruction because the program is
            // full, as that logs nothing.
            m_errors.push_back({m_line, message.empty() ? "cannot compile \"" + std::string(line) + "\""
                                                        : std::move(message)});
            m_log.LogLine("Error writing code ", "");
        }
        ++m_line;
    }
    if (!m_errors.empty()) {
        // Keeps the decoded program in step with m_code even on failure. Analyze is skipped, so
        // m_batchable stays false.
        Decode();
        return false;
    }
    // Labels wait until all lines are read, so that a jump may name a label further down. This
    // must precede Decode, which copies the jump targets.
    const bool resolved = ResolveLabels();
    Decode();
    if (!resolved) return false;
    Analyze();
    return true;
}

// Gives the 1-based source line for each line Compile counts: "nop", a blank line and "hlt" give 1
// and 3.
std::vector<int> CodeLineNumbers(std::string_view text) {
    // Each line prepared on its own as the whole text is: those left with something are compiled.
    std::vector<int> numbers;
    int number = 1;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        if (!PrepareScriptText(text.substr(start, end - start)).empty()) numbers.push_back(number);
        if (end == text.size()) break;
        // CR LF is one line end, while a lone CR or LF also ends a line.
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        ++number;
    }
    return numbers;
}

bool CModifierScript::CompileLine(std::string_view line) {
    // A line left empty by the lexical rules (one that held only spaces or an indented comment) holds
    // no instruction; it is skipped instead of failing as a nameless opcode.
    if (line.empty()) return true;
    // The name stops at the first colon, so "a:b:" defines the label "a".
    if (line.back() == ':') return AddLabel(line.substr(0, line.find(':')));

    size_t space = line.find(' ');
    std::string_view mnemonic = line.substr(0, space);
    std::vector<std::string_view> operands;
    if (space != std::string_view::npos) {
        std::string_view rest = line.substr(space + 1);
        for (;;) {
            size_t comma = rest.find(',');
            // Empty operands are kept and counted: "mov x," has two, and CompileTwo then refuses
            // the empty source.
            operands.push_back(rest.substr(0, comma));
            if (comma == std::string_view::npos) break;
            rest = rest.substr(comma + 1);
        }
    }
    return CompileInstruction(mnemonic, operands);
}

bool CModifierScript::AddLabel(std::string_view name) {
    if (static_cast<int>(m_labels.size()) >= MaxLabels) {
        m_log.LogLine("Too many labels (at most 64) : ", name);
        return false;
    }
    // The label stands for the next instruction to be emitted. Names are not checked for
    // duplicates here; ResolveLabels takes the first match.
    m_labels.emplace_back(std::string(name), instructionCount);
    return true;
}

bool CModifierScript::CompileInstruction(std::string_view mnemonic,
                                         const std::vector<std::string_view>& operands) {
    switch (operands.size()) {
    case 0: {
        const Mnemonic* m = FindMnemonic(mnemonic);
        // A jump without an operand is refused here, as it has no label to go to.
        if (m && m->any != 0 && !IsJump(m)) return Emit(m->any, 0, 0);
        m_log.LogLine("Opcode unknown or opcode requires more parameters : ", mnemonic);
        return false;
    }
    case 1:
        return CompileOne(mnemonic, operands[0]);
    case 2:
        return CompileTwo(mnemonic, operands[0], operands[1]);
    case 5:
        if (mnemonic == "ex_dist" || mnemonic == "ex_dist2") return CompileDistance(mnemonic, operands);
        return true;
    default:
        // Three, four or more than five operands: the line is ignored.
        return true;
    }
}

bool CModifierScript::CompileOne(std::string_view mnemonic, std::string_view text) {
    const Mnemonic* m = FindMnemonic(mnemonic);
    // Handled before Classify, which would otherwise turn the label name into a variable and use
    // up a cell. The target is a placeholder until ResolveLabels fills it in.
    if (IsJump(m)) return Emit(m->any, MaxInstructions, 0, text);
    Operand op;
    if (!Classify(text, op)) return false;
    if (op.kind == Kind::Unknown) {
        m_log.LogLine("Type unknown : ", text);
        return false;
    }
    // The operand of nop, hlt or abort is ignored, yet a new name in it has already been given a
    // cell by Classify.
    if (m && m->any != 0) return Emit(m->any, 0, 0);
    if (m && m->operands == 1) {
        // Of the one-operand mnemonics only srand has a number form, so "sqrt 5" ends in the error
        // below.
        uint8_t opcode = op.kind == Kind::Memory ? m->memory : m->immediate;
        if (opcode != 0) return Emit(opcode, op.value, 0);
    }
    m_log.LogLine("Opcode unknown or opcode requires more parameters : ", mnemonic);
    return false;
}

bool CModifierScript::CompileTwo(std::string_view mnemonic, std::string_view destText,
                                 std::string_view sourceText) {
    Operand dest, source;
    // The destination is classified first, so in a fresh script "mov a,b" puts a in cell 0 and b
    // in cell 1.
    if (!Classify(destText, dest) || !Classify(sourceText, source)) return false;
    if (dest.kind != Kind::Memory) {
        m_log.LogLine("Destination must be memory : ", destText);
        return false;
    }
    const Mnemonic* m = FindMnemonic(mnemonic);
    uint8_t opcode = 0;
    if (m && source.kind == Kind::Memory) opcode = m->memory;
    if (m && source.kind == Kind::Immediate) opcode = m->immediate;
    // Catches an unknown mnemonic, an unknown source and a missing form alike. Past this test m
    // cannot be null.
    if (opcode == 0) {
        std::string detail =
            std::string(mnemonic) + " " + std::string(destText) + "," + std::string(sourceText);
        m_log.LogLine("Opcode unknow or opcode does not require 2 parameters : ", detail);
        return false;
    }
    // A one-operand mnemonic written with a source acts on the destination and ignores the source.
    if (m->operands == 1) return Emit(opcode, dest.value, 0);
    return Emit(opcode, dest.value, source.value);
}

// Expands to ordinary instructions that sum two squared differences, with a root for ex_dist:
// points (1,2) and (4,6) give 9 + 16 = 25, then 5. The two helper names are normal variables,
// taking two of the script's cells and being overwritten each time.
bool CModifierScript::CompileDistance(std::string_view mnemonic, const std::vector<std::string_view>& op) {
    const std::string d(op[0]), ax(op[1]), ay(op[2]), bx(op[3]), by(op[4]);
    // Combined with &= rather than &&, so later steps still run and log their own errors.
    bool ok = true;
    ok &= CompileTwo("mov", "huhudx", ax);
    ok &= CompileTwo("susq", "huhudx", bx);
    ok &= CompileTwo("mov", "huhudy", ay);
    ok &= CompileTwo("susq", "huhudy", by);
    // The destination is written only after both differences are done, so it may be the same
    // variable as one of the coordinates.
    ok &= CompileTwo("mov", d, "huhudx");
    ok &= CompileTwo("add", d, "huhudy");
    if (mnemonic == "ex_dist") ok &= CompileOne("sqrt", d);
    return ok;
}

// False means a limit or range was broken and has been logged. Text of no recognised form returns
// true with kind Unknown, leaving the message to the caller.
bool CModifierScript::Classify(std::string_view text, Operand& out) {
    out = Operand{};
    if (text.empty()) return true;
    if (IsLetter(text[0])) {
        for (size_t i = 0; i < m_variables.size(); ++i) {
            if (m_variables[i].first == text) {
                out = {Kind::Memory, static_cast<uint32_t>(m_variables[i].second)};
                return true;
            }
        }
        if (static_cast<int>(m_variables.size()) >= MaxVariables) {
            m_log.LogLine("Too many variables (at most 32) : ", text);
            return false;
        }
        // Variables take cells from 0 upward in order of first use, so "[0]" and the first named
        // variable are the same cell.
        int cell = static_cast<int>(m_variables.size());
        m_variables.emplace_back(std::string(text), cell);
        out = {Kind::Memory, static_cast<uint32_t>(cell)};
        return true;
    }
    if (text[0] == '[') {
        if (text.back() != ']' || text.size() < 2) return true; // unknown
        long long cell = LeadingInteger(text.substr(1, text.size() - 2));
        if (cell < 0 || cell >= MemoryCells) {
            m_log.LogLine("Memory reference out of range (0..255) : ", text);
            return false;
        }
        out = {Kind::Memory, static_cast<uint32_t>(cell)};
        return true;
    }
    // The float travels as its bit pattern in the integer operand, and Decode turns it back. Text
    // without a number becomes 0.
    out = {Kind::Immediate, std::bit_cast<uint32_t>(LeadingFloat(text))};
    return true;
}

// Appends one instruction, or returns false without logging when MaxInstructions are already
// there.
bool CModifierScript::Emit(uint8_t opcode, uint32_t a, uint32_t b, std::string_view labelRef) {
    if (instructionCount >= MaxInstructions) return false;
    auto index = static_cast<size_t>(instructionCount++);
    m_code[index] = {opcode, a, b};
    // Kept because a missing label is only noticed after all lines are read, when m_line has moved
    // on.
    m_instructionLine[index] = m_line;
    m_labelRefs[index] = labelRef;
    return true;
}

bool CModifierScript::ResolveLabels() {
    for (int i = 0; i < instructionCount; ++i) {
        auto& in = m_code[static_cast<size_t>(i)];
        if (in.opcode < 180 || in.opcode > 199) continue;
        const std::string& name = m_labelRefs[static_cast<size_t>(i)];
        bool found = false;
        for (const auto& [label, target] : m_labels) {
            if (label == name) {
                in.a = static_cast<uint32_t>(target);
                found = true;
                // The first definition wins when a label name occurs twice.
                break;
            }
        }
        if (!found) {
            m_log.LogLine("Label not found :", name);
            m_errors.push_back(
                {m_instructionLine[static_cast<size_t>(i)], "Label not found : \"" + name + "\""});
        }
    }
    // Compile calls this only while m_errors is empty, so errors here can only be missing labels,
    // and all of them are listed.
    return m_errors.empty();
}

} // namespace moraine
