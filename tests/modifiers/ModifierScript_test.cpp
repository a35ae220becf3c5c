// The modifier script compiler and machine: lexical rules, operand kinds, opcode groups, diagnostics,
// limits, and the effect of every opcode.
#include "common/Random.h"
#include "modifiers/ModifierScript.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using namespace moraine;

namespace {

using Script = CModifierScript;

// The script's constructor takes the generator and the log, and members are built in declaration
// order, so both must stay declared above it. Tests read compile diagnostics back through this
// same log.
struct ScriptFixture : ::testing::Test {
    moraine::Random random;
    moraine::CompilerLog log;
    Script script{random, log};

    const CModifierInstruction& At(int i) const { return script.GetCode()[static_cast<size_t>(i)]; }
    // Immediate operands are stored as the raw bits of a float in an integer field. The bits must
    // be reinterpreted; an ordinary conversion would yield the number of the bit pattern.
    static float F(uint32_t bits) { return std::bit_cast<float>(bits); }
};

// Seeding again with the same value restarts the sequence, which scripts rely on for repeatable
// results. The largest value, 32767, is what rand later scales to 1.
TEST(Random, IsTheClassicFifteenBitGenerator) {
    moraine::Random r;
    r.Seed(1);
    EXPECT_EQ(r.Next(), 41);
    EXPECT_EQ(r.Next(), 18467);
    EXPECT_EQ(r.Next(), 6334);
    r.Seed(1);
    EXPECT_EQ(r.Next(), 41);
    for (int i = 0; i < 1000; ++i) {
        int v = r.Next();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 32767);
    }
}

struct LexCase {
    const char* in;
    const char* out;
};

// Readable test names in CTest instead of raw object bytes.
void PrintTo(const LexCase& c, std::ostream* os) {
    *os << '"' << c.in << '"';
}

class Lexical : public ::testing::TestWithParam<LexCase> {};

TEST_P(Lexical, PreparesText) {
    EXPECT_EQ(moraine::PrepareScriptText(GetParam().in), GetParam().out);
}

// Each surviving line ends in a single CR, even if the input had no line end, and empty lines
// vanish. Runs of spaces shrink to one, and spaces around a comma or before a colon go. A tab is
// dropped, not turned into a space, so "mov", tab, "a,1" fuses into "mova,1".
INSTANTIATE_TEST_SUITE_P(
    Rules, Lexical,
    ::testing::Values(LexCase{"", ""}, LexCase{"mov a, 1", "mov a,1\r"},
                      LexCase{"mov  a ,  1\r\n", "mov a,1\r"},
                      LexCase{"\r\n\r\n  nop\r\n\r\n\r\nhlt", "nop\rhlt\r"},
                      LexCase{"nop // comment\r\nhlt//x", "nop\rhlt\r"}, LexCase{"mov\ta,1", "mova,1\r"},
                      LexCase{"\tmov a,1\r\n", "mov a,1\r"}, LexCase{"top :\r\n jmp top", "top:\rjmp top\r"},
                      // A lone line feed is a line end, exactly like CR LF.
                      LexCase{"nop\nmov a,1\n// c\nhlt\n", "nop\rmov a,1\rhlt\r"},
                      LexCase{"nop\r\nmov a,1\r\n// c\r\nhlt\r\n", "nop\rmov a,1\rhlt\r"}));

// Unused slots hold halts, so a program shorter than the table stops by itself when it runs off
// its last instruction.
TEST_F(ScriptFixture, EmptyTextCompilesToHalts) {
    ASSERT_TRUE(script.Compile(""));
    EXPECT_EQ(script.instructionCount, 0);
    for (const auto& in : script.GetCode())
        ASSERT_EQ(in.opcode, Script::OpHlt);
    EXPECT_EQ(log.Text(), "");
}

