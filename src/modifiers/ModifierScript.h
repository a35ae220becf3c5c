// The modifier script language: the compiler that turns the code section of a definition file into a
// fixed block of 512 instructions, and the machine that runs such a block once per terrain vertex.
//
// The compiler checks everything once (mnemonics, operand kinds, cells, labels, jump targets), so the
// machine is a flat fetch-execute loop over the instruction array with no look-up and no allocation.
#pragma once

#include "common/Random.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace moraine {

// The compiler log. Every line is kept in memory; when a file was opened, Flush writes it whole once
// per library load, compile or apply (rewriting it after every line grew quadratically with the log),
// and a log going away flushes what is left. The file is never left half-written.
class CompilerLog {
public:
    CompilerLog() = default;
    CompilerLog(const CompilerLog&) = delete;
    CompilerLog& operator=(const CompilerLog&) = delete;
    ~CompilerLog() { Flush(); }
    // Creates (or truncates) the log file; false when it cannot be created, in which case later lines
    // are only kept in memory.
    bool Open(const std::filesystem::path& path);
    bool IsOpen() const { return m_open; }
    // message + space + quoted detail + CR LF (the compiler's form).
    void LogLine(std::string_view message, std::string_view detail);
    // message + space + detail + CR LF (the library loader's form).
    void LogPlain(std::string_view message, std::string_view detail);
    const std::string& Text() const { return m_text; }
    void Clear() { m_text.clear(); }
    // Takes the other log's file and lines (a library compiled elsewhere is swapped in with its log).
    void Swap(CompilerLog& other) {
        std::swap(m_path, other.m_path);
        std::swap(m_open, other.m_open);
        std::swap(m_unwritten, other.m_unwritten);
        std::swap(m_text, other.m_text);
    }
    // Writes the file when lines came since it was last written; a log that cannot be written is
    // skipped silently: it is a diagnostic aid, never a reason to fail.
    void Flush();

private:
    void Append(const std::string& line);

    std::filesystem::path m_path;
    bool m_open = false;
    bool m_unwritten = false;
    std::string m_text;
};

// One instruction: opcode, operand A (cell, immediate bits or jump target) and operand B (cell or
// immediate bits). Cells are stored as indices 0..255.
struct CModifierInstruction {
    uint8_t opcode = 2;
    uint32_t a = 0;
    uint32_t b = 0;
};

// For each line of a code text that holds an instruction or a label, in order, its number in the text
// (from 1): the line numbers of CModifierScript::CompileError.
std::vector<int> CodeLineNumbers(std::string_view text);

class CModifierScript {
public:
    static constexpr int MaxInstructions = 512;
    static constexpr int MemoryCells = 256;
    static constexpr int MaxLabels = 64;
    static constexpr int MaxVariables = 32;
    // The cells the editor fills before a run (the vertex, the tool's placement and size, the terrain's
    // height range, pi) and the one it reads the result from; scripts name them PX, PY, ... NEWZ.
    enum Cell : int {
        CellPX = 120,
        CellPY,
        CellPZ,
        CellNewZ,
        CellMX,
        CellMY,
        CellMH,
        CellMR,
        CellMaxZ,
        CellMinZ,
        CellPi
    };
    // A run that executes more instructions than this is stopped and treated like `abort`, so a script
    // that loops forever cannot hang the editor. Generous: the whole program 32 times over.
    static constexpr int MaxStepsPerRun = 16384;

    using Program = std::array<CModifierInstruction, MaxInstructions>;

    // Opcodes.
    enum : uint8_t {
        OpNop = 1,
        OpHlt = 2,
        OpAbort = 3,
        OpAbs = 10,
        OpSqr = 11,
        OpSqrt = 12,
        OpSrandI = 13,
        OpSrandM = 14,
        OpRand = 15,
        OpInv = 16,
        OpOpp = 17,
        OpSin = 18,
        OpCos = 19,
        OpAcos = 20,
        OpMovI = 101,
        OpMovM,
        OpAddI,
        OpAddM,
        OpSubI,
        OpSubM,
        OpMulI,
        OpMulM,
        OpDivI,
        OpDivM,
        OpCmpI,
        OpCmpM,
        OpSusqI,
        OpSusqM,
        OpMaxI,
        OpMaxM,
        OpMinI,
        OpMinM,
        OpJmp = 180,
        OpJe,
        OpJl,
        OpJg,
        OpJle,
        OpJge
    };
    // compareFlags bits.
    enum : uint32_t { FlagEqual = 1, FlagLess = 2, FlagGreater = 4 };

    // random: the generator shared with the edit tools; log: where the compiler writes its lines.
    CModifierScript(Random& random, CompilerLog& log);
    // The decoded program points into this object's own memory: it is never copied.
    CModifierScript(const CModifierScript&) = delete;
    CModifierScript& operator=(const CModifierScript&) = delete;

    // Compiles one code text into the instruction area; true on success. On failure the area holds a
    // partial program that must not be used, and the reason is in the log.
    bool Compile(std::string_view text);
    const Program& GetCode() const { return m_code; }
    // What the last Compile refused: every line that failed (it goes on past the first), numbered from 0
    // among the lines that hold something (CodeLineNumbers maps them to lines of the text), each with the
    // log's words for it.
    struct CompileError {
        int line = -1;
        std::string message;
    };
    const std::vector<CompileError>& Errors() const { return m_errors; }
    // Replaces the instruction area with a stored program (jump targets are kept within 0..512).
    void LoadCode(const Program& program);

