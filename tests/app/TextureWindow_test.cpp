#include "alphamap/Texture.h"
#include "app/TextureWindow.h"
#include "common/Settings.h"
#include "document/Document.h"
#include "testutil/FakePrompts.h"
#include "testutil/Pk3Writer.h"
#include "testutil/TestUtil.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <gtest/gtest.h>
#include <iostream>
#include <map>

using namespace moraine;

namespace {

namespace fs = std::filesystem;

class TextureWindowTest : public ::testing::Test {
protected:
    TextureWindowTest() : document(settings, MORAINE_DATA_DIR) {
        settings.SetExeFolder(dir.path());
        settings.GameBasePath = (dir / "work").string();
        settings.TextureFilterExt = "jpg;tga";
        document.New();
        window.resize(300, 600);
        window.show();
    }
    // n PNG files of 8 x 8 pixels, each a colour of its own, named tex0000.png ...
    fs::path makeFolder(const std::string& name, int n) {
        const fs::path folder = dir / "work" / "textures" / name;
        fs::create_directories(folder);
        for (int i = 0; i < n; ++i) {
            QImage image(8, 8, QImage::Format_RGB32);
            image.fill(QColor(i % 256, (i / 256) * 40, 200));
            char file[32];
            std::snprintf(file, sizeof file, "tex%04d.png", i);
            image.save(QString::fromStdString((folder / file).string()));
        }
        return folder;
    }
    static std::string Png(QColor colour) {
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(colour);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return buffer.data().toStdString();
    }
    bool waitLoaded(int timeoutMs = 120000) {
        QElapsedTimer clock;
        clock.start();
        while (window.pending() > 0 && clock.elapsed() < timeoutMs)
            QTest::qWait(5);
        return window.pending() == 0;
    }

    testutil::TempDir dir;
    CSettings settings;
    moraine::Document document;
    testutil::FakePrompts prompts;
    moraine::TextureWindow window{document, prompts};
};

TEST_F(TextureWindowTest, ThousandTexturesLoadWhileTheEventLoopRuns) {
    makeFolder("many", 1000);
    // The filter setting is compared lower-cased, however it was written.
    settings.TextureFilterExt = "JPG;PNG";
    ASSERT_TRUE(window.loadFolder("many"));
    // Nothing is decoded on this thread: the call returns with every file still pending.
    EXPECT_EQ(window.pending(), 1000);
    EXPECT_EQ(document.textures().Count(), 0);
    EXPECT_FALSE(window.loadingRow()->isHidden());
    EXPECT_EQ(window.loadingBar()->value(), 0);

    int ticks = 0, partial = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        const int n = document.textures().Count();
        if (n > 0 && n < 1000) ++partial;
    });
    timer.start(5);
    ASSERT_TRUE(waitLoaded());
    timer.stop();
    EXPECT_EQ(document.textures().Count(), 1000);
    EXPECT_TRUE(window.loadingRow()->isHidden());
    EXPECT_GT(ticks, 0);
    std::cout << "event loop ticks while loading: " << ticks << ", with part of the folder shown: " << partial
              << "\n";
    // The folder's order, newest first, as a load one by one gives it.
    EXPECT_EQ(document.textures().Textures().front()->GetShortName(), "many/tex0999");
    EXPECT_EQ(document.textures().Textures().back()->GetShortName(), "many/tex0000");

    // The same folder again brings nothing new.
    ASSERT_TRUE(window.loadFolder("many"));
    EXPECT_EQ(window.pending(), 0);
    EXPECT_EQ(document.textures().Count(), 1000);
}

// The loading row's Cancel stops the decoding: what was adopted stays, nothing more comes.
TEST_F(TextureWindowTest, CancelStopsAFolderLoad) {
    makeFolder("many", 1000);
    settings.TextureFilterExt = "JPG;PNG";
    ASSERT_TRUE(window.loadFolder("many"));
    auto* cancel = window.loadingRow()->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->accessibleName(), "Cancel loading textures");
    cancel->click();
    EXPECT_EQ(window.pending(), 0);
    EXPECT_TRUE(window.loadingRow()->isHidden());
    const int kept = document.textures().Count();
    EXPECT_LT(kept, 1000);
    QTest::qWait(100);
    EXPECT_EQ(document.textures().Count(), kept);
}

