/*
 * Checks a text buffer, a list of such buffers and the functions that read and write whole files.
 * The buffer tests use either a table of cases or a chain of calls in which each expectation
 * depends on the edits before it. Odd input, such as negative positions, null pointers or counts
 * past the end, counts as ordinary input with a defined result. The file tests work in a TempDir
 * and use the testutil helpers as a second reader or writer, so that the functions under test are
 * not only compared with themselves.
 */
#include "common/TextBuffer.h"

#include "testutil/TestUtil.h"

#include <gtest/gtest.h>

#include <clocale>
#include <sys/stat.h>
#include <vector>

using namespace moraine;

using testutil::TempDir;

TEST(TextBuffer, FindReportsIndexFromStartOrMinusOne) {
    // Positions 0 to 5 hold a b c a b c, so a search for 'a' from 1 gives 3. A start of -5 counts
    // as 0, while a start at or past the length of 6 finds nothing. Searching for NUL gives -1,
    // unlike strchr, which would find the terminator.
    CTextBuffer b("abcabc");
    struct Case {
        int got, want;
    } cases[] = {
        {b.Find('c'), 2},         {b.Find('z'), -1},
        {b.Find('a', 1), 3},      {b.Find('a', 6), -1},
        {b.Find('a', 99), -1},    {b.Find('a', -5), 0},
        {b.Find("ca"), 2},        {b.Find("cab"), 2},
        {b.Find("abd"), -1},      {b.ReverseFind('b'), 4},
        {b.ReverseFind('q'), -1}, {b.Find('\0'), -1},
        {b.Find(nullptr), -1},    {CTextBuffer().Find('a'), -1},
    };
    // The case number counts the table from 0, left to right and then down: case 5 is the search
    // that starts at -5.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
}

TEST(TextBuffer, EqualityIsExactAndCaseSensitive) {
    CTextBuffer b("Rock");
    EXPECT_TRUE(b == "Rock");
    EXPECT_TRUE(b != "rock");
    EXPECT_TRUE(b != "Rock ");
    EXPECT_TRUE(b == CTextBuffer("Rock"));
    EXPECT_FALSE(b == CTextBuffer("ROCK"));
    // An empty buffer and one built from a null pointer both compare equal to "", so a null source
    // leaves no special state behind.
    EXPECT_TRUE(CTextBuffer() == "");
    EXPECT_TRUE(CTextBuffer(nullptr) == "");
}

TEST(TextBuffer, ConcatenationAndCopiesAreIndependent) {
    CTextBuffer a("ab");
    // Taken before the edits to a; if the two shared storage, the later check for "ab" would fail.
    CTextBuffer copy(a);
    a += "cd";
    a += CTextBuffer("e");
    a += 'f';
    a += '\0'; // a NUL cannot become part of a C string
    EXPECT_EQ(a.Str(), "abcdef");
    EXPECT_EQ(copy.Str(), "ab");
    EXPECT_EQ((copy + "x").Str(), "abx");
    EXPECT_EQ(("x" + copy).Str(), "xab");
    EXPECT_EQ((copy + 'y').Str(), "aby");
    EXPECT_EQ(copy.GetLength(), 2);
    EXPECT_EQ(copy.GetAt(1), 'b');
    // Index 2 equals the length and -1 lies before the start; both give NUL, so a loop over GetAt
    // can stop on it.
    EXPECT_EQ(copy.GetAt(2), '\0');
    EXPECT_EQ(copy.GetAt(-1), '\0');
}

TEST(TextBuffer, RangesAreClampedToTheText) {
    // A negative start moves to 0 but the count is kept: Mid(-2, 3) gives "hel", not the single
    // letter left after cutting off two positions. A negative count gives an empty result.
    CTextBuffer b("hello");
    struct Case {
        CTextBuffer got;
        const char* want;
    } cases[] = {
        {b.Left(2), "he"},    {b.Left(0), ""},        {b.Left(99), "hello"}, {b.Left(-3), ""},
        {b.Right(3), "llo"},  {b.Right(99), "hello"}, {b.Right(-1), ""},     {b.Mid(1, 3), "ell"},
        {b.Mid(3, 99), "lo"}, {b.Mid(5, 1), ""},      {b.Mid(99, 2), ""},    {b.Mid(-2, 3), "hel"},
        {b.Mid(2, -1), ""},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].got.Str(), cases[i].want) << "case " << i;
}

