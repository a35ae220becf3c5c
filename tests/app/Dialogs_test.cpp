/*
 * Drives the import and export dialogs as a user would, some built directly and the others opened
 * through the main window's commands, with fake prompts answering in place of a person. A test
 * queues file choices, answers and dialog callbacks, triggers a command, then checks the document,
 * the files written to a temporary folder and the recorded messages and titles. Queued files are
 * used in the order they were added, so that order must match the order in which the choosers
 * open. A callback works on the dialog while the command waits for it, and its return value
 * decides whether the command goes on.
 */
#include "app/DialogUtil.h"
#include "app/ExportDialogs.h"
#include "app/ImportDialogs.h"
#include "app/MainWindow.h"
#include "app/ResultPresenter.h"
#include "common/Image.h"
#include "common/Settings.h"
#include "document/Document.h"
#include "testutil/FakePrompts.h"
#include "testutil/TestUtil.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace moraine;

namespace {

namespace fs = std::filesystem;
using moraine::FindNamed;
using moraine::MainWindow;

// The fixture makes a temporary game folder, work, with a single 8 by 8 texture in
// textures/ground, and opens a window on a new document. Tests that need an exportable terrain
// call MakeExportable() as well; without it the export is refused.
class DialogsTest : public ::testing::Test {
protected:
    DialogsTest() : document(settings, MORAINE_DATA_DIR) {
        settings.SetExeFolder(dir.path());
        settings.GameBasePath = (dir / "work").string();
        fs::create_directories(work / "textures" / "ground");
        moraine::Image image;
        image.Create(8, 8, 24);
        std::string error;
        moraine::SaveImage(work / "textures" / "ground" / "a.tga", image, moraine::ImageFormat::Tga, error);
        document.LoadModifierLibrary();
        document.New();
        window = std::make_unique<MainWindow>(document, prompts);
    }

    // One palette entry with a texture: the terrain can be exported.
    void MakeExportable() {
        // A failed ASSERT leaves only this helper and not the test that called it, though the
        // failure is still recorded.
        ASSERT_TRUE(document.AddPaletteColour(moraine::PackColour(10, 20, 30)));
        ASSERT_TRUE(document.AddTextureFolder("ground"));
        document.SelectPaletteEntry(0);
        // The assignment joins two selections, the palette entry and the texture, so both have to
        // be made before it.
        document.SetSelectedTexture(document.textures().Textures().front().get());
        ASSERT_TRUE(document.AssignTextureToSelected());
    }