TEST_F(TextureWindowTest, ThumbnailsCaptionsFilterAndSelectionFrame) {
    settings.TextureFilterExt = "png";
    makeFolder("few", 3);
    EXPECT_FALSE(window.loadFolder("missing"));
    ASSERT_TRUE(window.loadFolder("few"));
    ASSERT_TRUE(waitLoaded());
    ASSERT_EQ(document.textures().Count(), 3);
    const CTexture* first = document.textures().Textures().front().get();
    EXPECT_EQ(first->GetShortName(), "few/tex0002");
    EXPECT_EQ(first->GetCaption(), "8x8 - PNG - few/tex0002");
    // The grid: (8, 20) first, each next row 20 pixels below the one before.
    EXPECT_EQ(first->rect[0], 8);
    EXPECT_EQ(first->rect[1], 20);
    EXPECT_EQ(document.textures().Textures().back()->rect[1],
              20 + (2 / window.canvas()->columns()) * (8 + 20));

    // A click selects the texture and frames it in red; the thumbnail is drawn at natural size.
    QWidget* canvas = window.canvas();
    QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(10, 22));
    EXPECT_EQ(document.selectedTexture(), first);
    QImage shot = canvas->grab().toImage();
    EXPECT_EQ(shot.pixel(8 - 2, 20 - 2) & 0xFFFFFF, qRgb(212, 32, 32) & 0xFFFFFF);
    EXPECT_EQ(shot.pixel(8 - 3, 20 + 4) & 0xFFFFFF, qRgb(212, 32, 32) & 0xFFFFFF);
    EXPECT_EQ(shot.pixel(8 + 3, 20 + 3) & 0xFFFFFF, qRgb(2, 0, 200) & 0xFFFFFF);
    EXPECT_EQ(shot.pixel(8 - 5, 20 + 4) & 0xFFFFFF, qRgb(128, 128, 128) & 0xFFFFFF);
    // A click between thumbnails keeps the selection.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(200, 10));
    EXPECT_EQ(document.selectedTexture(), first);

    // The filter box narrows the column by name, in any case.
    window.setFilter("TEX0000");
    const CTexture* last = document.textures().Textures().back().get();
    EXPECT_EQ(last->rect[1], 20);
    EXPECT_EQ(first->rect[2], 0);
    QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(10, 22));
    EXPECT_EQ(document.selectedTexture(), last);
    window.setFilter("");
    EXPECT_EQ(first->rect[1], 20);
}