// Each two-operand mnemonic has an opcode for an immediate source and the next number for a memory
// source: mov is 101 or 102. Variables get cells from 0 upward in order of first appearance:
// first, second, nonumber, x1. They share memory with bracketed cells, so [0] and first are the
// same cell here.
TEST_F(ScriptFixture, OperandKindsAndGroups) {
    ASSERT_TRUE(script.Compile(
        "mov [5],[6]\r\nmov first, 3.5\r\nadd first,-2.5\r\nsrand 7.9\r\nsrand [9]\r\n"
        "sqrt first\r\nmul second,1e3\r\nsub [255],nonumber\r\nsqrt first,[3]\r\nmov [0],x1\r\n"
        "cmp first,[]\r\n"));
    EXPECT_EQ(At(0).opcode, 102);
    EXPECT_EQ(At(0).a, 5u);
    EXPECT_EQ(At(0).b, 6u);
    EXPECT_EQ(At(1).opcode, 101);
    EXPECT_EQ(At(1).a, 0u);
    EXPECT_EQ(F(At(1).b), 3.5f);
    EXPECT_EQ(At(2).opcode, 103);
    EXPECT_EQ(F(At(2).b), -2.5f);
    EXPECT_EQ(At(3).opcode, 13);
    EXPECT_EQ(F(At(3).a), 7.9f);
    EXPECT_EQ(At(4).opcode, 14);
    EXPECT_EQ(At(4).a, 9u);
    EXPECT_EQ(At(5).opcode, 12);
    EXPECT_EQ(At(6).opcode, 107);
    EXPECT_EQ(At(6).a, 1u); // the second variable
    EXPECT_EQ(F(At(6).b), 1000.0f);
    // "nonumber" starts with a letter: it is a variable, not an immediate.
    EXPECT_EQ(At(7).opcode, 106);
    EXPECT_EQ(At(7).a, 255u);
    EXPECT_EQ(At(7).b, 2u);
    // A one-operand mnemonic with a memory source acts on the destination.
    EXPECT_EQ(At(8).opcode, 12);
    EXPECT_EQ(At(8).a, 0u);
    EXPECT_EQ(At(9).opcode, 102);
    EXPECT_EQ(At(9).b, 3u);
    EXPECT_EQ(At(10).opcode, 112); // "[]" is cell 0
    EXPECT_EQ(At(10).b, 0u);
    EXPECT_EQ(script.instructionCount, 11);
    EXPECT_EQ(At(11).opcode, Script::OpHlt);
    EXPECT_EQ(log.Text(), "");
}