    // Checks that the button exists before pressing it, so a renamed button gives a failure with
    // its name and not a crash. The function returns void because ASSERT needs it to.
    static void Click(QDialog& dialog, const QString& name) {
        QPushButton* button = FindNamed<QPushButton>(&dialog, name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        button->click();
    }

    testutil::TempDir dir;
    // Built from dir, so it has to be declared after it.
    fs::path work = dir / "work";
    CSettings settings;
    moraine::Document document;
    testutil::FakePrompts prompts;
    std::unique_ptr<MainWindow> window;
};

TEST_F(DialogsTest, ExportOptionsKeepTheMetashaderInStepWithFolderNameAndTemplate) {
    MakeExportable();
    moraine::ExportOptionsDialog dialog(document, prompts);
    const std::string first = dialog.metashaderText();
    // The folder field is still blank, so nothing stands between the two slashes.
    EXPECT_NE(first.find("textures//terrain_0"), std::string::npos) << first;

    FindNamed<QLineEdit>(&dialog, "textures  / ")->setText("valley");
    EXPECT_NE(dialog.metashaderText().find("textures/valley/terrain_0"), std::string::npos);
    FindNamed<QLineEdit>(&dialog, "Metashader name")->setText("ground");
    EXPECT_NE(dialog.metashaderText().find("textures/valley/ground_0"), std::string::npos);
    // The old name must be gone too: the text is generated again from the fields, not added to.
    EXPECT_EQ(dialog.metashaderText().find("terrain_0"), std::string::npos);

    // Edits made in the preview last until the next template is chosen.
    const std::string generated = dialog.metashaderText();
    dialog.preview().setText("edited");
    auto* templates = FindNamed<QComboBox>(&dialog, "Templates :");
    ASSERT_GE(templates->count(), 2);
    // Choosing another template generates the text anew, which drops the edit but keeps the folder
    // and name typed above.
    templates->setCurrentIndex(1);
    EXPECT_NE(dialog.metashaderText(), "edited");
    EXPECT_NE(dialog.metashaderText().find("textures/valley/ground_0"), std::string::npos);
    EXPECT_EQ(dialog.options().templateName, templates->currentText().toStdString());

    // The checks of Continue: an untitled project has no file names yet.
    dialog.accept();
    // A dialog that was never finished reports Rejected, so this shows that accept() was turned
    // down by the checks.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(prompts.messages.last(), "Error: check Metahsader and Alphamap fields.");
}

TEST_F(DialogsTest, PreviewReplacesEverywhereAndCancelKeepsTheLastReplace) {
    moraine::MetashaderPreviewDialog preview;
    // The text uses \r\n while a text edit works with plain \n, so the dialog has to restore the
    // line ends when it gives the text back.
    preview.setText("textures/a/b_0\r\n{\r\n\tmap textures/a/x.jpg\r\n}\r\n");
    FindNamed<QLineEdit>(&preview, "Find")->setText("textures/a");
    FindNamed<QLineEdit>(&preview, "Replace with")->setText("textures/z");
    Click(preview, "Replace All");
    EXPECT_EQ(preview.text(), "textures/z/b_0\r\n{\r\n\tmap textures/z/x.jpg\r\n}\r\n");

    // An edit then Cancel: the text of the last Replace All stays.
    auto* edit = FindNamed<QPlainTextEdit>(&preview, "Metashader");
    edit->setPlainText("edited");
    preview.reject();
    EXPECT_EQ(preview.text(), "textures/z/b_0\r\n{\r\n\tmap textures/z/x.jpg\r\n}\r\n");
    // An edit then OK: kept, with the line ends of the generated text.
    preview.showKept();
    edit->setPlainText("one\ntwo");
    preview.accept();
    EXPECT_EQ(preview.text(), "one\r\ntwo");
    // An empty Find changes nothing.
    FindNamed<QLineEdit>(&preview, "Find")->clear();
    // An empty search text would match at every position, so the replace has to leave the text
    // alone.
    Click(preview, "Replace All");
    EXPECT_EQ(preview.text(), "one\r\ntwo");
}

TEST_F(DialogsTest, ExportCommandWritesWhatTheDialogSays) {
    MakeExportable();
    // Kept outside the callback, because the dialog is finished by the time the written shader is
    // compared with its preview.
    std::string previewed;
    prompts.dialogs.push_back([&](QDialog& d) {
        FindNamed<QLineEdit>(&d, "textures  / ")->setText("valley");
        // Each file is queued just before the click that opens its chooser, so the shader and the
        // alphamap can't be swapped.
        prompts.files.push_back(QString::fromStdString((work / "scripts" / "valley.shader").string()));
        Click(d, "Metashader browse");
        prompts.files.push_back(QString::fromStdString((work / "maps" / "Valley.pcx").string()));
        Click(d, "Alphamap browse");
        // The callback receives a plain QDialog, but this command opens the export options, so the
        // cast gives access to the preview text.
        previewed = static_cast<moraine::ExportOptionsDialog&>(d).metashaderText();
        d.accept();
        // The map's own chooser comes next.
        prompts.files.push_back(QString::fromStdString((work / "maps" / "valley.map").string()));
        return d.result();
    });
    // The choosers open on files named after the project.
    ASSERT_TRUE(document.Save(dir / "valley.mrn"));
    // The callback above runs only now, after the save, so the choosers already know the project's
    // name.
    window->command(moraine::ID_EXPORT_MAP)->trigger();
    ASSERT_EQ(prompts.dialogTitles.size(), 1);
    EXPECT_EQ(prompts.dialogTitles[0], "Radiant .map and related stuff settings");
    EXPECT_EQ(prompts.fileTitles.last(), "Export - Map");
    // Puts both paths in the same form before comparing, so that redundant parts such as "." or
    // doubled separators don't count as a difference.
    const auto named = [](const fs::path& p) {
        return QString::fromStdString(p.lexically_normal().string());
    };
    // One chooser each for the shader, the alphamap and the map, in that order.
    ASSERT_EQ(prompts.fileStarts.size(), 3);
    EXPECT_EQ(named(prompts.fileStarts[0].toStdString()), named(work / "scripts" / "valley.shader"));
    EXPECT_EQ(named(prompts.fileStarts[1].toStdString()), named(work / "valley.pcx"));
    EXPECT_EQ(named(prompts.fileStarts[2].toStdString()), named(work / "maps" / "valley.map"));
    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join("|").toStdString();
    EXPECT_EQ(testutil::ReadFile(work / "scripts" / "valley.shader"), previewed);
    // The file was chosen as Valley.pcx, yet it is written, and named in the map below, in lower
    // case.
    EXPECT_TRUE(fs::exists(work / "maps" / "valley.pcx"));
    const std::string map = testutil::ReadFile(work / "maps" / "valley.map");
    // The path is relative to the game folder: work/maps/valley.pcx becomes maps/valley.pcx.
    EXPECT_NE(map.find("\"alphamap\" \"maps/valley.pcx\""), std::string::npos);
    // The shader is the folder typed in the dialog plus the metashader name, without the leading
    // textures/.
    EXPECT_NE(map.find("\"shader\" \"valley/terrain\""), std::string::npos);
}

// The export's notes and warnings stay readable in the Messages list once it is done.
TEST_F(DialogsTest, ExportListsItsNotesInTheMessagesWindow) {
    MakeExportable();
    prompts.dialogs.push_back([&](QDialog& d) {
        // Leaving out the player start is what provokes the warning looked for below.
        FindNamed<QCheckBox>(&d, "Add an info_player_start")->setChecked(false);
        FindNamed<QLineEdit>(&d, "textures  / ")->setText("noted");
        prompts.files.push_back(QString::fromStdString((work / "scripts" / "noted.shader").string()));
        Click(d, "Metashader browse");
        prompts.files.push_back(QString::fromStdString((work / "maps" / "noted.pcx").string()));
        Click(d, "Alphamap browse");
        d.accept();
        prompts.files.push_back(QString::fromStdString((work / "maps" / "noted.map").string()));
        return d.result();
    });
    window->command(moraine::ID_EXPORT_MAP)->trigger();
    // Notes go to the list only; a message box here would interrupt an export that succeeded.
    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join("|").toStdString();
    ASSERT_TRUE(fs::exists(work / "maps" / "noted.map"));
    moraine::MessagesDialog* messages = window->presenter().messages();
    EXPECT_TRUE(messages->isVisible());
    EXPECT_TRUE(messages->heading().startsWith("The export finished"));
    QStringList lines;
    for (int i = 0; i < messages->list()->count(); ++i)
        lines << messages->list()->item(i)->text();
    // Exactly one match, so a warning listed twice fails as well.
    EXPECT_TRUE(lines.filter("Warning: No info_player_start").size() == 1) << lines.join("|").toStdString();
    EXPECT_EQ(FindNamed<QListWidget>(messages, "Messages"), messages->list());

    // Closed, it comes back from the View menu with the same list.
    messages->close();
    window->command(moraine::ID_VIEW_MESSAGES)->trigger();
    EXPECT_TRUE(messages->isVisible());
    EXPECT_EQ(messages->list()->count(), lines.size());
}

// No palette entry has a texture here, because MakeExportable() isn't called. The refusal has to
// come before the options dialog opens, so no dialog title is recorded.
TEST_F(DialogsTest, ExportRefusedByThePrecheckShowsWhy) {
    window->command(moraine::ID_EXPORT_MAP)->trigger();
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_TRUE(prompts.messages[0].endsWith("Failed to export"));
    EXPECT_TRUE(prompts.dialogTitles.isEmpty());
}

TEST_F(DialogsTest, HeightmapImportIsOneUndoStep) {
    moraine::Image image;
    ASSERT_TRUE(image.Create(5, 3, 24));
    // One white pixel is the only one set, so its place in the grid shows which way up the image
    // was read.
    image.SetColorForPixel(0, 0, moraine::PackColour(255, 255, 255));
    std::string error;
    const fs::path bmp = dir / "h.bmp";
    ASSERT_TRUE(moraine::SaveImage(bmp, image, moraine::ImageFormat::Bmp, error)) << error;

    // A single callback accepts the dialog three times: without an image, with a negative height
    // and with valid values. The first two are refused and leave the dialog open for the next try.
    prompts.dialogs.push_back([&](QDialog& d) {
        d.accept(); // no image yet
        EXPECT_EQ(prompts.messages.last(), "Cough cough.\n\nAnd the heightmap ???");
        prompts.files.push_back(QString::fromStdString(bmp.string()));
        Click(d, "Browse ...");
        FindNamed<QLineEdit>(&d, "Terrain height")->setText("-1");
        d.accept();
        EXPECT_EQ(prompts.messages.last(), "Height must be positive");
        FindNamed<QLineEdit>(&d, "Terrain height")->setText("100");
        d.accept();
        return d.result();
    });
    window->command(moraine::ID_IMPORT_HEIGHTMAP)->trigger();
    EXPECT_EQ(prompts.fileTitles, QStringList{"Import - Bitmap"});
    // Each pixel becomes a vertex, and a row of vertices has one cell fewer: 5 by 3 pixels give 4
    // by 2 cells.
    EXPECT_EQ(document.grid().cellsX(), 4);
    EXPECT_EQ(document.grid().cellsY(), 2);
    // The image's top-left pixel is the north-west corner.
    EXPECT_FLOAT_EQ(document.grid().HeightBuffer(0)[document.grid().VertexIndex(0, 2)], 100.0f);
    document.Undo();
    EXPECT_EQ(document.grid().cellsX(), 12);
    // The resize and the new heights must share one step; had they been recorded apart, a second
    // undo would remain.
    EXPECT_FALSE(document.CanUndo());
}

TEST_F(DialogsTest, AlphamapImportAsksBeforeReplacingThePalette) {
    MakeExportable();
    const fs::path pcx = dir / "a.pcx";
    ASSERT_TRUE(document.ExportAlphamap(pcx));
    // The same file is queued twice, once for the import answered No and once for the one answered
    // Yes.
    prompts.files = {QString::fromStdString(pcx.string()), QString::fromStdString(pcx.string())};
    prompts.answers = {moraine::Prompts::Answer::No, moraine::Prompts::Answer::Yes};
    window->command(moraine::ID_IMPORT_ALPHAMAP)->trigger();
    EXPECT_EQ(document.palette().GetTexture(0), document.selectedTexture());
    // Without this, the comparison above would also hold if both textures were null.
    EXPECT_NE(document.palette().GetTexture(0), nullptr);
    window->command(moraine::ID_IMPORT_ALPHAMAP)->trigger();
    EXPECT_EQ(document.palette().GetCount(), 1);
    // After Yes the entry is made from the file, which brings back its colour but no texture.
    EXPECT_EQ(document.palette().GetTexture(0), nullptr);
    EXPECT_EQ(prompts.fileTitles, (QStringList{"Import - Alphamap", "Import - Alphamap"}));
    document.Undo();
    EXPECT_NE(document.palette().GetTexture(0), nullptr);
}

TEST_F(DialogsTest, FailedWritesAreShownAsErrors) {
    // The folders no/such don't exist, so neither file can be created, and each command must
    // report its own failure by file name.
    prompts.files = {QString::fromStdString((dir / "no" / "such" / "h.bmp").string()),
                     QString::fromStdString((dir / "no" / "such" / "a.pcx").string())};
    window->command(moraine::ID_EXPORT_HEIGHTMAP)->trigger();
    window->command(moraine::ID_EXPORT_ALPHAMAP)->trigger();
    ASSERT_EQ(prompts.messages.size(), 2);
    EXPECT_TRUE(prompts.messages[0].contains("h.bmp"));
    EXPECT_TRUE(prompts.messages[1].contains("a.pcx"));
    EXPECT_EQ(prompts.fileTitles, (QStringList{"Export - Bitmap", "Export - Alphamap"}));
}

TEST_F(DialogsTest, MapImportRebuildsTheChosenTerrainAsOneStep) {
    MakeExportable();
    // The size 6 by 4 differs from the 12 cells across of a new document, so the checks below can
    // tell an imported terrain from an untouched one.
    ASSERT_TRUE(document.ApplyDivisions(6, 4, false, moraine::kAlignCenter, moraine::kAlignMiddle));
    moraine::DocExportRequest request;
    request.options = document.DefaultExportOptions();
    // Only the map itself is written, so the import has to get the terrain from that file alone.
    request.options.saveMetashader = request.options.saveAlphamap = 0;
    request.options.templateName = "basic";
    request.mapPath = dir / "t.map";
    ASSERT_TRUE(document.ExportMap(request));
    // A new document takes away the exported terrain, so what appears afterwards can only come
    // from the import.
    document.New();

    prompts.files.push_back(QString::fromStdString(request.mapPath.string()));
    prompts.dialogs.push_back([](QDialog& d) {
        auto* list = d.findChild<QTreeWidget*>();
        EXPECT_EQ(list->accessibleName(), "Terrains, select one :");
        EXPECT_EQ(list->topLevelItemCount(), 1);
        list->topLevelItem(0)->setSelected(true);
        d.accept();
        return d.result();
    });
    window->command(moraine::ID_IMPORT_MAP)->trigger();
    EXPECT_EQ(prompts.fileTitles, QStringList{"Choose a map file..."});
    EXPECT_EQ(prompts.dialogTitles, QStringList{"Import from map - Options"});
    EXPECT_EQ(document.grid().cellsX(), 6);
    EXPECT_EQ(document.grid().cellsY(), 4);
    document.Undo();
    EXPECT_EQ(document.grid().cellsX(), 12);

    // Cancel in the options imports nothing.
    prompts.files.push_back(QString::fromStdString(request.mapPath.string()));
    // No callback is queued this time, so the options dialog ends as cancelled although a map file
    // was chosen.
    window->command(moraine::ID_IMPORT_MAP)->trigger();
    EXPECT_EQ(document.grid().cellsX(), 12);
}

} // namespace

TEST_F(DialogsTest, MapImportOptionsStartOnTheFirstTerrainAndNeedSomethingToImport) {
    moraine::CMapInfo info;
    // Two terrains are listed, so starting on the first is a real choice and not the only one
    // possible.
    info.terrains = {{0, "2", "a/terrain", "a.pcx"}, {1, "3", "b/terrain", "b.pcx"}};
    ImportOptionsDialog dialog(info);
    QPushButton* ok = FindNamed<QPushButton>(&dialog, "OK");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(dialog.selectedTerrain(), 0);
    EXPECT_TRUE(ok->isEnabled());
    dialog.findChild<QTreeWidget*>()->clearSelection();
    // With nothing selected the result is -1, which can't be mistaken for the first terrain, 0.
    EXPECT_EQ(dialog.selectedTerrain(), -1);
    EXPECT_FALSE(ok->isEnabled());
    // The world alone is something to import.
    FindNamed<QCheckBox>(&dialog, "Wordlspawn & func_groups")->setChecked(true);
    EXPECT_TRUE(ok->isEnabled());

    // A map with no terrains offers no row to start on, so OK has to be disabled from the
    // beginning.
    ImportOptionsDialog empty(moraine::CMapInfo{});
    EXPECT_FALSE(FindNamed<QPushButton>(&empty, "OK")->isEnabled());
}