// The folder chooser lists the game's texture folders from every source; the chosen one is decoded on
// the workers out of its archives; any other folder on disk stays one button away.
TEST_F(TextureWindowTest, AddFolderOffersTheGameFoldersAndReadsArchives) {
    settings.TextureFilterExt = "png";
    makeFolder("loose", 1);
    testutil::WritePk3(dir / "work" / "pak0.pk3", {{"textures/Packed/B.png", Png(Qt::red)},
                                                   {"textures/Packed/c.PNG", Png(Qt::green)},
                                                   {"textures/Packed/notes.txt", "not a texture"}});
    testutil::WritePk3(dir / "baseq3" / "pak0.pk3", {{"textures/base/d.png", Png(Qt::blue)}});
    const fs::path elsewhere = dir / "elsewhere";
    fs::create_directories(elsewhere);
    QImage(4, 4, QImage::Format_RGB32).save(QString::fromStdString((elsewhere / "e.png").string()));

    QStringList offered;
    const auto pick = [&](const QString& name) {
        return [&offered, name](QDialog& dialog) {
            auto* list = dialog.findChild<QListWidget*>();
            EXPECT_EQ(list->accessibleName(), "Texture folders");
            offered.clear();
            for (int i = 0; i < list->count(); ++i)
                offered << list->item(i)->text();
            if (name.isEmpty()) {
                dialog.reject();
            } else if (name == "Other folder ...") {
                for (auto* button : dialog.findChildren<QPushButton*>())
                    if (button->accessibleName() == name) button->click();
            } else {
                list->setCurrentRow(int(offered.indexOf(name)));
                dialog.accept();
            }
            return dialog.result();
        };
    };

    prompts.dialogs.push_back(pick("Packed"));
    window.addFolder();
    ASSERT_TRUE(waitLoaded());
    EXPECT_EQ(offered, QStringList({"base", "loose", "Packed"}));
    ASSERT_EQ(document.textures().Count(), 2);
    const CTexture* c = document.textures().Textures().front().get();
    EXPECT_EQ(c->GetShortName(), "packed/c");
    EXPECT_EQ(c->GetThumbnail().GetColorFromPixel(0, 0) & 0xFFFFFFu, 0x00FF00u);
    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join("\n").toStdString();

    // Cancelled: nothing asked further, nothing loaded.
    prompts.dialogs.push_back(pick(""));
    window.addFolder();
    EXPECT_TRUE(prompts.fileTitles.isEmpty());

    // Other folder ...: the disk chooser, as before.
    prompts.dialogs.push_back(pick("Other folder ..."));
    prompts.files.push_back(QString::fromStdString(elsewhere.string()));
    window.addFolder();
    ASSERT_TRUE(waitLoaded());
    EXPECT_EQ(prompts.fileTitles.size(), 1);
    EXPECT_EQ(document.textures().Count(), 3);
    EXPECT_EQ(document.textures().Textures().front()->GetShortName(), "elsewhere/e");

    // The base game's folder, by its relative name too.
    ASSERT_TRUE(window.loadFolder("BASE"));
    ASSERT_TRUE(waitLoaded());
    EXPECT_EQ(document.textures().Textures().front()->GetShortName(), "base/d");
}

// A .tga and a .jpg of one name are one texture to the game, which loads the .tga: the window offers
// that one alone and its caption says which it is and what it stands before.
TEST_F(TextureWindowTest, OneEntryPerGameNameTheOneTheGameLoads) {
    settings.TextureFilterExt = "jpg;tga;png";
    const fs::path folder = dir / "work" / "textures" / "rocks";
    fs::create_directories(folder);
    const auto save = [&](const char* name, QColor colour, const char* format) {
        if (std::string(format) == "TGA") {
            // Qt reads TGA but does not write it: an uncompressed 24-bit one by hand.
            std::string bytes = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 4, 0, 24, 0};
            for (int i = 0; i < 8 * 4; ++i)
                bytes += {char(colour.blue()), char(colour.green()), char(colour.red())};
            testutil::WriteFile(folder / name, bytes);
            return;
        }
        QImage image(8, 4, QImage::Format_RGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(QString::fromStdString((folder / name).string()), format));
    };
    save("granite.jpg", Qt::red, "JPG");
    save("granite.TGA", Qt::green, "TGA");
    save("moss.jpg", Qt::blue, "JPG");
    save("sand.png", Qt::yellow, "PNG");
    save("sand.jpg", Qt::yellow, "JPG");
    ASSERT_TRUE(window.loadFolder("rocks"));
    ASSERT_TRUE(waitLoaded());
    std::map<std::string, const CTexture*> byName;
    for (const auto& t : document.textures().Textures())
        byName[t->GetShortName()] = t.get();
    ASSERT_EQ(byName.size(), 3u);
    ASSERT_EQ(document.textures().Count(), 3);
    const CTexture* granite = byName["rocks/granite"];
    ASSERT_TRUE(granite);
    EXPECT_EQ(granite->path.substr(granite->path.size() - 4), ".tga");
    EXPECT_EQ(granite->GetThumbnail().GetColorFromPixel(0, 0) & 0xFFFFFFu, 0x00FF00u);
    EXPECT_EQ(window.caption(*granite), "rocks/granite (8x4 TGA, not JPG)");
    EXPECT_EQ(window.description(*granite), "rocks/granite.tga, the file the game loads before its JPG");
    EXPECT_EQ(window.caption(*byName["rocks/moss"]), "rocks/moss (8x4 JPG)");
    EXPECT_EQ(window.caption(*byName["rocks/sand"]), "rocks/sand (8x4 JPG, not PNG)");

    // Loading the folder again adds nothing and says the same.
    ASSERT_TRUE(window.loadFolder("rocks"));
    ASSERT_TRUE(waitLoaded());
    EXPECT_EQ(document.textures().Count(), 3);
    EXPECT_EQ(window.caption(*granite), "rocks/granite (8x4 TGA, not JPG)");
}