TEST(TextBuffer, InsertAndDelete) {
    CTextBuffer b("ace");
    // Insert returns the new length, here 3 + 1 = 4. Positions outside the text are moved to the
    // nearer end, so 99 appends and -4 prepends.
    EXPECT_EQ(b.Insert(1, "b"), 4);
    EXPECT_EQ(b.Insert(3, "d"), 5);
    EXPECT_EQ(b.Str(), "abcde");
    EXPECT_EQ(b.Insert(99, "!"), 6);
    EXPECT_EQ(b.Insert(-4, ">"), 7);
    EXPECT_EQ(b.Str(), ">abcde!");
    EXPECT_TRUE(b.Delete(0, 1));
    EXPECT_TRUE(b.Delete(5, 10)); // runs past the end: stops there
    EXPECT_EQ(b.Str(), "abcde");
    // Delete is stricter than Insert: a start past the length of 5, a negative start or a negative
    // count is refused and the text stays as it was.
    EXPECT_FALSE(b.Delete(6, 1));
    EXPECT_FALSE(b.Delete(-1, 1));
    EXPECT_FALSE(b.Delete(1, -1));
    EXPECT_EQ(b.Str(), "abcde");
}

TEST(TextBuffer, Replace) {
    // Matches do not overlap: in "aaa" the first "aa" becomes "b" and the search goes on behind
    // it, leaving "ba" and a count of 1. An empty or null pattern matches nothing, whereas a null
    // replacement deletes each match.
    struct Case {
        const char *text, *pattern, *with, *want;
        int count;
    } cases[] = {
        {"aaa", "aa", "b", "ba", 1},        {"abc", "x", "y", "abc", 0},
        {"a.b.c", ".", "::", "a::b::c", 2}, {"textures/rock", "textures/", "", "rock", 1},
        {"abc", "", "z", "abc", 0},         {"abc", nullptr, "z", "abc", 0},
        {"abab", "ab", nullptr, "", 2},     {"", "a", "b", "", 0},
    };
    for (const Case& c : cases) {
        CTextBuffer b(c.text);
        EXPECT_EQ(b.Replace(c.pattern, c.with), c.count) << c.text;
        EXPECT_EQ(b.Str(), c.want) << c.text;
    }
}

TEST(TextBuffer, ReplaceCharLowerAndTrim) {
    CTextBuffer path("Textures\\Rock\\Gran.TGA");
    EXPECT_EQ(path.ReplaceChar('\\', '/'), 2);
    EXPECT_EQ(path.ReplaceChar('#', '/'), 0);
    path.MakeLower();
    EXPECT_EQ(path.Str(), "textures/rock/gran.tga");
    // Both slashes are counted, although the text already ends at the first one.
    EXPECT_EQ(path.ReplaceChar('/', '\0'), 2); // a NUL ends the text
    EXPECT_EQ(path.Str(), "textures");

    // Only the left side is trimmed, so the space after x stays. The all-blank text below checks
    // that trimming stops at the end.
    CTextBuffer trimmed("\r\n\t x ");
    trimmed.TrimLeft();
    EXPECT_EQ(trimmed.Str(), "x ");
    CTextBuffer blank(" \t\r\n");
    blank.TrimLeft();
    EXPECT_EQ(blank.Str(), "");
}