    void SetCell(int cell, float value) { m_memory[static_cast<size_t>(cell & 255)] = value; }
    float GetCell(int cell) const { return m_memory[static_cast<size_t>(cell & 255)]; }
    float* Cells() { return m_memory.data(); }

    // Runs from instruction 0: true when the script ended by `hlt` or ran past its last instruction,
    // false when it ended by `abort` or was stopped by the step bound (RunLimitHit tells which).
    bool Run();
    bool RunLimitHit() const { return m_runLimitHit; }

    // Vertices run side by side: a program whose jumps all go forward, which uses no generator and which
    // reads no cell, flag or result it has not set in the same run (beside the caller's inputs), gives
    // the same result whatever it ran before, so many vertices can run as lanes of one pass.
    static constexpr int BatchLanes = 64;
    bool CanRunBatch() const { return m_batchable; }
    // Whether an instruction of the loaded program names the cell: one it never names cannot change
    // what the program does, so the caller may leave such an input unset.
    bool NamesCell(int cell) const { return m_named.test(static_cast<size_t>(cell & 255)); }
    // Cell `cell` of lanes 0..BatchLanes-1: the caller writes PX, PY and PZ of each lane here before
    // RunBatch and reads NEWZ here after it.
    float* LaneCell(int cell) { return m_lanes.data() + static_cast<size_t>(cell & 255) * BatchLanes; }
    // Runs lanes 0..n-1 (n <= BatchLanes) with their own PX, PY, PZ (in LaneCell) and the other input
    // cells as set in memory. ok[l] is 1 when lane l ended like Run() returning true, and its NEWZ is
    // then LaneCell(CellNewZ)[l]. The memory and compareFlags are left as running the lanes one after
    // another with Run() leaves them.
    void RunBatch(int n, uint8_t* ok);

    uint32_t compareFlags = 0;
    int instructionCount = 0; // instructions emitted while compiling; the program counter while running

private:
    enum class Kind { Memory, Immediate, Unknown };
    struct Operand {
        Kind kind = Kind::Unknown;
        uint32_t value = 0; // cell index or float bits
    };

    bool CompileLine(std::string_view line);
    bool CompileInstruction(std::string_view mnemonic, const std::vector<std::string_view>& operands);
    bool CompileOne(std::string_view mnemonic, std::string_view operand);
    bool CompileTwo(std::string_view mnemonic, std::string_view dest, std::string_view source);
    bool CompileDistance(std::string_view mnemonic, const std::vector<std::string_view>& operands);
    bool AddLabel(std::string_view name);
    // Classifies an operand, allocating a variable for a new name; false (logged) when a table or the
    // cell range would be exceeded.
    bool Classify(std::string_view text, Operand& out);
    bool Emit(uint8_t opcode, uint32_t a, uint32_t b, std::string_view labelRef = {});
    bool ResolveLabels();

    Random& m_random;
    CompilerLog& m_log;
    // The cells, then the constant slots of the decoded program.
    std::array<float, MemoryCells + MaxInstructions> m_memory{};
    Program m_code{};
    std::array<std::string, MaxInstructions> m_labelRefs;
    std::array<int, MaxInstructions> m_instructionLine{};
    int m_line = 0;
    std::vector<CompileError> m_errors;
    std::vector<std::pair<std::string, int>> m_labels;
    std::vector<std::pair<std::string, int>> m_variables;
    bool m_runLimitHit = false;

    // The program as the machine runs it: every operand resolved to a slot (a cell 0..255, or a
    // constant slot after the cells holding an immediate), both forms of an operation under one
    // opcode, unassigned opcodes as nop, and a final hlt at index 512 so the loop needs no bound check.
    struct Decoded {
        uint8_t op = OpHlt;
        uint16_t a = 0;
        uint16_t b = 0;
        uint16_t target = 0;
    };
    void Decode();
    std::array<Decoded, MaxInstructions + 1> m_exec{};
    std::bitset<MemoryCells> m_named;

    // How the lanes of one pass ended: ok as Run() returns it, the flags, and for many lanes the last
    // lane that wrote each cell or compared; for one lane the program counter and the step bound.
    struct LaneEnd {
        uint8_t ok[BatchLanes];
        uint32_t flags[BatchLanes];
        int8_t lastWriter[MemoryCells];
        int lastCmp = -1;
        uint32_t pc = 0;
        bool limitHit = false;
    };
    // The one interpreter loop, for one vertex (W = 1, memory as it is) or for n <= W lanes (slot s of
    // lane l at mem[s * W + l]).
    template <int W> void Execute(float* mem, int n, LaneEnd& end);

    // Decides whether the loaded program can run in lanes (see CanRunBatch).
    void Analyze();
    bool m_batchable = false;
    std::vector<uint8_t> m_writtenCells; // cells the program may write
    // How many lanes hold the shared inputs as m_shared last had them (0: none, after a new program).
    int m_sharedLanes = 0;
    std::array<uint32_t, 7> m_shared{};
    std::vector<float> m_lanes; // slot s of lane l at s * BatchLanes + l
};

// The code text as the compiler reads it: lexical rules applied, every line ending in one CR. A lone
// line feed counts as a line end, so a file saved with LF line ends reads like its CR LF form.
std::string PrepareScriptText(std::string_view text);

// Seeds the generator with a float truncated toward zero (values outside the int range saturate).
void SeedWithFloat(Random& random, float value);

} // namespace moraine