// Other folder ... takes several disk folders at once.
TEST_F(TextureWindowTest, OtherFolderTakesSeveralFolders) {
    settings.TextureFilterExt = "png";
    const fs::path a = makeFolder("a", 1), b = makeFolder("b", 2);
    prompts.dialogs.push_back([](QDialog& dialog) {
        for (auto* button : dialog.findChildren<QPushButton*>())
            if (button->accessibleName() == "Other folder ...") button->click();
        return dialog.result();
    });
    prompts.files.push_back(QString::fromStdString(a.string() + "\n" + b.string()));
    window.addFolder();
    ASSERT_TRUE(waitLoaded());
    EXPECT_EQ(document.textures().Count(), 3);
    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join("\n").toStdString();
}

// Several folders at once, or all of them; the window keeps thumbnails, and the full image is read for
// a texture the palette takes.
TEST_F(TextureWindowTest, SeveralFoldersLoadAsThumbnailsOnly) {
    settings.TextureFilterExt = "png";
    for (const char* name : {"a", "b", "c"})
        makeFolder(name, 2);
    prompts.dialogs.push_back([](QDialog& dialog) {
        auto* list = dialog.findChild<QListWidget*>();
        EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
        list->clearSelection();
        list->item(0)->setSelected(true);
        list->item(2)->setSelected(true);
        dialog.accept();
        return dialog.result();
    });
    window.addFolder();
    ASSERT_TRUE(waitLoaded());
    QStringList names;
    for (const auto& t : document.textures().Textures())
        names << QString::fromStdString(t->GetShortName());
    names.sort();
    EXPECT_EQ(names, QStringList({"a/tex0000", "a/tex0001", "c/tex0000", "c/tex0001"}));
    for (const auto& t : document.textures().Textures()) {
        EXPECT_FALSE(t->HasFullImage());
        EXPECT_TRUE(t->GetGlPixels().empty());
        EXPECT_EQ(t->GetWidth(), 8);
    }

    prompts.dialogs.push_back([](QDialog& dialog) {
        for (auto* button : dialog.findChildren<QPushButton*>())
            if (button->accessibleName() == "All folders") button->click();
        return dialog.result();
    });
    window.addFolder();
    ASSERT_TRUE(waitLoaded());
    EXPECT_EQ(document.textures().Count(), 6);

    // The palette's texture has its full image, read when it was assigned.
    ASSERT_TRUE(document.AddPaletteColour(moraine::PackColour(10, 20, 30)));
    document.SelectPaletteEntry(0);
    CTexture* chosen = document.textures().Textures().front().get();
    window.canvas()->choose(chosen);
    EXPECT_EQ(document.palette().GetTexture(0), chosen);
    EXPECT_TRUE(chosen->HasFullImage());
    EXPECT_EQ(chosen->GetGlPixels().size(), 8u * 8u * 4u);
}