TEST(TextBuffer, FormatKeepsLongResultsAndUsesDecimalPoint) {
    CTextBuffer b;
    b.Format("( %d %d %d ) %s", 1, -2, 3, "common/caulk");
    EXPECT_EQ(b.Str(), "( 1 -2 3 ) common/caulk");
    // 3000 letters and two brackets make 3002, so a result cut to a smaller fixed buffer would
    // show in the length.
    std::string big(3000, 'q');
    b.Format("<%s>", big.c_str());
    EXPECT_EQ(b.GetLength(), 3002);

    // The editor runs under the user's locale; map numbers must still use '.'.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string that old points to.
    std::string saved = old ? old : "C";
    // setlocale returns null if this locale is not installed; the check is then skipped rather
    // than failed.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
        b.Format("%.2f", 1.5);
        EXPECT_EQ(b.Str(), "1.50");
    }
    // The locale belongs to the whole process, so it must be put back for the tests that run
    // afterwards. The check above is an EXPECT, which does not return early and so cannot skip
    // this line.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(TextBuffer, AssignStopsAtCountOrNul) {
    CTextBuffer b("old");
    // The array has no NUL at its end, so only the count keeps Assign from reading on. With a
    // count of 4 it stops at the NUL in position 2 and drops the 'c'.
    const char bytes[] = {'a', 'b', '\0', 'c'};
    b.Assign(bytes, 2);
    EXPECT_EQ(b.Str(), "ab");
    b.Assign(bytes, 4);
    EXPECT_EQ(b.Str(), "ab");
    // A negative count or a null source empties the buffer instead of keeping the old text.
    b.Assign(bytes, -1);
    EXPECT_EQ(b.Str(), "");
    b.Assign(nullptr, 3);
    EXPECT_EQ(b.Str(), "");
}

TEST(TextBufferList, AddFindRemoveAndIterate) {
    CTextBufferList list;
    *list.AddTail() = "b";
    *list.AddHead() = "a";
    *list.AddTail() = "c";
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.GetAt(0).Str(), "a");
    EXPECT_EQ(list.GetAt(2).Str(), "c");
    EXPECT_EQ(list.GetAt(3).Str(), "");
    EXPECT_EQ(list.GetAt(-1).Str(), "");
    EXPECT_EQ(list.Find("B"), nullptr);
    EXPECT_TRUE(list.AddUnique("B")); // differs in case only: a second element
    EXPECT_FALSE(list.AddUnique("b"));
    EXPECT_EQ(list.GetCount(), 4);

    // Removing the element the cursor is on moves the cursor on, never onto freed memory.
    list.Rewind();
    CTextBuffer out;
    // Yields "a" and leaves the cursor on "b", the element removed next. The list is then a, c, B,
    // so the loop must collect c and B.
    ASSERT_TRUE(list.GetNext(out));
    EXPECT_TRUE(list.Remove(list.Find("b")));
    std::vector<std::string> rest;
    while (list.GetNext(out))
        rest.push_back(out.Str());
    EXPECT_EQ(rest, (std::vector<std::string>{"c", "B"}));
    EXPECT_FALSE(list.Remove(nullptr));
    CTextBuffer stranger;
    EXPECT_FALSE(list.Remove(&stranger));
    list.RemoveAll();
    EXPECT_EQ(list.GetCount(), 0);
    list.Rewind();
    EXPECT_FALSE(list.GetNext(out));
}

TEST(TextBufferList, Split) {
    // A separator ends an element, so one trailing separator adds nothing: "a;;" gives "a" and "",
    // not three elements. Empty text still gives one empty element, but null gives none. With NUL
    // as the separator the text stays whole.
    struct Case {
        const char* text;
        char separator;
        std::vector<std::string> want;
    } cases[] = {
        {"a;b", ';', {"a", "b"}},
        {"a;b;", ';', {"a", "b"}},
        {"a;;b", ';', {"a", "", "b"}},
        {"", ';', {""}},
        {";", ';', {""}},
        {"a;;", ';', {"a", ""}},
        {"a\nb\n", '\n', {"a", "b"}},
        {"one", ';', {"one"}},
        {"a;b", '\0', {"a;b"}},
        {nullptr, ';', {}},
    };
    // One list serves all cases and starts with a stale element, so Split must replace the old
    // content each time.
    CTextBufferList list;
    *list.AddTail() = "stale";
    for (const Case& c : cases) {
        list.Split(c.text, c.separator);
        std::vector<std::string> got;
        for (const CTextBuffer& e : list)
            got.push_back(e.Str());
        EXPECT_EQ(got, c.want) << (c.text ? c.text : "(null)");
        EXPECT_EQ(list.GetCount(), static_cast<int>(c.want.size()));
    }
}