// "_x" doesn't begin with a letter, so it is read as an immediate and becomes 0 without an error.
// Overflow gives infinity with the sign kept, and underflow gives 0.
TEST_F(ScriptFixture, ImmediatesThatAreNotNumbersAreZero) {
    ASSERT_TRUE(
        script.Compile("mov a,_x\r\nmov a,.5\r\nmov a,+2\r\nmov a,1e999\r\nmov a,-1e999\r\nmov a,1e-999"));
    EXPECT_EQ(F(At(0).b), 0.0f);
    EXPECT_EQ(F(At(1).b), 0.5f);
    EXPECT_EQ(F(At(2).b), 2.0f);
    EXPECT_EQ(F(At(3).b), std::numeric_limits<float>::infinity());
    EXPECT_EQ(F(At(4).b), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(F(At(5).b), 0.0f);
}

struct ErrorCase {
    std::string code;
    std::string log;
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << '"' << c.code << '"';
}

// ScriptFixture already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring a second Test base.
class CompileErrors : public ScriptFixture, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(CompileErrors, LogsExactLines) {
    EXPECT_FALSE(script.Compile(GetParam().code));
    EXPECT_EQ(log.Text(), GetParam().log);
}

// This line follows the specific message for a source line that can't be turned into code. An
// unresolved jump target gets its own message without it, and a full instruction table gives this
// line alone.
const std::string kErr = "Error writing code  \"\"\r\n";

// The tab case shows the lexical rule at work: the fused word "mova,1" is reported as the opcode.
// In "mov a," the comma alone makes it a two-operand line, so it gets the other message than "mov
// a". Cell 256 is the first index out of range.
INSTANTIATE_TEST_SUITE_P(
    Diagnostics, CompileErrors,
    ::testing::Values(
        ErrorCase{"mov 3,[1]", ("Destination must be memory :  \"3\"\r\n" + kErr)},
        ErrorCase{"sqrt 2", ("Opcode unknown or opcode requires more parameters :  \"sqrt\"\r\n" + kErr)},
        ErrorCase{"mov a", ("Opcode unknown or opcode requires more parameters :  \"mov\"\r\n" + kErr)},
        ErrorCase{"jmp", ("Opcode unknown or opcode requires more parameters :  \"jmp\"\r\n" + kErr)},
        ErrorCase{"mov\ta,1", ("Opcode unknown or opcode requires more parameters :  \"mova,1\"\r\n" + kErr)},
        ErrorCase{"abs [4", ("Type unknown :  \"[4\"\r\n" + kErr)},
        ErrorCase{"mov a,",
                  ("Opcode unknow or opcode does not require 2 parameters :  \"mov a,\"\r\n" + kErr)},
        ErrorCase{"jmp a,b",
                  ("Opcode unknow or opcode does not require 2 parameters :  \"jmp a,b\"\r\n" + kErr)},
        ErrorCase{"nop\r\njmp nowhere", "Label not found : \"nowhere\"\r\n"},
        ErrorCase{"mov [256],1", ("Memory reference out of range (0..255) :  \"[256]\"\r\n" + kErr)},
        ErrorCase{"mov a,[-1]", ("Memory reference out of range (0..255) :  \"[-1]\"\r\n" + kErr)},
        // Every failing line is named, not only the first.
        ErrorCase{"frob\r\nfrob2",
                  ("Opcode unknown or opcode requires more parameters :  \"frob\"\r\n" + kErr +
                   "Opcode unknown or opcode requires more parameters :  \"frob2\"\r\n" + kErr)}));

TEST_F(ScriptFixture, IgnoredLinesEmitNothing) {
    // Three operands, or five with another mnemonic, are silently ignored.
    ASSERT_TRUE(script.Compile("add a,b,c\r\nfoo a,b,c,d,e\r\nnop"));
    // Only the nop takes a slot, so ignored lines don't shift the index of labels that follow.
    EXPECT_EQ(script.instructionCount, 1);
    EXPECT_EQ(log.Text(), "");
}

TEST_F(ScriptFixture, WhitespaceOnlyLinesAreSkipped) {
    // "  // note" and "  " leave empty lines behind the lexical rules; they hold no instruction.
    ASSERT_TRUE(script.Compile("  mov a,1\r\n    // note\r\n  \r\n  add a,2\r\n"));
    EXPECT_EQ(script.instructionCount, 2);
    EXPECT_EQ(log.Text(), "");
}

// Labels take no slot; they name the index of the next instruction. The program is jmp, nop, jmp,
// hlt at 0 to 3, so end is 3. The first loop is 1 and the second would be 2; the backward jump
// goes to 1.
TEST_F(ScriptFixture, LabelsResolveForwardBackwardAndFirstWins) {
    ASSERT_TRUE(script.Compile("jmp end\r\nloop:\r\nnop\r\nloop:\r\njmp loop\r\nend :\r\nhlt"));
    EXPECT_EQ(At(0).opcode, Script::OpJmp);
    EXPECT_EQ(At(0).a, 3u);
    EXPECT_EQ(At(2).a, 1u);
}

// ex_dist becomes seven instructions: a mov and a susq for each axis, a mov and an add into the
// destination, then sqrt. ex_dist2 leaves out the sqrt, so the total is 7 + 6 + 1 = 14. The
// helpers huhudx and huhudy are ordinary variables: they use up two table entries, and later lines
// can read or overwrite them.
TEST_F(ScriptFixture, ExDistExpands) {
    ASSERT_TRUE(script.Compile("ex_dist d,[120],[121],[124],[125]\r\nex_dist2 e,1,2,4,6\r\nmov f,huhudx"));
    const uint8_t expected[] = {102, 114, 102, 114, 102, 104, 12, 101, 113, 101, 113, 102, 104, 102};
    ASSERT_EQ(script.instructionCount, 14);
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(At(i).opcode, expected[i]) << i;
    // huhudx is variable 0, huhudy 1, d 2 (first written at step 5); the last line reads huhudx by name.
    EXPECT_EQ(At(0).a, 0u);
    EXPECT_EQ(At(2).a, 1u);
    EXPECT_EQ(At(4).a, 2u);
    EXPECT_EQ(At(13).b, 0u);
    EXPECT_FALSE(script.Compile("ex_dist 5,1,2,3,4"));
    EXPECT_NE(log.Text().find("Destination must be memory :  \"5\""), std::string::npos);
}

// Exactly 512 instructions fit, which leaves no halt behind the last one; the machine must then
// stop by index. The 513th makes the compile fail.
TEST_F(ScriptFixture, InstructionLimit) {
    std::string code;
    for (int i = 0; i < 512; ++i)
        code += "nop\r\n";
    ASSERT_TRUE(script.Compile(code));
    EXPECT_EQ(script.instructionCount, 512);
    EXPECT_FALSE(script.Compile(code + "nop\r\n"));
    EXPECT_EQ(log.Text(), kErr);
}

// All 64 labels name index 0, which is allowed, since the limit counts names and not positions.
// The 65th label and the 33rd variable are refused by name.
TEST_F(ScriptFixture, LabelAndVariableTablesAreBounded) {
    std::string labels, vars;
    for (int i = 0; i < 64; ++i)
        labels += "l" + std::to_string(i) + ":\r\n";
    for (int i = 0; i < 32; ++i)
        vars += "mov v" + std::to_string(i) + ",1\r\n";
    ASSERT_TRUE(script.Compile(labels + vars));
    EXPECT_FALSE(script.Compile(labels + "extra:\r\n"));
    EXPECT_EQ(log.Text(), "Too many labels (at most 64) :  \"extra\"\r\n" + kErr);
    // The log adds up over compiles, so it has to be emptied before the next exact comparison.
    log.Clear();
    EXPECT_FALSE(script.Compile(vars + "mov w,1\r\n"));
    EXPECT_EQ(log.Text(), "Too many variables (at most 32) :  \"w\"\r\n" + kErr);
}

// Runs a script with the given cells preset and returns the machine for inspection.
struct RunCase {
    const char* code;
    float a, b;     // preset cells 10 and 11
    float expected; // cell 10 afterwards
};

void PrintTo(const RunCase& c, std::ostream* os) {
    *os << '"' << c.code << '"';
}

class Opcodes : public ScriptFixture, public ::testing::WithParamInterface<RunCase> {};

// Cell 10 is both the first operand and the result. NaN needs its own branch because it never
// compares equal, not even to itself.
TEST_P(Opcodes, ComputeInFloat) {
    ASSERT_TRUE(script.Compile(GetParam().code)) << log.Text();
    script.SetCell(10, GetParam().a);
    script.SetCell(11, GetParam().b);
    EXPECT_TRUE(script.Run());
    const float got = script.GetCell(10), want = GetParam().expected;
    if (std::isnan(want))
        EXPECT_TRUE(std::isnan(got));
    else
        EXPECT_EQ(got, want) << GetParam().code;
}

// Division by zero and the root of a negative number give infinity or NaN and don't end the run.
// In the susq case 16777216 - 0.5 doesn't fit a float. Rounding it to 16777216 before squaring
// would give 281474976710656; the expected 281474959933440 needs the difference kept in higher
// precision and rounding only at the end.
INSTANTIATE_TEST_SUITE_P(
    Table, Opcodes,
    ::testing::Values(
        RunCase{"abs [10]", -2.5f, 0, 2.5f}, RunCase{"sqr [10]", -3, 0, 9}, RunCase{"sqrt [10]", 16, 0, 4},
        RunCase{"sqrt [10]", -1, 0, NAN}, RunCase{"inv [10]", 4, 0, 0.25f}, RunCase{"opp [10]", 4, 0, -4},
        RunCase{"sin [10]", 0.5f, 0, std::sin(0.5f)}, RunCase{"cos [10]", 0.5f, 0, std::cos(0.5f)},
        RunCase{"acos [10]", 0.5f, 0, std::acos(0.5f)}, RunCase{"mov [10],7", 1, 0, 7},
        RunCase{"mov [10],[11]", 1, 9, 9}, RunCase{"add [10],0.1", 0.2f, 0, 0.2f + 0.1f},
        RunCase{"add [10],[11]", 1, 2, 3}, RunCase{"sub [10],[11]", 1, 2, -1},
        RunCase{"sub [10],0.5", 1, 0, 0.5f}, RunCase{"mul [10],[11]", 3, 2, 6},
        RunCase{"mul [10],0.5", 3, 0, 1.5f}, RunCase{"div [10],[11]", 3, 2, 1.5f},
        RunCase{"div [10],0", 3, 0, INFINITY}, RunCase{"div [10],[11]", 0, 0, NAN},
        RunCase{"susq [10],[11]", 5, 2, 9}, RunCase{"susq [10],0.5", 16777216.0f, 0, 281474959933440.0f},
        RunCase{"max [10],[11]", 1, 2, 2}, RunCase{"max [10],0", 1, 0, 1}, RunCase{"min [10],[11]", 1, 2, 1},
        RunCase{"min [10],-4", 1, 0, -4}));

TEST_F(ScriptFixture, CompareFlagsDriveJumps) {
    struct Case {
        float a, b;
        uint32_t flags;
        bool je, jl, jg, jle, jge;
    };
    // Flag 1 means equal, 2 less and 4 greater; jle accepts 1 or 2, jge 1 or 4. A comparison with
    // NaN sets none of them, so no jump is taken, not even jle or jge.
    const Case cases[] = {{1, 1, 1, true, false, false, true, true},
                          {1, 2, 2, false, true, false, true, false},
                          {2, 1, 4, false, false, true, false, true},
                          {NAN, 1, 0, false, false, false, false, false}};
    const char* jumps[] = {"je", "jl", "jg", "jle", "jge"};
    for (const auto& c : cases) {
        for (int j = 0; j < 5; ++j) {
            // Cell 12 ends as 1 if the jump was taken and 0 if not. The hlt keeps the second path
            // from running on into the label and writing 1 as well.
            std::string code = std::string("cmp [10],[11]\r\n") + jumps[j] +
                               " yes\r\nmov [12],0\r\nhlt\r\nyes:\r\nmov [12],1";
            ASSERT_TRUE(script.Compile(code));
            script.SetCell(10, c.a);
            script.SetCell(11, c.b);
            ASSERT_TRUE(script.Run());
            EXPECT_EQ(script.compareFlags, c.flags);
            // The entries must stay in the same order as jumps, since both are indexed by j.
            const bool taken[] = {c.je, c.jl, c.jg, c.jle, c.jge};
            EXPECT_EQ(script.GetCell(12), taken[j] ? 1.0f : 0.0f) << c.a << " " << jumps[j] << " " << c.b;
        }
    }
}

TEST_F(ScriptFixture, StateCarriesAcrossRuns) {
    // compareFlags is not reset, and NEWZ keeps the previous run's value under a bare hlt.
    ASSERT_TRUE(script.Compile("cmp [10],[11]"));
    script.SetCell(10, 1);
    script.SetCell(11, 2);
    ASSERT_TRUE(script.Run());
    // This program has no cmp of its own: jl acts on the flag 2 left by the previous program, so
    // neither Compile nor Run may clear it. Cell 123 below is likewise set before the Compile and
    // must survive it.
    ASSERT_TRUE(script.Compile("jl less\r\nmov [12],0\r\nhlt\r\nless:\r\nmov [12],1"));
    ASSERT_TRUE(script.Run());
    EXPECT_EQ(script.GetCell(12), 1.0f);
    script.SetCell(123, 42);
    ASSERT_TRUE(script.Compile("hlt"));
    EXPECT_TRUE(script.Run());
    EXPECT_EQ(script.GetCell(123), 42.0f);
}

TEST_F(ScriptFixture, AbortAndEndOfProgram) {
    ASSERT_TRUE(script.Compile("mov [10],1\r\nabort\r\nmov [10],2"));
    EXPECT_FALSE(script.Run());
    // Run returns false both for an abort and for hitting the step limit; RunLimitHit tells them
    // apart. Writes made before the abort stay in memory.
    EXPECT_FALSE(script.RunLimitHit());
    EXPECT_EQ(script.GetCell(10), 1.0f);
    // A label after the 512th instruction is index 512: jumping there ends the run with true.
    std::string code = "jmp end\r\n";
    // The jmp and these 511 moves fill all 512 slots, so the target lies one past the table and
    // must be treated as the end without fetching an instruction.
    for (int i = 0; i < 511; ++i)
        code += "mov [10],3\r\n";
    ASSERT_TRUE(script.Compile(code + "end:\r\n"));
    EXPECT_EQ(script.GetCode()[0].a, 512u);
    // Cleared so that a 3 here would betray a move that should have been jumped over.
    script.SetCell(10, 0);
    EXPECT_TRUE(script.Run());
    EXPECT_EQ(script.GetCell(10), 0.0f);
}

TEST_F(ScriptFixture, RandomIsSeededAndInUnitRange) {
    ASSERT_TRUE(script.Compile("srand 5\r\nrand [10]\r\nrand [11]"));
    ASSERT_TRUE(script.Run());
    const float first = script.GetCell(10), second = script.GetCell(11);
    // Restarting the generator at 5 replays the two draws the script made. The factor is 1/32767
    // in float precision, so the range is 0 to 1 with both ends included.
    random.Seed(5);
    EXPECT_EQ(first, static_cast<float>(random.Next()) * 3.0518509e-05f);
    EXPECT_EQ(second, static_cast<float>(random.Next()) * 3.0518509e-05f);
    // The program seeds itself with srand 5 at its start, so a second run repeats the first value
    // although the generator was used in between.
    ASSERT_TRUE(script.Run());
    EXPECT_EQ(script.GetCell(10), first);
    // Seeding from a cell truncates toward zero; NaN and huge values do not upset the machine.
    ASSERT_TRUE(script.Compile("srand [12]\r\nrand [10]"));
    script.SetCell(12, 5.9f);
    ASSERT_TRUE(script.Run());
    EXPECT_EQ(script.GetCell(10), first);
    // Converting NaN or a value beyond the integer range is undefined in C++, so the machine has
    // to handle these itself. The test fixes no particular seed for them, only that the result
    // stays in range.
    for (float seed : {NAN, 1e30f, -1e30f}) {
        script.SetCell(12, seed);
        ASSERT_TRUE(script.Run());
        EXPECT_GE(script.GetCell(10), 0.0f);
        EXPECT_LE(script.GetCell(10), 1.0f);
    }
}

TEST_F(ScriptFixture, RunawayScriptIsStopped) {
    ASSERT_TRUE(script.Compile("mov [10],0\r\nloop:\r\nadd [10],1\r\njmp loop"));
    EXPECT_FALSE(script.Run());
    EXPECT_TRUE(script.RunLimitHit());
    EXPECT_LE(script.GetCell(10), static_cast<float>(Script::MaxStepsPerRun));
    // Each pass costs two steps, the add and the jmp, so the counter reaches about half the step
    // limit. The 2 taken off leaves room for the first mov and for rounding.
    EXPECT_GE(script.GetCell(10), static_cast<float>(Script::MaxStepsPerRun / 2 - 2));
    // A bounded loop well inside the limit completes.
    ASSERT_TRUE(script.Compile("mov [10],0\r\nloop:\r\nadd [10],1\r\ncmp [10],1000\r\njl loop"));
    // A thousand passes of three instructions plus the first mov make about 3001 steps. The limit
    // mark from the run before must be gone after this one.
    EXPECT_TRUE(script.Run());
    EXPECT_FALSE(script.RunLimitHit());
    EXPECT_EQ(script.GetCell(10), 1000.0f);
}

TEST_F(ScriptFixture, LoadCodeReplacesTheProgram) {
    ASSERT_TRUE(script.Compile("mov [10],5"));
    // This has to be a copy, because the next Compile overwrites the script's own program; a
    // reference would then hold the version that writes 6.
    Script::Program saved = script.GetCode();
    ASSERT_TRUE(script.Compile("mov [10],6"));
    script.LoadCode(saved);
    ASSERT_TRUE(script.Run());
    EXPECT_EQ(script.GetCell(10), 5.0f);
}

TEST(CompilerLogFile, IsCreatedAndHoldsEveryLine) {
    moraine::CompilerLog log;
    // The process id keeps test processes running at the same time from writing to one file.
    auto path = std::filesystem::temp_directory_path() / ("mod_log_" + std::to_string(::getpid()) + ".txt");
    ASSERT_TRUE(log.Open(path));
    // LogLine puts its second argument in quotes and LogPlain doesn't. Both add one space between
    // the arguments, so a text that already ends in a space shows two in the output.
    log.LogLine("Label not found :", "x");
    log.LogPlain("Source body not found in : ", "/a/b.mdf");
    // Lines are written together, when the compile (or load, or apply) ends.
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    log.Flush();
    // Binary mode keeps the CR LF pairs as written, so the bytes can be compared exactly.
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "Label not found : \"x\"\r\nSource body not found in :  /a/b.mdf\r\n");
    std::filesystem::remove(path);
    moraine::CompilerLog bad;
    EXPECT_FALSE(bad.Open("/nonexistent-folder/x/log.txt"));
    bad.LogLine("a", "b"); // silently kept in memory only
    EXPECT_EQ(bad.Text(), "a \"b\"\r\n");
}

} // namespace

