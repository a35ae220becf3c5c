/*
 * Checks the reader that goes through a map entity by entity and hands over the brush and patch
 * blocks in pieces instead of one large text. Keys are compared with those the entity editor
 * finds, and the brushes parsed from pieces with those of the whole entity. Blocks can be asked
 * for again after an entity was read, or passed on during that first reading if a condition
 * agrees. The remaining tests cover where reading stops, the size limit of a block, and the line
 * and column given in errors, which the terrain import must repeat unchanged.
 */
#include "alphamap/AlphamapMan.h"
#include "alphamap/TextureList.h"
#include "mapio/Brush.h"
#include "mapio/MapEntityEditor.h"
#include "mapio/MapReader.h"
#include "mapio/TerrainImport.h"
#include "terrain/TerrainGrid.h"
#include "testutil/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace moraine;

namespace fs = std::filesystem;

namespace {

// A cube of 64 units, one line for each of its six planes, about 340 bytes long.
const char* const kBrush = "{\n( 0 0 64 ) ( 1 0 64 ) ( 0 1 64 ) rock 0 0 0 0.5 0.5 0 0 0\n"
                           "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) rock 0 0 0 0.5 0.5 0 0 0\n"
                           "( 0 0 0 ) ( 0 0 1 ) ( 0 1 0 ) rock 0 0 0 0.5 0.5 0 0 0\n"
                           "( 64 0 0 ) ( 64 1 0 ) ( 64 0 1 ) rock 0 0 0 0.5 0.5 0 0 0\n"
                           "( 0 0 0 ) ( 1 0 0 ) ( 0 0 1 ) rock 0 0 0 0.5 0.5 0 0 0\n"
                           "( 0 64 0 ) ( 0 64 1 ) ( 1 64 0 ) rock 0 0 0 0.5 0.5 0 0 0\n}\n";

std::string Map() {
    // A patch has braces within its block, so a block ends at the brace that matches its first and
    // not at the next one.
    const std::string patch = "{\npatchDef2\n{\nsky\n( 3 3 0 0 0 )\n(\n( ( 0 0 0 0 0 ) )\n)\n}\n}\n";
    // The braces in the message are balanced, so the count returns to its level and the entity
    // goes on.
    return "// a map\n{\n\"classname\" \"worldspawn\"\n\"message\" \"hi {there}\"\n" + std::string(kBrush) +
           patch + kBrush + kBrush + "}\n{\n\"classname\" \"light\"\n\"origin\" \"1 2 3\"\n}\n";
}

TEST(MapReader, ReadsKeysAsTheEntityEditorAndBlocksInWholePieces) {
    testutil::TempDir dir;
    const fs::path path = dir / "a.map";
    testutil::WriteFile(path, Map());
    CMapReader reader;
    CMapEntityEditor editor;
    ASSERT_TRUE(reader.Open(path));
    ASSERT_TRUE(editor.Open(path));
    int entities = 0;
    while (reader.NextEntity()) {
        ASSERT_TRUE(editor.NextEntity());
        ++entities;
        // A missing and an empty key are included: both readers must agree on what they do not
        // find, too.
        for (const char* key : {"classname", "message", "origin", "absent", ""}) {
            CTextBuffer mine, theirs;
            EXPECT_EQ(reader.GetValue(key, mine), editor.GetValue(key, theirs)) << key;
            EXPECT_EQ(mine.Str(), theirs.Str()) << key;
        }
        // The editor's view of the whole entity is the reference for the brushes counted in
        // pieces.
        CBrushList whole;
        whole.ParseEntity(editor.GetEntityView());
        // Pieces as small as one block, then all blocks in one piece: the same brushes either way.
        for (size_t pieceBytes : {size_t(1), size_t(1) << 20}) {
            // With a limit of one byte a piece is closed after each block; with 1 MiB the whole
            // entity fits in one.
            int brushes = 0, pieces = 0;
            ASSERT_TRUE(reader.ForEachPiece(
                [&](std::string_view piece) {
                    ++pieces;
                    // Each piece is a balanced text, so it can be parsed by itself without the
                    // ones around it.
                    EXPECT_EQ(piece.front(), '{');
                    EXPECT_EQ(piece.back(), '}');
                    CBrushList some;
                    some.ParseEntity(piece);
                    brushes += some.GetCount();
                },
                pieceBytes));
            EXPECT_EQ(brushes, whole.GetCount());
            if (entities == 1) {
                // Four blocks, the message's braces (they count wherever they stand) and the rest.
                EXPECT_EQ(pieces, pieceBytes == 1 ? 6 : 1);
            }
        }
    }
    EXPECT_EQ(entities, 2);
    EXPECT_FALSE(editor.NextEntity());
    EXPECT_EQ(reader.GetError(), "");
}

// Blocks handed over in the pass that reads the keys are the pieces ForEachPiece reads again; keys that
// come only after a block are not there yet to ask for them.
TEST(MapReader, PassesBlocksInTheFirstPassAsForEachPieceReadsThem) {
    testutil::TempDir dir;
    const fs::path path = dir / "a.map";
    // In the third entity a brush stands before the classname, so the name is not known yet when
    // its first block arrives.
    testutil::WriteFile(path, Map() + "{\n" + kBrush + "\"classname\" \"late\"\n" + kBrush + "}\n");
    // The middle size is less than one brush but more than the patch, so blocks of both kinds meet
    // the limit.
    for (size_t pieceBytes : {size_t(1), size_t(300), size_t(1) << 20}) {
        CMapReader reader;
        ASSERT_TRUE(reader.Open(path));
        std::vector<std::string> passed;
        std::vector<std::string> asked;
        // Set before the first entity is read, since the passing happens inside NextEntity.
        reader.PassBlocksWhen(
            [&] {
                CTextBuffer name;
                reader.GetValue("classname", name);
                asked.push_back(name.Str());
                // A false answer holds for the whole entity: the last one is not asked again at
                // its second block, though its name has been read by then.
                return !name.IsEmpty();
            },
            [&](std::string_view piece) { passed.emplace_back(piece); }, pieceBytes);
        int entities = 0;
        while (reader.NextEntity()) {
            ++entities;
            std::vector<std::string> again;
            ASSERT_TRUE(
                reader.ForEachPiece([&](std::string_view piece) { again.emplace_back(piece); }, pieceBytes));
            // True for the worldspawn alone: the light has no blocks and the last entity was
            // declined. ForEachPiece still works for both.
            EXPECT_EQ(reader.BlocksPassed(), entities == 1) << entities;
            if (reader.BlocksPassed()) {
                EXPECT_EQ(passed, again) << pieceBytes;
            }
            // The pieces of one entity must not be compared with those of the next.
            passed.clear();
        }
        EXPECT_EQ(entities, 3);
        // The light has no block to ask about; the last entity names itself after its first block.
        EXPECT_EQ(asked, (std::vector<std::string>{"worldspawn", ""}));
        EXPECT_EQ(reader.GetError(), "");
    }
}

TEST(MapReader, StopsWhereTheTextDoes) {
    testutil::TempDir dir;
    struct Case {
        const char* name;
        std::string text;
        int entities;
    };
    const Case cases[] = {
        {"a NUL ends the text", "{\n\"a\" \"b\"\n}\n" + std::string(1, '\0') + "{\n}\n", 1},
        {"braces that never close", "{\n\"a\" \"b\"\n}\n{\n" + std::string(kBrush), 1},
        {"no entity", "// nothing\n} }\n", 0},
    };
    for (const Case& c : cases) {
        testutil::WriteFile(dir / "m.map", c.text);
        CMapReader reader;
        // Opening succeeds for these texts; the damage shows while walking, where an entity that
        // never closes is not returned.
        ASSERT_TRUE(reader.Open(dir / "m.map"));
        int entities = 0;
        while (reader.NextEntity())
            ++entities;
        EXPECT_EQ(entities, c.entities) << c.name;
    }
    // Opening a named pipe for reading normally waits until something writes to it, so the reader
    // must refuse it by its kind instead of hanging.
    ASSERT_EQ(mkfifo((dir / "fifo.map").c_str(), 0644), 0);
    CMapReader reader;
    EXPECT_FALSE(reader.Open(dir / "fifo.map"));
    EXPECT_NE(reader.GetError().find("not a regular file"), std::string::npos) << reader.GetError();
    EXPECT_FALSE(reader.Open(dir / "absent.map"));
}

// A block is held whole while it is read: one far larger than any brush or patch is refused with a
// message, and the reader goes on past the entity as before.
TEST(MapReader, AnOversizedBlockIsRefused) {
    testutil::TempDir dir;
    {
        std::FILE* f = std::fopen((dir / "big.map").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("{\n\"classname\" \"worldspawn\"\n{\n", f);
        const std::string line(1 << 20, 'x');
        // 65 pieces of 1 MiB put the block just over the 64 MiB allowed, written one by one so
        // that the test does not hold the text itself.
        for (int i = 0; i < 65; ++i)
            std::fwrite(line.data(), 1, line.size(), f);
        std::fputs("\n}\n}\n{\n\"classname\" \"light\"\n}\n", f);
        std::fclose(f);
    }
    CMapReader reader;
    ASSERT_TRUE(reader.Open(dir / "big.map"));
    // Stepping to the entity succeeds, as no block is held for that; the limit applies when the
    // blocks are asked for.
    ASSERT_TRUE(reader.NextEntity());
    size_t largest = 0;
    EXPECT_FALSE(
        reader.ForEachPiece([&](std::string_view piece) { largest = std::max(largest, piece.size()); }));
    // No part of the refused block was handed over before the error.
    EXPECT_EQ(largest, 0u);
    EXPECT_NE(reader.GetError().find("big.map: a block of an entity holds more than 64 MiB at line 3"),
              std::string::npos)
        << reader.GetError();
    // The place is the block's opening brace, on the third line, and not the point where the limit
    // was reached.
    EXPECT_EQ(reader.ErrorLine(), 3);
    EXPECT_EQ(reader.ErrorColumn(), 1);
}

// A map the reader refuses names the line (and column) of the entity at fault; a good map has no place.
TEST(MapReader, ErrorsNameTheirLine) {
    testutil::TempDir dir;
    struct Case {
        const char* name;
        std::string text;
        int line, column; // 0: read without an error
    };
    const std::string worldspawn = "{\n\"classname\" \"worldspawn\"\n}\n";
    const Case cases[] = {
        {"cut off in a brush", worldspawn + "{\n\"classname\" \"func_group\"\n" + kBrush + "{\n( 0 0 ", 4, 1},
        {"cut off in the keys", "// made by hand\n\n  {\n\"classname\" \"light\"\n", 3, 3},
        {"a NUL inside an entity",
         worldspawn + worldspawn + "{\n\"a\" \"b\"\n" + std::string(1, '\0') + "}\n", 7, 1},
        {"CR LF lines", "{\r\n}\r\n\t{\r\n\"a\" \"b\"\r\n", 3, 2},
        {"the first byte", "{", 1, 1},
        {"a whole map", worldspawn + "{\n\"classname\" \"func_group\"\n" + kBrush + "}\n", 0, 0},
    };
    for (const Case& c : cases) {
        testutil::WriteFile(dir / "m.map", c.text);
        const ResultOf<CMapInfo> info = ReadMapInfo(dir / "m.map");
        EXPECT_EQ(info.ok, c.line == 0) << c.name << ": " << info.message;
        EXPECT_EQ(info.line, c.line) << c.name;
        EXPECT_EQ(info.column, c.column) << c.name;
        if (c.line == 0) continue;
        EXPECT_EQ(info.message, "Cannot read " + (dir / "m.map").string() +
                                    ": an entity's braces never close at line " + std::to_string(c.line))
            << c.name;
        // The import reads the map through the same reader and says the same.
        CTerrainGrid grid;
        // New objects for each case, so nothing from an earlier import can affect this one.
        CAlphamapMan palette;
        CTextureList textures;
        CBrushList world;
        CMapImportOptions options;
        options.selectedTerrain = 0;
        CMapImportResult result;
        std::string error;
        EXPECT_FALSE(
            ImportMap(dir / "m.map", options, {grid, palette, textures, world, nullptr}, result, error));
        // The same text, place included, so a user sees one message whichever way the map was
        // opened.
        EXPECT_EQ(error, info.message) << c.name;
    }
}

} // namespace
