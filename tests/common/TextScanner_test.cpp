/*
 * Checks a scanner that holds a text and moves one cursor through it to read numbers, find
 * characters and edit in place. Most checks look at the cursor as well as the result, since the
 * next call goes on from there. Failed searches leave the cursor alone, and it stays between the
 * first character and the terminator.
 */
#include "common/TextScanner.h"

#include "testutil/TestUtil.h"

#include <gtest/gtest.h>

#include <clocale>

using namespace moraine;

TEST(TextScanner, ReadFloat) {
    // A token is a run of digits, signs and points, consumed whole even if only its start
    // converts: "--1" gives 0 with the cursor at 3. For "x" the result is also 0 but the cursor
    // has not moved, so the value alone does not tell a missing number from a zero.
    struct Case {
        const char* text;
        bool skipSpaces;
        double want;
        int cursorAfter;
    } cases[] = {
        {"   -12.5 7", true, -12.5, 8},
        {"x", true, 0.0, 0},
        {" 3", false, 0.0, 0}, // spaces not skipped: empty token
        {"\t3", true, 0.0, 0}, // only the space character is skipped
        {"1e5", true, 1.0, 1}, // exponents are not part of a token
        {"+4.25)", true, 4.25, 5},
        {".5", true, 0.5, 2},
        {"-.5", true, -0.5, 3},
        {"1.5-3 ", true, 1.5, 5}, // the whole run is consumed, its number prefix converted
        {"--1", true, 0.0, 3},
        {"-", true, 0.0, 1},
        {"128 ", true, 128.0, 3},
        {"", true, 0.0, 0},
    };
    for (const Case& c : cases) {
        CTextScanner s(c.text);
        EXPECT_DOUBLE_EQ(s.ReadFloat(c.skipSpaces), c.want) << c.text;
        EXPECT_EQ(s.GetOffset(), c.cursorAfter) << c.text;
    }
}

TEST(TextScanner, ReadFloatIgnoresLocaleAndBoundsLongTokens) {
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    std::string saved = old ? old : "C";
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
        CTextScanner s("2.75");
        EXPECT_DOUBLE_EQ(s.ReadFloat(true), 2.75);
    }
    std::setlocale(LC_NUMERIC, saved.c_str());

    // The token has 401 characters. Its first 255 are a 1 and 254 zeros, hence 1e254, while the
    // full number would overflow a double. The cursor still passes the whole run and stops on the
    // space.
    std::string longToken = "1" + std::string(400, '0') + " z";
    CTextScanner s(longToken.c_str());
    EXPECT_DOUBLE_EQ(s.ReadFloat(true), 1e254); // first 255 characters converted
    EXPECT_EQ(s.Peek(), ' ');
}

TEST(TextScanner, SkipsAndFinds) {
    CTextScanner s("aaab\"quoted\" rest");
    s.SkipChar('a');
    EXPECT_EQ(s.Peek(), 'b');
    EXPECT_TRUE(s.SkipPast('"'));
    CTextBuffer out("stale");
    // Stops on the closing quote at offset 11 without consuming it. The searches below look
    // forward from there, so the a's at the start are not found.
    EXPECT_TRUE(s.ReadUntil('"', out));
    EXPECT_EQ(out.Str(), "quoted");
    EXPECT_EQ(s.Peek(), '"');
    EXPECT_EQ(s.FindChar('r'), s.GetText() + 13);
    EXPECT_EQ(s.FindChar('a'), nullptr);
    // The earliest match in the text wins, not the first character of the set: r at 13 comes
    // before s and t.
    EXPECT_EQ(s.FindFirstOf("tsr"), s.GetText() + 13);
    EXPECT_EQ(s.FindFirstOf("xyz"), nullptr);
    EXPECT_EQ(s.GetOffset(), 11); // finding never moves the cursor

    int before = s.GetOffset();
    EXPECT_FALSE(s.SkipTo('#'));
    EXPECT_FALSE(s.SkipPast('#'));
    EXPECT_FALSE(s.SkipToString("nowhere"));
    // A failed ReadUntil empties the output but leaves the cursor where it was.
    EXPECT_FALSE(s.ReadUntil('#', out));
    EXPECT_EQ(out.Str(), "");
    EXPECT_EQ(s.ReadUntil('#'), std::nullopt);
    EXPECT_EQ(s.GetOffset(), before);

    EXPECT_TRUE(s.SkipToString("rest"));
    EXPECT_EQ(s.GetOffset(), 13);
    EXPECT_EQ(s.ReadUntil('t'), "res");
    EXPECT_EQ(s.Next(), 't');
    EXPECT_TRUE(s.IsAtEnd());
    EXPECT_EQ(s.Next(), '\0'); // never steps past the end
    EXPECT_TRUE(s.IsAtEnd());
    EXPECT_FALSE(s.SkipTo('\0'));
}