namespace {

// Scripts assembled from random pieces of the language: whatever compiles runs to an end, and nothing
// compiles into a program that reads or jumps outside its tables.
TEST(ScriptRobustness, RandomTextNeverBreaksTheCompilerOrMachine) {
    // The pieces are joined without separators, so they also fuse into unexpected words. Cells out
    // of range, a number too large for float and lone brackets are mixed in on purpose to reach
    // the error paths.
    const char* pieces[] = {"mov",  "add",   "sqrt", "jmp",   "jl",  "cmp",  "ex_dist", "srand", "rand",
                            "hlt",  "abort", " ",    ",",     ":",   "\r\n", "\n",      "\t",    "//",
                            "[",    "]",     "[7]",  "[300]", "a",   "b",    "l1",      "l1:",   "-2.5",
                            "1e40", "x",     "NEWZ", "[123]", "div", "[-3]"};
    // A fixed seed gives the same texts on each run with the same standard library, so a failure
    // can be repeated.
    std::mt19937 gen(12345);
    std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> length(0, 60);
    moraine::Random random;
    moraine::CompilerLog log;
    CModifierScript script(random, log);
    int compiled = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        for (int n = length(gen); n > 0; --n)
            text += pieces[pick(gen)];
        // Emptied each round, so that the check for a message after a failed compile can't pass on
        // a line from an earlier text.
        log.Clear();
        if (!script.Compile(text)) {
            EXPECT_FALSE(log.Text().empty()) << text;
            continue;
        }
        ++compiled;
        for (const auto& in : script.GetCode()) {
            // Opcodes from 180 up are jumps, whose operand is an instruction index; 512 is allowed
            // as the end of the program. From 10 up the operand is a memory cell, below 256,
            // except for 13, srand with an immediate, where it holds float bits.
            if (in.opcode >= 180) {
                ASSERT_LE(in.a, 512u) << text;
            } else if (in.opcode >= 10 && in.opcode != 13) {
                ASSERT_LT(in.a, 256u) << text;
            }
        }
        script.LoadCode(script.GetCode());
        // The result is ignored: an abort or the step limit is a valid end for a random program.
        // What counts is that the call returns.
        script.Run();
    }
    // Guards against an empty test: if nearly all texts were rejected, the checks on compiled
    // programs would hardly run.
    EXPECT_GT(compiled, 100);
}

} // namespace