TEST(TextFiles, ReadWriteRoundTripKeepsRawBytes) {
    TempDir dir;
    std::string error;
    // The \r\n pairs would change in length if either direction translated line ends.
    const std::string text = "{\r\n\"classname\" \"worldspawn\"\r\n}\r\n";
    ASSERT_TRUE(WriteWholeFile(dir / "a.map", text, error)) << error;
    std::string read;
    EXPECT_EQ(ReadWholeFile(dir / "a.map", read), static_cast<int64_t>(text.size()));
    EXPECT_EQ(read, text);
    EXPECT_TRUE(FileExists(dir / "a.map"));

    // Overwriting replaces the whole file.
    ASSERT_TRUE(WriteWholeFile(dir / "a.map", "x", error)) << error;
    EXPECT_EQ(testutil::ReadFile(dir / "a.map"), "x");

    CTextBuffer b;
    EXPECT_TRUE(b.LoadFromFile(dir / "a.map"));
    EXPECT_EQ(b.Str(), "x");
}

TEST(TextFiles, ReadFailuresAndEmptyFile) {
    TempDir dir;
    testutil::WriteFile(dir / "empty.txt", "");
    // Filled beforehand to show that reading an empty file clears the output. Success with 0 bytes
    // must stay distinct from the -1 of a failure.
    std::string out = "stale", error;
    EXPECT_EQ(ReadWholeFile(dir / "empty.txt", out), 0);
    EXPECT_EQ(out, "");
    EXPECT_TRUE(FileExists(dir / "empty.txt"));

    // A missing file, an empty path and a folder fail alike. FileExists is false for the folder
    // too, though the path exists.
    struct Case {
        std::filesystem::path path;
    } cases[] = {{dir / "absent.txt"}, {""}, {dir.path()}};
    for (const Case& c : cases) {
        out = "stale";
        EXPECT_EQ(ReadWholeFile(c.path, out, error), -1) << c.path;
        EXPECT_EQ(out, "");
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(FileExists(c.path)) << c.path;
        CTextBuffer b("stale");
        EXPECT_FALSE(b.LoadFromFile(c.path));
        EXPECT_EQ(b.Str(), "");
    }

    testutil::WriteFile(dir / "big.txt", std::string(100, 'x'));
    // The limit is inclusive: 100 bytes fail against 99 and pass against 100.
    EXPECT_EQ(ReadWholeFile(dir / "big.txt", out, error, 99), -1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(ReadWholeFile(dir / "big.txt", out, error, 100), 100);
}

TEST(TextFiles, FailedWriteIsReportedAndLeavesTheOldFile) {
    TempDir dir;
    std::string error;
    EXPECT_FALSE(WriteWholeFile("", "x", error));
    EXPECT_FALSE(error.empty());
    // Emptied so that the message of the first failure cannot satisfy the next check.
    error.clear();
    EXPECT_FALSE(WriteWholeFile(dir / "no-such-folder" / "a.txt", "x", error));
    EXPECT_FALSE(error.empty());

    testutil::WriteFile(dir / "keep.txt", "old");
    if (geteuid() != 0) { // root writes into read-only folders regardless
        // keep.txt itself stays writable, so overwriting it in place would succeed here. The
        // expected failure needs a writer that creates a new entry in the folder.
        chmod(dir.path().c_str(), 0555);
        EXPECT_FALSE(WriteWholeFile(dir / "keep.txt", "new", error));
        chmod(dir.path().c_str(), 0755);
        EXPECT_EQ(testutil::ReadFile(dir / "keep.txt"), "old");
    }
}

TEST(TextFiles, GetFileLengthRestoresPosition) {
    TempDir dir;
    testutil::WriteFile(dir / "f.txt", "0123456789");
    std::FILE* f = std::fopen((dir / "f.txt").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 3, SEEK_SET);
    EXPECT_EQ(GetFileLength(f), 10);
    // The byte at offset 3 is the digit 3, so reading it proves the position was put back.
    EXPECT_EQ(std::fgetc(f), '3');
    std::fclose(f);
    EXPECT_EQ(GetFileLength(nullptr), -1);
}
