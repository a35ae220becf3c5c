// Compile and Run in the editor, with a fake compiler and engine: the log streams into the Compile
// window, known failures are explained, and the settings point the way when a program is missing.
#include "app/CompileWindow.h"
#include "app/DialogUtil.h"
#include "app/MainWindow.h"
#include "app/PreferencesDialog.h"
#include "common/Settings.h"
#include "document/Document.h"
#include "testutil/FakePrompts.h"
#include "testutil/TestUtil.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace moraine;

namespace {

namespace fs = std::filesystem;
using moraine::CompileWindow;
using moraine::FindNamed;

QString Q(const fs::path& p) {
    return QString::fromStdString(p.string());
}

// The fixture lays out a small game tree in a temporary folder: a base folder oa/baseoa beside the
// mod folder oa/mymod, which holds maps/valley.map. Members are built in the order they are
// declared and destroyed in reverse, so the window goes before the document and prompts it was
// given, and the temporary folder goes last.
class CompileWindowTest : public ::testing::Test {
protected:
    CompileWindowTest() : document(settings, MORAINE_DATA_DIR) {
        // Symbolic links in the temporary path are resolved once here, so that paths built from
        // root have the same text as resolved paths they are compared with.
        root = fs::canonical(dir.path());
        fs::create_directories(root / "oa" / "baseoa");
        fs::create_directories(root / "oa" / "mymod" / "maps");
        map = root / "oa" / "mymod" / "maps" / "valley.map";
        testutil::WriteFile(map, "{\n}\n");
        settings.SetExeFolder(root);
        settings.GameBasePath = (root / "oa" / "mymod").string();
        document.New();
        // The window comes last, once the settings are filled in and the document has a new
        // terrain.
        window = std::make_unique<moraine::MainWindow>(document, prompts);
    }
    // Uses EXPECT_TRUE because a fatal ASSERT can't be used in a function that returns a value; a
    // failed preparation is recorded and the test goes on with the setup as it is.
    moraine::CompileSetup MakeSetup() {
        moraine::CompileSetup setup;
        EXPECT_TRUE(moraine::PrepareCompile(map, root / "oa" / "mymod", {}, setup));
        return setup;
    }

