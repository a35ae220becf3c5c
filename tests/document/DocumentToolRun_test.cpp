// Scripted tools run on copies off the interface thread: the document is untouched until the result is
// handed back, a stale or cancelled run changes nothing, and an Apply made so is one undo step.
#include "document/Document.h"
#include "document/DocumentFixture.h"

#include "testutil/TestUtil.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace moraine;

namespace {

constexpr const char* kRunaway = "beginSETUP\nfl_modeForce = 1\nendSETUP\nbeginCODE\nagain:\nadd NEWZ,1\n"
                                 "jmp again\nendCODE\n";

class DocumentToolRunTest : public ::testing::Test {
protected:
    DocumentToolRunTest() : document(settings, MORAINE_DATA_DIR), twin(settings, MORAINE_DATA_DIR) {
        settings.SetExeFolder(dir.path());
        settings.GameBasePath = (dir / "work").string();
        for (Document* d : {&document, &twin}) {
            d->LoadModifierLibrary();
            d->New();
            d->ApplyDivisions(64, 64, true, kAlignCenter, kAlignMiddle);
            // Uneven ground, so Compare and the script's inputs matter.
            for (int i = 0; i < d->grid().vertexCount(); i += 97)
                d->SetVertexHeight(i, static_cast<float>(i % 13) * 40.0f);
            EXPECT_TRUE(d->SelectTool(ToolFirstModifier + d->modifiers().FindDefinition("hill")));
            d->SetToolPosition(200, -150);
            d->SetToolRadius(600);
            d->SetToolHeight(300);
        }
    }

    static std::vector<float> Heights(Document& d, int buffer) {
        const float* h = d.grid().HeightBuffer(buffer);
        return {h, h + d.grid().vertexCount()};
    }

    // Build on another thread, as the editor does.
    static void BuildAside(DocToolRun& run, const DocProgress& progress = {}) {
        std::thread worker([&] { run.Build(progress); });
        worker.join();
    }

