// The main window's layout as a real display shows it (the 3D view needs OpenGL to be shown at all).
#include "app/CommandPanel.h"
#include "app/MainWindow.h"
#include "app/TextureWindow.h"
#include "common/Settings.h"
#include "document/Document.h"
#include "testutil/FakePrompts.h"
#include "testutil/TestUtil.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace moraine;

namespace {

TEST(MainWindowLayout, TextureWindowHasRoomFromTheFirstShow) {
    testutil::TempDir dir;
    CSettings settings;
    settings.SetExeFolder(dir.path());
    settings.GameBasePath = (dir / "work").string();
    Document document(settings, MORAINE_DATA_DIR);
    document.LoadModifierLibrary();
    document.New();
    testutil::FakePrompts prompts;
    // The usual start: no file opened, the window shown after it was built.
    MainWindow window(document, prompts);
    window.resize(1280, 860);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_GT(window.textureWindow()->height(), 100);
    EXPECT_GT(window.panel()->height(), 100);
}

} // namespace