    testutil::TempDir dir;
    fs::path root, map;
    CSettings settings;
    moraine::Document document;
    testutil::FakePrompts prompts;
    std::unique_ptr<moraine::MainWindow> window;
};

TEST_F(CompileWindowTest, ACharacterSplitBetweenTwoReadsStaysWhole) {
    // "café" with its two-byte letter cut in the middle by a pause between two writes.
    const fs::path fake = root / "q3map2";
    // The shell's printf reads octal escapes: \303 is 0xC3 and \251 is 0xA9, the two UTF-8 bytes
    // of é. The sleep between them lets the first byte be read on its own.
    testutil::WriteFile(fake,
                        "#!/bin/sh\nprintf 'Loading caf\\303'\nsleep 0.5\nprintf '\\251 done\\n'\nexit 0\n");
    ::chmod(fake.c_str(), 0755);
    CompileWindow compile(Q(fake), MakeSetup());
    // The spy is connected before start(), so even a compile that ends at once is counted.
    QSignalSpy finished(&compile, &CompileWindow::compileFinished);
    compile.start();
    ASSERT_TRUE(finished.wait(20000));
    const QString log = compile.logView()->toPlainText();
    EXPECT_TRUE(log.contains(QString::fromUtf8("Loading caf\xc3\xa9 done"))) << log.toStdString();
    // Decoding each half by itself would put replacement characters in the log, so the decoder has
    // to keep the unfinished byte until the next read.
    EXPECT_FALSE(log.contains(QChar::ReplacementCharacter)) << log.toStdString();
}

TEST_F(CompileWindowTest, LogStreamsAndAFailureIsExplained) {
    // The fake fails on the run that is given -vis and prints q3map2's error text there, so the
    // -meta stage before it still succeeds.
    const fs::path fake = testutil::WriteFakeProgram(
        root, "q3map2", "-vis", "************ ERROR ************\nBackwards tree volume\n");
    CompileWindow compile(Q(fake), MakeSetup());
    QSignalSpy finished(&compile, &CompileWindow::compileFinished);
    compile.show();
    compile.start();
    // Checked before the event loop gets control again, so the state must already be set when
    // start() returns.
    EXPECT_TRUE(compile.running());
    // The window stays responsive: the compile ends through the event loop.
    ASSERT_TRUE(finished.wait(10000));
    // The signal's first argument tells whether the compile succeeded.
    EXPECT_FALSE(finished.first().first().toBool());
    const QString log = compile.logView()->toPlainText();
    EXPECT_TRUE(log.contains("--- stage -meta ---")) << log.toStdString();
    EXPECT_TRUE(log.contains("Backwards tree volume"));
    // Light comes after vis, so the failed vis stage must end the sequence before it.
    EXPECT_FALSE(log.contains("--- stage -light ---"));
    EXPECT_TRUE(compile.resultText().startsWith("The VIS stage failed (q3map2 exit status 1)."));
    EXPECT_TRUE(compile.resultText().contains("Export it with the sky box on"));
    // The fake records its arguments once per run: one run for -meta and one for -vis make 2.
    EXPECT_EQ(testutil::Runs(root / "q3map2.args").size(), 2u);
    for (const char* name : {"Compile", "Stop", "Close", "Full compile (vis and light)"})
        EXPECT_NE(FindNamed<QWidget>(&compile, name), nullptr) << name;
    EXPECT_TRUE(FindNamed<QPushButton>(&compile, "Compile")->isEnabled());
    EXPECT_FALSE(FindNamed<QPushButton>(&compile, "Stop")->isEnabled());

    // Without the full compile only the BSP stage runs, and it succeeds.
    FindNamed<QCheckBox>(&compile, "Full compile (vis and light)")->setChecked(false);
    // The same window compiles a second time and the same spy collects both signals, which is why
    // the result is read with last() below and not first().
    FindNamed<QPushButton>(&compile, "Compile")->click();
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_TRUE(finished.last().first().toBool());
    EXPECT_EQ(compile.resultText(), "Compiled " + Q(root / "oa" / "mymod" / "maps" / "valley.bsp") + ".");
}

// q3map2 writes on a terminal, so its lines arrive while it works; its warnings are all in the notes,
// and an unknown game fails the compile even though q3map2 ends well.
TEST_F(CompileWindowTest, OutputStreamsFromATerminalAndWarningsAreListed) {
    const fs::path fake = root / "q3map2";
    // The test [ -t 1 ] holds only when standard output is a terminal, so the line shows up only
    // if the window gave the program one. The sleep keeps the program alive after printing.
    testutil::WriteFile(fake, "#!/bin/sh\nif [ -t 1 ]; then echo 'on a terminal'; fi\nsleep 30\n");
    ::chmod(fake.c_str(), 0755);
    CompileWindow compile(Q(fake), MakeSetup());
    QSignalSpy finished(&compile, &CompileWindow::compileFinished);
    compile.start();
    // The 10 second limit is shorter than the script's 30 second sleep, so a match means the line
    // arrived while the program was still running.
    QTRY_VERIFY_WITH_TIMEOUT(compile.logView()->toPlainText().contains("on a terminal\n"), 10000);
    compile.stop();
    ASSERT_TRUE(finished.wait(10000));

    // One row of the table: the name shown when a check fails, what the fake prints, the success
    // flag expected from the signal, and the pieces of text that must all appear in the result.
    struct Case {
        const char* what;
        std::string output;
        bool ok;
        std::vector<const char*> says;
    };
    // In the first row three lines are printed, but the file that can't be opened gets a note of
    // its own with a count of 1, which leaves 2 "other" warnings. None of them fails the compile.
    const Case cases[] = {
        {"warnings",
         "WARNING: entity#2 misc_model without a model key\nERROR: Unable to open file \"models/t.md3\".\n"
         "WARNING: Unknown option \"-x\"\n",
         true,
         {"Compiled ", "could not open 1 file the map uses (models/t.md3)",
          "q3map2 printed 2 other warnings:", "\nWARNING: entity#2 misc_model without a model key",
          "\nWARNING: Unknown option \"-x\""}},
        {"an unknown game", "WARNING: Game \"oa\" is unknown.\n", false, {"does not know the game \"oa\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path q3map2 = testutil::WriteFakeProgram(root, "q3map2", "", "", c.output);
        CompileWindow bsp(Q(q3map2), MakeSetup());
        QSignalSpy done(&bsp, &CompileWindow::compileFinished);
        // With the BSP stage alone the fake prints its output once, so the counts expected in the
        // result stand for a single copy.
        FindNamed<QCheckBox>(&bsp, "Full compile (vis and light)")->setChecked(false);
        bsp.start();
        ASSERT_TRUE(done.wait(10000));
        EXPECT_EQ(done.first().first().toBool(), c.ok);
        for (const char* piece : c.says)
            EXPECT_TRUE(bsp.resultText().contains(piece)) << piece << "\n" << bsp.resultText().toStdString();
    }
}

TEST_F(CompileWindowTest, StopEndsARunningCompile) {
    const fs::path slow = root / "slow";
    // With exec, sleep takes the place of the shell, so the process the window started is the
    // sleeping one itself and not a parent waiting for it.
    testutil::WriteFile(slow, "#!/bin/sh\necho started\nexec sleep 30\n");
    ::chmod(slow.c_str(), 0755);
    CompileWindow compile(Q(slow), MakeSetup());
    QSignalSpy finished(&compile, &CompileWindow::compileFinished);
    compile.start();
    // Stop is pressed only after the first output, so it meets a program that is really running.
    QTRY_VERIFY_WITH_TIMEOUT(compile.logView()->toPlainText().contains("started"), 10000);
    FindNamed<QPushButton>(&compile, "Stop")->click();
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_FALSE(finished.first().first().toBool());
    EXPECT_TRUE(compile.resultText().startsWith("Stopped."));
}

TEST_F(CompileWindowTest, CommandsUseTheSettingsOrSayWhereToSetThem) {
    QAction* compileCommand = window->command(moraine::ID_COMPILE);
    QAction* runCommand = window->command(moraine::ID_RUN);
    ASSERT_TRUE(compileCommand->isEnabled());
    ASSERT_TRUE(runCommand->isEnabled());

    // Missing programs: a message pointing at the Preferences, nothing started.
    settings.Q3Map2Path = (root / "none").string();
    // Compile asks for a map, so one is queued for the chooser; the missing program is then the
    // only thing that stands in the way.
    prompts.files = {Q(map)};
    compileCommand->trigger();
    ASSERT_FALSE(prompts.messages.isEmpty());
    EXPECT_TRUE(prompts.messages.last().contains("Edit / Preferences"))
        << prompts.messages.last().toStdString();
    runCommand->trigger();
    EXPECT_TRUE(prompts.messages.last().startsWith("No game engine is set."))
        << prompts.messages.last().toStdString();

    // With both set, Compile opens its window on the chosen map and Run starts the engine on its .bsp.
    settings.Q3Map2Path = testutil::WriteFakeProgram(root, "q3map2").string();
    settings.EnginePath = testutil::WriteFakeProgram(root, "engine").string();
    // Assigning the list, not appending to it, leaves exactly one file queued whatever the earlier
    // attempts used up.
    prompts.files = {Q(map)};
    compileCommand->trigger();
    auto windows = window->findChildren<CompileWindow*>();
    // Exactly one window also shows that the refused attempt above left none behind.
    ASSERT_EQ(windows.size(), 1);
    QSignalSpy finished(windows[0], &CompileWindow::compileFinished);
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_TRUE(finished.first().first().toBool()) << windows[0]->resultText().toStdString();
    testutil::WriteFile(root / "oa" / "mymod" / "maps" / "valley.bsp", "IBSP");
    // The number of file choosers so far, to be compared after Run.
    const int asked = static_cast<int>(prompts.fileTitles.size());
    runCommand->trigger();
    EXPECT_EQ(prompts.fileTitles.size(), asked); // the map just compiled, without asking
    // The file can exist before its contents are written, so both are waited for; the existence
    // test comes first so that a missing file isn't read.
    QTRY_VERIFY_WITH_TIMEOUT(
        fs::exists(root / "engine.args") && !testutil::Runs(root / "engine.args").empty(), 10000);
    // The game folder oa/mymod is split in two: its parent oa becomes fs_basepath and its last
    // part fs_game. The map is named without folder or extension, so maps/valley.bsp becomes
    // valley.
    EXPECT_EQ(testutil::Runs(root / "engine.args")[0],
              (std::vector<std::string>{"+set", "fs_basepath", (root / "oa").string(), "+set", "fs_game",
                                        "mymod", "+set", "sv_pure", "0", "+devmap", "valley"}));
    windows[0]->close();
}

// The engine starts in its own folder: a path given relative to the editor's folder still finds it.
TEST_F(CompileWindowTest, RunFindsAnEngineNamedRelativeToTheEditorsFolder) {
    fs::create_directories(root / "bin");
    testutil::WriteFakeProgram(root / "bin", "engine");
    testutil::WriteFile(root / "oa" / "mymod" / "maps" / "valley.bsp", "IBSP");
    // The current folder belongs to the whole process, so it is put back right after the command
    // and before any check can end the test.
    const fs::path before = fs::current_path();
    fs::current_path(root);
    // Relative to root this names root/bin/engine. Looked up from the engine's own folder it would
    // become root/bin/bin/engine, so the path must be made absolute before the folder changes.
    settings.EnginePath = "bin/engine";
    prompts.files = {Q(root / "oa" / "mymod" / "maps" / "valley.bsp")};
    window->command(moraine::ID_RUN)->trigger();
    fs::current_path(before);
    // The message after << is evaluated only when the check fails, so last() is never called on an
    // empty list.
    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.messages.last().toStdString();
    QTRY_VERIFY_WITH_TIMEOUT(fs::exists(root / "bin" / "engine.args"), 10000);
}

TEST_F(CompileWindowTest, PreferencesHoldTheProgramPaths) {
    settings.Q3Map2Path = "/opt/q3map2/q3map2";
    // The callback gets the dialog while the command is still running, and the value it returns is
    // taken as the dialog's result.
    prompts.dialogs.push_back([&](QDialog& d) {
        EXPECT_EQ(FindNamed<QLineEdit>(&d, "q3map2 :")->text(), "/opt/q3map2/q3map2");
        // Queued just before the click, so the chooser that the browse button opens picks this
        // file.
        prompts.files.push_back("/usr/games/openarena");
        FindNamed<QPushButton>(&d, "Engine : browse")->click();
        EXPECT_EQ(FindNamed<QLineEdit>(&d, "Engine :")->text(), "/usr/games/openarena");
        d.accept();
        return d.result();
    });
    window->command(moraine::ID_PREFERENCES)->trigger();
    EXPECT_EQ(settings.EnginePath, "/usr/games/openarena");
    // A field that was shown but not edited must come back unchanged when the dialog is accepted.
    EXPECT_EQ(settings.Q3Map2Path, "/opt/q3map2/q3map2");
}

} // namespace
