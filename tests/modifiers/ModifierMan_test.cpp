// The modifier library: definition file sections, setup flags, description, reserved names, the folder
// load with its log lines and limits, and definition selection.
#include "modifiers/ModifierMan.h"
#include "testutil/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace moraine;

namespace {

using testutil::TempDir;
using testutil::WriteFile;

std::string Definition(const std::string& setup, const std::string& code) {
    return "beginSETUP\r\n" + setup + "endSETUP\r\nbeginCODE\r\n" + code + "endCODE\r\n";
}

// The closing keyword is cut out once and the text behind it stays: " a " joined to " b endCODE"
// gives " a  b endCODE", with the second endCODE untouched. If either keyword is missing,
// extraction fails.
TEST(ModifierSections, ExtractKeepsTextAfterTheClosingKeyword) {
    std::string out;
    ASSERT_TRUE(moraine::ExtractSection("xx beginCODE a endCODE b endCODE", "beginCODE", "endCODE", out));
    EXPECT_EQ(out, " a  b endCODE");
    EXPECT_FALSE(moraine::ExtractSection("beginCODE a", "beginCODE", "endCODE", out));
    EXPECT_FALSE(moraine::ExtractSection("a endCODE", "beginCODE", "endCODE", out));
}

TEST(ModifierSections, SetupFlags) {
    struct Case {
        const char* setup;
        uint32_t flags;
    };
    // A value search ends with its line. In the sixth case fl_modeAdd has nothing after the equals
    // sign, and the 1 on the next line counts for fl_modeCompare alone.
    const Case cases[] = {
        {"fl_modeAdd = 1\r\n", fl_modeAdd},
        {"fl_modeAdd = 0\r\n", 0},
        {"fl_modeAdd = yes\r\n", 0},
        {"fl_modeAdd = on 1\r\n", fl_modeAdd}, // letters before the digit are skipped
        {"fl_modeAdd = 01\r\n", 0},            // the first 0-or-1 character decides
        {"fl_modeAdd =\r\nfl_modeCompare = 1\r\n", fl_modeCompare},
        {"fl_Radius=1\r\nfl_squareRadius=1\r\nfl_positiveHeight=1\r\nfl_modeForce=1\r\n",
         fl_Radius | fl_squareRadius | fl_positiveHeight | fl_modeForce},
        {"fl_squareRadius = 1\r\n", fl_squareRadius}, // not mistaken for fl_Radius
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(moraine::ReadSetupFlags(c.setup), c.flags) << c.setup;
}

// Blanks around the value are trimmed, and the two characters backslash and n turn into a CR LF
// pair. An absent description and an empty one both give the empty string, so callers can't tell
// them apart.
TEST(ModifierSections, Description) {
    EXPECT_EQ(moraine::ReadDescription("description =   Two\\nlines  \r\nfl_modeAdd=1"), "Two\r\nlines");
    EXPECT_EQ(moraine::ReadDescription("fl_modeAdd=1\r\n"), "");
    EXPECT_EQ(moraine::ReadDescription("description=\r\n"), "");
}

// Substitution is plain text replacement, not word matching: the PX inside fooPX becomes [120],
// and names inside a // comment are replaced too. The eleven names cover cells 120 to 130.
TEST(ModifierSections, ReservedNamesInOrder) {
    EXPECT_EQ(moraine::SubstituteReservedNames("mov NEWZ,MH\r\nadd fooPX,MAXZ\r\nmul a,PI // MX"),
              "mov [123],[126]\r\nadd foo[120],[128]\r\nmul a,[130] // [124]");
    EXPECT_EQ(moraine::SubstituteReservedNames("MINZ MR MY PY PZ"), "[129] [127] [125] [121] [122]");
}

// The expected values equal the sum of both fractional parts times 100: 0.25 and 0.5 give 75,
// while 0.75 twice gives 150, so the sum isn't wrapped at 100. NaN has to be caught before
// conversion, because turning it into an integer is undefined in C++.
TEST(ModifierSections, SeedFromPosition) {
    EXPECT_EQ(moraine::SeedForPosition(0, 0), 0);
    EXPECT_EQ(moraine::SeedForPosition(10.25f, -3.5f), 75);
    EXPECT_EQ(moraine::SeedForPosition(0.75f, 0.75f), 150);
    EXPECT_EQ(moraine::SeedForPosition(NAN, 0), 0);
}

struct LibraryFixture : ::testing::Test {
    TempDir dir;
    CModifierMan man;
    std::vector<std::string> messages;

    // A failed ASSERT here leaves only this helper; the calling test is marked as failed but
    // carries on with its own checks.
    void Load() { ASSERT_TRUE(man.LoadDefinitions(dir.path(), &messages)); }
};

TEST_F(LibraryFixture, LoadsDefinitionsInNameOrder) {
    WriteFile(dir / "b.mdf", Definition("description = Second\r\nfl_modeCompare = 1\r\nfl_Radius = 1\r\n",
                                        "mov NEWZ,MH\r\n"));
    WriteFile(dir / "a.v2.mdf", "beginCODE\r\nmov NEWZ,PZ\r\nendCODE\r\n");
    // The empty file adds neither a definition nor a log line. The upper-case extension of c.MDF
    // is accepted, while notes.txt and the directory named folder.mdf are passed over, which
    // leaves three definitions.
    WriteFile(dir / "empty.mdf", "");
    WriteFile(dir / "c.MDF", "beginCODE\r\nnop\r\nendCODE\r\n");
    WriteFile(dir / "notes.txt", Definition("", "nop\r\n"));
    std::filesystem::create_directory(dir / "folder.mdf");
    Load();
    ASSERT_EQ(man.GetDefinitionCount(), 3);
    EXPECT_EQ(man.GetDefinition(2).name, "c");
    std::string name;
    man.GetDefinitionName(0, name);
    EXPECT_EQ(name, "a.v2"); // only the last extension is cut
    EXPECT_EQ(man.GetDefinition(0).flags, 0u);
    EXPECT_EQ(man.GetDefinition(0).description, "");
    EXPECT_EQ(man.GetDefinition(1).name, "b");
    EXPECT_EQ(man.GetDefinition(1).flags, uint32_t(fl_modeCompare | fl_Radius));
    EXPECT_EQ(man.GetDefinition(1).description, "Second");
    // Index 3 is one past the last definition. Bad indexes on either side give a fixed text in
    // place of a name.
    man.GetDefinitionName(3, name);
    EXPECT_EQ(name, kModOutOfRange);
    man.GetDefinitionName(-1, name);
    EXPECT_EQ(name, kModOutOfRange);
    // A missing setup section is logged but doesn't reject the file: a.v2 and c are loaded with no
    // flags and no description.
    EXPECT_EQ(man.Log().Text(), "Setup body not found in :  " + (dir / "a.v2.mdf").string() +
                                    "\r\nSetup body not found in :  " + (dir / "c.MDF").string() + "\r\n");
    EXPECT_TRUE(messages.empty());
}

TEST_F(LibraryFixture, SkipsFilesWithoutCodeOrWithErrors) {
    WriteFile(dir / "nocode.mdf", "beginSETUP\r\nendSETUP\r\n");
    WriteFile(dir / "bad.mdf", Definition("", "jmp nowhere\r\n"));
    Load();
    EXPECT_EQ(man.GetDefinitionCount(), 0);
    // The compiler's line as it always was, then the same error with its file and line.
    EXPECT_EQ(man.Log().Text(), "Label not found : \"nowhere\"\r\n" + (dir / "bad.mdf").string() +
                                    ":4: Label not found : \"nowhere\"\r\nSource body not found in :  " +
                                    (dir / "nocode.mdf").string() + "\r\n");
    // One bad file doesn't stop the load. bad.mdf sorts before nocode.mdf, so the missing code
    // section is the second failure, and its line is 0 because it belongs to the whole file.
    ASSERT_EQ(man.Failures().size(), 2u);
    EXPECT_EQ(man.FailedFiles(), 2);
    EXPECT_EQ(man.Failures()[1].file, (dir / "nocode.mdf").string());
    EXPECT_EQ(man.Failures()[1].line, 0);
}

// Since extraction keeps the text behind endCODE, both moves end up in the program, and the later
// one decides what cell 123 (NEWZ) holds.
TEST_F(LibraryFixture, TextAfterEndCodeIsCompiled) {
    WriteFile(dir / "tail.mdf", "beginCODE\r\nmov NEWZ,1\r\nendCODE\r\nmov NEWZ,2\r\n");
    Load();
    ASSERT_EQ(man.GetDefinitionCount(), 1);
    ASSERT_TRUE(man.SelectDefinition(0));
    ASSERT_TRUE(man.script.Run());
    EXPECT_EQ(man.script.GetCell(123), 2.0f);
}

TEST_F(LibraryFixture, LineFeedOnlyFilesLoadLikeCrLf) {
    const std::string crlf =
        Definition("description = Up\\nand away\r\nfl_modeAdd = 0\r\nfl_modeForce = 1\r\n",
                   "mov v,PZ // keep\r\nadd v,MH\r\nmov NEWZ,v\r\n");
    std::string lf;
    for (char c : crlf)
        if (c != '\r') lf += c;
    WriteFile(dir / "crlf.mdf", crlf);
    WriteFile(dir / "lf.mdf", lf);
    Load();
    ASSERT_EQ(man.GetDefinitionCount(), 2);
    // "crlf" sorts before "lf", so definition 0 is the CR LF file and definition 1 its twin
    // without carriage returns.
    const CModifierDef& a = man.GetDefinition(0);
    const CModifierDef& b = man.GetDefinition(1);
    EXPECT_EQ(a.flags, uint32_t(fl_modeForce));
    EXPECT_EQ(b.flags, a.flags);
    EXPECT_EQ(b.description, "Up\r\nand away");
    EXPECT_EQ(b.description, a.description);
    // The comparison covers all slots, not just the three written ones, so a stray extra
    // instruction in either program would show up.
    for (int i = 0; i < CModifierScript::MaxInstructions; ++i) {
        const auto& x = (*a.code)[static_cast<size_t>(i)];
        const auto& y = (*b.code)[static_cast<size_t>(i)];
        ASSERT_TRUE(x.opcode == y.opcode && x.a == y.a && x.b == y.b) << i;
    }
    EXPECT_EQ((*b.code)[2].opcode, CModifierScript::OpMovM);
}

TEST_F(LibraryFixture, AtMostMaxDefinitions) {
    for (int i = 0; i < CModifierMan::MaxDefinitions + 2; ++i) {
        char name[16];
        // Zero padding makes name order equal number order, so the files left out are the last
        // two, m128 and m129, and each of them adds one message.
        std::snprintf(name, sizeof name, "m%03d.mdf", i);
        WriteFile(dir / name, "beginCODE\r\nnop\r\nendCODE\r\n");
    }
    Load();
    EXPECT_EQ(man.GetDefinitionCount(), CModifierMan::MaxDefinitions);
    EXPECT_EQ(man.GetDefinition(CModifierMan::MaxDefinitions - 1).name, "m127");
    EXPECT_EQ(messages, std::vector<std::string>(2, kModifiersExceeded));
}

TEST_F(LibraryFixture, MissingFolderGivesEmptyLibrary) {
    EXPECT_TRUE(man.LoadDefinitions(dir / "absent", &messages));
    EXPECT_EQ(man.GetDefinitionCount(), 0);
    EXPECT_EQ(man.Log().Text(), "");
}

// A rejected index leaves the earlier selection alone, here -1 for none. A successful call also
// loads the compiled program into man.script, which is why Run works without a Compile.
TEST_F(LibraryFixture, SelectDefinition) {
    WriteFile(dir / "one.mdf", "beginCODE\r\nmov NEWZ,7\r\nendCODE\r\n");
    Load();
    EXPECT_EQ(man.selected, -1);
    EXPECT_FALSE(man.SelectDefinition(1));
    EXPECT_FALSE(man.SelectDefinition(-1));
    EXPECT_EQ(man.selected, -1);
    ASSERT_TRUE(man.SelectDefinition(0));
    EXPECT_EQ(man.selected, 0);
    ASSERT_TRUE(man.script.Run());
    EXPECT_EQ(man.script.GetCell(123), 7.0f);
}

TEST(ModifierPlacement, RadiusNeverBelowZeroByDrag) {
    CModifierMan man;
    EXPECT_EQ(man.GetRadius(), 0.1f);
    man.AddRadius(-5);
    EXPECT_EQ(man.GetRadius(), 0.0f);
    man.MoveBy(3, 4);
    man.AddHeight(2);
    EXPECT_EQ(man.posX, 3.0f);
    EXPECT_EQ(man.posY, 4.0f);
    EXPECT_EQ(man.GetHeight(), 2.0f);
}

} // namespace