TEST(TextScanner, CursorStaysInsideTheText) {
    CTextScanner s("abc");
    const char* start = s.GetText();
    EXPECT_TRUE(s.SetCursor(start + 3));
    EXPECT_TRUE(s.IsAtEnd());
    EXPECT_FALSE(s.SetCursor(start + 4));
    EXPECT_FALSE(s.SetCursor(nullptr));
    // Same characters at another address: SetCursor judges the pointer, not what it points to.
    const char other[] = "abc";
    EXPECT_FALSE(s.SetCursor(other));
    EXPECT_EQ(s.GetOffset(), 3);
    // SetOffset moves a bad value to the nearer end, where SetCursor refuses it.
    s.SetOffset(99);
    EXPECT_EQ(s.GetOffset(), 3);
    s.SetOffset(-1);
    EXPECT_EQ(s.GetOffset(), 0);

    CTextScanner empty;
    EXPECT_STREQ(empty.GetText(), "");
    EXPECT_TRUE(empty.IsAtEnd());
    EXPECT_EQ(empty.FindChar('a'), nullptr);
}

TEST(TextScanner, EditsAtTheCursor) {
    CTextScanner s("key value");
    s.SetOffset(4);
    s.DeleteAtCursor(5);
    EXPECT_STREQ(s.GetText(), "key ");
    EXPECT_TRUE(s.IsAtEnd());
    // With false the cursor stays before the inserted text; with true, as below, it moves behind
    // it, from 4 to 6.
    s.InsertAtCursor("\"x\"", false);
    EXPECT_STREQ(s.GetText(), "key \"x\"");
    EXPECT_EQ(s.Peek(), '"');
    s.InsertAtCursor("> ", true);
    EXPECT_STREQ(s.GetText(), "key > \"x\"");
    EXPECT_EQ(s.Peek(), '"');
    s.DeleteAtCursor(99); // more than remains: stops at the end
    EXPECT_STREQ(s.GetText(), "key > ");
    s.DeleteAtCursor(-2);
    s.InsertAtCursor(nullptr, true);
    EXPECT_STREQ(s.GetText(), "key > ");
}

TEST(TextScanner, LoadFromFile) {
    testutil::TempDir dir;
    testutil::WriteFile(dir / "a.shader", "textures/x\r\n{\r\n}\r\n");
    CTextScanner s;
    s.SetText("old");
    // Moved off the start so that the reset to 0 by loading is visible.
    s.SetOffset(2);
    ASSERT_TRUE(s.LoadFromFile(dir / "a.shader"));
    EXPECT_EQ(s.GetOffset(), 0);
    EXPECT_TRUE(s.SkipPast('\n'));
    EXPECT_EQ(s.Peek(), '{');

    // A missing file leaves a valid empty text with the cursor usable at its end.
    EXPECT_FALSE(s.LoadFromFile(dir / "missing.shader"));
    EXPECT_STREQ(s.GetText(), "");
    EXPECT_TRUE(s.IsAtEnd());
    EXPECT_FALSE(s.SkipPast('x'));
    EXPECT_FALSE(s.LoadFromFile(dir.path()));
    EXPECT_TRUE(s.IsAtEnd());
}
