#include "app/MainWindow.h"
#include "common/Settings.h"
#include "document/Document.h"
#include "testutil/FakePrompts.h"
#include "testutil/TestUtil.h"

#include <QAction>
#include <QIcon>
#include <QImage>
#include <QToolBar>
#include <gtest/gtest.h>

using namespace moraine;

namespace {

// An icon that names a missing resource still constructs; only drawing it shows the gap.
bool Draws(const QIcon& icon) {
    const QImage image = icon.pixmap(20, 20).toImage().convertToFormat(QImage::Format_ARGB32);
    if (image.isNull()) return false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0) return true;
    return false;
}

TEST(Icons, EveryIconTheWindowAsksForDraws) {
    testutil::TempDir dir;
    CSettings settings;
    settings.SetExeFolder(dir.path());
    settings.GameBasePath = (dir / "work").string();
    moraine::Document document(settings, MORAINE_DATA_DIR);
    document.New();
    testutil::FakePrompts prompts;
    moraine::MainWindow window(document, prompts);

    EXPECT_TRUE(Draws(window.windowIcon()));
    auto* toolBar = window.findChild<QToolBar*>("toolbar");
    ASSERT_NE(toolBar, nullptr);
    int buttons = 0;
    for (QAction* action : toolBar->actions()) {
        if (action->isSeparator()) continue;
        ++buttons;
        EXPECT_TRUE(Draws(action->icon())) << action->toolTip().toStdString();
    }
    EXPECT_GT(buttons, 0);
    // Commands off the toolbar may carry an icon for their menu entry; it must draw as well.
    for (QAction* action : window.findChildren<QAction*>()) {
        if (!action->icon().isNull()) {
            EXPECT_TRUE(Draws(action->icon())) << action->text().toStdString();
        }
    }
}

} // namespace