    testutil::TempDir dir;
    CSettings settings;
    Document document, twin;
};

TEST_F(DocumentToolRunTest, APreviewMadeOnCopiesMatchesTheOneMadeInPlace) {
    document.PrepareForPaint();
    const std::vector<float> committed = Heights(document, 0), shown = Heights(document, 1);
    const int steps = document.history().UndoCount();
    document.MoveTool(-400, 300);
    twin.MoveTool(-400, 300);

    auto run = document.BeginToolRun(true);
    ASSERT_TRUE(run);
    BuildAside(*run);
    EXPECT_TRUE(run->finished);
    // The run worked on its own copies: the document is as it was.
    EXPECT_EQ(Heights(document, 0), committed);
    EXPECT_EQ(Heights(document, 1), shown);
    EXPECT_EQ(document.history().UndoCount(), steps);

    const DocNotice n = document.ApplyToolPreview(*run);
    EXPECT_TRUE(n.changes & kChangePreview);
    twin.PrepareForPaint();
    // The old preview's rows went back to the committed heights, the new ones hold the tool.
    EXPECT_EQ(Heights(document, 1), Heights(twin, 1));
    EXPECT_NE(Heights(document, 1), committed);
    EXPECT_EQ(Heights(document, 0), committed);
}

TEST_F(DocumentToolRunTest, AStaleOrCancelledRunChangesNothing) {
    document.PrepareForPaint();
    const std::vector<float> committed = Heights(document, 0), shown = Heights(document, 1);
    const int steps = document.history().UndoCount();

    for (bool preview : {true, false}) {
        SCOPED_TRACE(preview ? "preview" : "apply");
        // Cancelled after a few rows.
        auto cancelled = document.BeginToolRun(preview);
        ASSERT_TRUE(cancelled);
        BuildAside(*cancelled, [](int64_t done, int64_t) { return done < 3; });
        EXPECT_FALSE(cancelled->finished);
        EXPECT_EQ(document.ApplyToolPreview(*cancelled).changes, 0u);
        EXPECT_TRUE(document.ApplyToolRun(*cancelled));
        EXPECT_EQ(Heights(document, 0), committed);
        EXPECT_EQ(Heights(document, 1), shown);
        EXPECT_EQ(document.history().UndoCount(), steps);
    }

    // Finished, but the tool moved meanwhile: the result no longer belongs to anything shown.
    for (bool preview : {true, false}) {
        SCOPED_TRACE(preview ? "stale preview" : "stale apply");
        auto stale = document.BeginToolRun(preview);
        BuildAside(*stale);
        EXPECT_TRUE(stale->finished);
        document.MoveTool(8, 0);
        EXPECT_EQ(document.ApplyToolPreview(*stale).changes, 0u);
        if (!preview) {
            EXPECT_FALSE(document.ApplyToolRun(*stale));
        }
        EXPECT_EQ(Heights(document, 0), committed);
        EXPECT_EQ(Heights(document, 1), shown);
        EXPECT_EQ(document.history().UndoCount(), steps);
    }
}

TEST_F(DocumentToolRunTest, AnApplyMadeOnCopiesIsOneUndoStep) {
    const std::vector<float> before = Heights(document, 0);
    const int steps = document.history().UndoCount();
    auto run = document.BeginToolRun(false);
    ASSERT_TRUE(run);
    BuildAside(*run);
    ASSERT_TRUE(document.ApplyToolRun(*run));
    ASSERT_TRUE(twin.ApplyTool());
    EXPECT_EQ(Heights(document, 0), Heights(twin, 0));
    EXPECT_NE(Heights(document, 0), before);
    EXPECT_EQ(document.history().UndoCount(), steps + 1);
    document.Undo();
    EXPECT_EQ(Heights(document, 0), before);
}

// A definition without a radius reaches every row: its Apply keeps (and undoes) all of them.
TEST_F(DocumentToolRunTest, ADefinitionWithoutRadiusIsUndoneEverywhere) {
    ASSERT_TRUE(DocumentFixture::modifiers(document).LoadDefinitionText(
        "lift", "beginSETUP\nfl_modeAdd = 1\nendSETUP\nbeginCODE\nmov NEWZ,MH\nendCODE\n", "lift.mdf"));
    ASSERT_TRUE(document.SelectTool(ToolFirstModifier + document.modifiers().FindDefinition("lift")));
    document.SetToolMode(ModeAdd);
    document.SetToolHeight(10);
    const std::vector<float> before = Heights(document, 0);
    ASSERT_TRUE(document.ApplyTool());
    EXPECT_EQ(Heights(document, 0).front(), before.front() + 10);
    EXPECT_EQ(Heights(document, 0).back(), before.back() + 10);
    document.Undo();
    EXPECT_EQ(Heights(document, 0), before);
}

// A preview that does not fit in its budget leaves the next ones to runs on copies: the last finished
// preview stays shown meanwhile.
TEST_F(DocumentToolRunTest, ASlowToolsPreviewsAreLeftToRunsAside) {
    ASSERT_TRUE(document.ApplyDivisions(256, 256, true, kAlignCenter, kAlignMiddle));
    ASSERT_TRUE(DocumentFixture::modifiers(document).LoadDefinitionText("loop", kRunaway, "loop.mdf"));
    ASSERT_TRUE(document.SelectTool(ToolFirstModifier + document.modifiers().FindDefinition("loop")));
    document.PrepareForPaint();
    EXPECT_TRUE(document.previewCutShort());
    EXPECT_TRUE(document.toolSlow());
    EXPECT_TRUE(document.previewWanted());

    const std::vector<float> shown = Heights(document, 1);
    document.MoveTool(64, 0);
    document.PrepareForPaint();
    EXPECT_EQ(Heights(document, 1), shown);
    EXPECT_TRUE(document.previewWanted());
    auto run = document.BeginToolRun(true);
    ASSERT_TRUE(run);
    EXPECT_FALSE(document.previewWanted());
    BuildAside(*run, [](int64_t done, int64_t) { return done < 2; });
    EXPECT_FALSE(run->finished);

    // Another tool is fast again.
    ASSERT_TRUE(document.SelectTool(ToolFirstModifier + document.modifiers().FindDefinition("hill")));
    EXPECT_FALSE(document.toolSlow());
}

} // namespace