// A game's worth of thumbnails stays within the cache's budget: those scrolled away lose their pixels
// and are decoded again from the files when they come back on screen.
TEST_F(TextureWindowTest, ThumbnailsStayWithinTheirBudgetAndComeBackWhenShown) {
    settings.TextureFilterExt = "png";
    const fs::path folder = makeFolder("many", 200);
    window.resize(300, 200);
    QApplication::processEvents();
    const int64_t budget = 30 * 8 * 8 * 4;
    window.thumbnails().setBudget(budget);
    ASSERT_TRUE(window.loadFolder("many"));
    ASSERT_TRUE(waitLoaded());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.redecoding() == 0; }, 10000));
    EXPECT_LE(window.thumbnails().bytes(), budget);
    int held = 0;
    for (const auto& t : document.textures().Textures())
        held += !t->thumbnail.IsNull();
    EXPECT_LE(held, 30);
    EXPECT_LT(held, document.textures().Count());

    // Scrolled to the end, the last row is decoded again, from the file it came from.
    QScrollBar* bar = window.scrollArea()->verticalScrollBar();
    bar->setValue(bar->maximum());
    window.canvas()->repaint();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.redecoding() == 0; }, 10000));
    window.canvas()->repaint();
    EXPECT_LE(window.thumbnails().bytes(), budget);
    const CTexture* last = nullptr;
    for (const auto& t : document.textures().Textures())
        if (t->rect[3] > 0 && (!last || t->rect[1] > last->rect[1] ||
                               (t->rect[1] == last->rect[1] && t->rect[0] > last->rect[0])))
            last = t.get();
    ASSERT_NE(last, nullptr);
    ASSERT_FALSE(last->thumbnail.IsNull()) << last->path;
    CTexture fresh;
    std::string error;
    ASSERT_TRUE(fresh.Load((folder / (fs::path(last->path).filename())).string(), error)) << error;
    EXPECT_EQ(last->thumbnail.GetColorFromPixel(0, 0), fresh.thumbnail.GetColorFromPixel(0, 0));
    // The top of the grid, far off screen now, made room.
    const CTexture* first = nullptr;
    for (const auto& t : document.textures().Textures())
        if (t->rect[3] > 0 && (!first || t->rect[1] < first->rect[1])) first = t.get();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->thumbnail.IsNull());
}

// The thumbnails fill the width in rows; the keyboard moves the selection and Space assigns it.
TEST_F(TextureWindowTest, GridFillsTheWidthAndTheKeyboardChooses) {
    settings.TextureFilterExt = "png";
    makeFolder("grid", 7);
    window.resize(500, 600);
    ASSERT_TRUE(window.loadFolder("grid"));
    ASSERT_TRUE(waitLoaded());
    QApplication::processEvents();
    TextureCanvas* canvas = window.canvas();
    const int columns = canvas->columns();
    ASSERT_GE(columns, 2);
    std::vector<const CTexture*> shown;
    for (const auto& t : document.textures().Textures())
        shown.push_back(t.get());
    EXPECT_EQ(shown[0]->rect[1], shown[1]->rect[1]);
    EXPECT_GT(shown[1]->rect[0], shown[0]->rect[0]);
    EXPECT_GT(shown[size_t(columns)]->rect[1], shown[0]->rect[1]);
    EXPECT_EQ(shown[size_t(columns)]->rect[0], shown[0]->rect[0]);
    // Wider, more columns.
    window.resize(1000, 600);
    QApplication::processEvents();
    EXPECT_GT(canvas->columns(), columns);
    EXPECT_EQ(shown[size_t(columns)]->rect[1], shown[0]->rect[1]);
    window.resize(500, 600);
    QApplication::processEvents();
    ASSERT_EQ(canvas->columns(), columns);

    ASSERT_TRUE(document.AddPaletteColour(moraine::PackColour(10, 20, 30)));
    document.SelectPaletteEntry(0);
    canvas->setFocus();
    QTest::keyClick(canvas, Qt::Key_Home);
    EXPECT_EQ(document.selectedTexture(), shown[0]);
    QTest::keyClick(canvas, Qt::Key_Right);
    QTest::keyClick(canvas, Qt::Key_Down);
    EXPECT_EQ(document.selectedTexture(), shown[size_t(columns) + 1]);
    // Moving only selects; Space assigns, as a click does.
    EXPECT_EQ(document.palette().GetTexture(0), nullptr);
    QTest::keyClick(canvas, Qt::Key_Space);
    EXPECT_EQ(document.palette().GetTexture(0), shown[size_t(columns) + 1]);
    QTest::keyClick(canvas, Qt::Key_End);
    EXPECT_EQ(document.selectedTexture(), shown.back());
    QTest::keyClick(canvas, Qt::Key_Down);
    EXPECT_EQ(document.selectedTexture(), shown.back());
}

} // namespace
