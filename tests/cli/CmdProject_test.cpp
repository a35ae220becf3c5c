// moraine-cli new and info, end to end.
#include "testutil/TestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace moraine;

using testutil::RunCli;
namespace fs = std::filesystem;

TEST(CliProject, NewWritesTheDefaultProjectAndInfoDescribesIt) {
    testutil::TempDir dir;
    auto made = RunCli({"new", "-o", (dir / "a.mrn").string()});
    ASSERT_EQ(made.status, 0) << made.err;
    // The size follows from the same sum as in the next test: 116 bytes of fixed parts, 8 for each
    // of the 13 x 13 vertices, 30 for each of the 144 cells and 40 at the end: 116 + 1352 + 4320 +
    // 40 = 5828.
    EXPECT_EQ(fs::file_size(dir / "a.mrn"), 5828u);

    auto info = RunCli({"info", (dir / "a.mrn").string()});
    ASSERT_EQ(info.status, 0) << info.err;
    // The whole text is compared, so a changed, added or reordered line fails here. The derived
    // figures are 3072 / 12 = 256 for a cell width and 12 x 12 x 2 = 288 triangles.
    EXPECT_EQ(info.out, "version 1.4\n"
                        "cells 12 x 12\n"
                        "widths 3072 x 3072\n"
                        "cell widths 256 x 256\n"
                        "origin 0 0 0\n"
                        "heights 0 .. 0\n"
                        "excluded triangles 0 of 288\n"
                        "palette 0 entries\n"
                        "models 0\n");

    auto json = RunCli({"info", (dir / "a.mrn").string(), "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    for (const char* part : {"\"version\": 1.4,", "\"cellsX\": 12,", "\"cellsY\": 12,", "\"widthX\": 3072,",
                             "\"cellWidthY\": 256,", "\"origin\": [0, 0, 0],", "\"excludedCount\": 0,",
                             "\"palette\": [],", "\"models\": []"})
        EXPECT_NE(json.out.find(part), std::string::npos) << part << "\n" << json.out;
}

TEST(CliProject, NewWithSizesCreatesThatGrid) {
    testutil::TempDir dir;
    auto made =
        RunCli({"new", "-o", (dir / "b.mrn").string(), "--cells", "2", "1024", "--width", "64", "100.5"});
    ASSERT_EQ(made.status, 0) << made.err;
    // A grid of 2 x 1024 cells has 3 x 1025 vertices, one more than the cells in each direction.
    // Both limits, the fewest and the most cells, are accepted in one run.
    EXPECT_EQ(fs::file_size(dir / "b.mrn"), 12u + 40 + 36 + 28 + 8 * 3 * 1025 + 30 * 2048 + 40);
    auto info = RunCli({"info", (dir / "b.mrn").string()});
    // 100.5 / 1024 is 0.098144531..., which info prints with seven significant digits.
    EXPECT_NE(info.out.find("cells 2 x 1024\nwidths 64 x 100.5\ncell widths 32 x 0.09814453"),
              std::string::npos)
        << info.out;
}

TEST(CliProject, RefusalsUseTheGridTabWordsAndWriteNothing) {
    testutil::TempDir dir;
    const std::string out = (dir / "c.mrn").string();
    // Each value lies just outside a limit. 63.9 shows that widths aren't rounded up to 64 before
    // the check, and the valid --cells beside it leaves the width as the only ground for refusal.
    struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--cells", "1", "12"}, "Cells can't be less than 2"},
        {{"--cells", "12", "1025"}, "Cells can't be more than 1024"},
        {{"--width", "63", "3072"}, "Width can't be less than 64 units"},
        {{"--cells", "4", "4", "--width", "3072", "63.9"}, "Width can't be less than 64 units"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"new", "-o", out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = RunCli(args);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(out)) << c.message;
    }
    // Status 2 means the command line itself can't be used: a required argument is missing or a
    // number doesn't parse. Values that parse but break a limit gave status 1 above.
    EXPECT_EQ(RunCli({"new"}).status, 2);
    EXPECT_EQ(RunCli({"new", "-o", out, "--cells", "x", "2"}).status, 2);
    EXPECT_EQ(RunCli({"info"}).status, 2);
}

TEST(CliProject, FailedWritesAndBadFilesAreReported) {
    testutil::TempDir dir;
    auto r = RunCli({"new", "-o", (dir / "no" / "such" / "d.mrn").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not saved"), std::string::npos) << r.err;

    // The length of 12 is passed because a string built from the literal alone would end at the
    // first zero byte.
    testutil::WriteFile(dir / "bad.mrn", std::string("MORAINX\0\0\0\0\0", 12));
    r = RunCli({"info", (dir / "bad.mrn").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "moraine-cli: Error: this file does not appear to be a valid Moraine file.\n");

    // Version 1.2 (0x3F99999A) is refused with the invalid-version message.
    testutil::WriteFile(dir / "v12.mrn", std::string("MORAINE\0\x9A\x99\x99\x3F", 12));
    // The version's four bytes are stored lowest first, right after the eight bytes of the
    // signature, so this file gets past the signature check and fails on the version alone.
    r = RunCli({"info", (dir / "v12.mrn").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "moraine-cli: Invalid version.\r\n\r\nIf you want load from a previous version of Moraine "
              "do it through an heightmap.\n");

    r = RunCli({"info", (dir / "missing.mrn").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("missing.mrn"), std::string::npos) << r.err;
}
