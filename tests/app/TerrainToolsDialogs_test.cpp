/*
 * Builds the erosion, scatter and stamp dialogs directly, without running them or opening a main
 * window. The tests set controls found by name, then read back the settings or rules the dialog
 * makes of them, or check that it refuses the input.
 */
#include "app/DialogUtil.h"
#include "app/TerrainToolsDialogs.h"
#include "testutil/FakePrompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSpinBox>
#include <gtest/gtest.h>

using namespace moraine;

namespace {

TEST(TerrainToolsDialogs, ErosionSettingsFollowTheControls) {
    // The tool's x, y and radius, then the droplet count; x and radius come back in the settings
    // below.
    ErosionDialog dialog(100, -200, 300, 1234);
    EXPECT_EQ(FindNamed<QSpinBox>(&dialog, "Iterations")->value(), 1234); // the terrain's droplets
    FindNamed<QComboBox>(&dialog, "Kind")->setCurrentIndex(1);
    EXPECT_EQ(FindNamed<QSpinBox>(&dialog, "Iterations")->value(), 50); // passes for thermal
    FindNamed<QSpinBox>(&dialog, "Seed")->setValue(42);
    FindNamed<QDoubleSpinBox>(&dialog, "Talus angle")->setValue(20);
    FindNamed<QCheckBox>(&dialog, "Within the tool's radius")->setChecked(true);
    const ErosionSettings s = dialog.settings();
    EXPECT_EQ(s.kind, ErosionKind::Thermal);
    EXPECT_EQ(s.seed, 42u);
    EXPECT_FLOAT_EQ(s.talusDegrees, 20);
    EXPECT_TRUE(s.within);
    EXPECT_FLOAT_EQ(s.x, 100);
    EXPECT_FLOAT_EQ(s.radius, 300);
    EXPECT_EQ(CheckErosionSettings(s), "");
    // Without a tool there is no radius to work within.
    ErosionDialog whole(0, 0, 0, 1000);
    EXPECT_FALSE(FindNamed<QCheckBox>(&whole, "Within the tool's radius")->isEnabled());
}

// Commas and blanks both part the numbers. A word that is no number fails and is named in the
// error; 300 is a number but is refused as an index too.
TEST(TerrainToolsDialogs, ScatterReadsThePaletteIndices) {
    ScatterDialog dialog("tree", {});
    auto* indices = FindNamed<QLineEdit>(&dialog, "Palette indices");
    ASSERT_NE(indices, nullptr);
    indices->setText("1, 3 4");
    ScatterRules rules;
    QString error;
    ASSERT_TRUE(dialog.rules(rules, error));
    EXPECT_EQ(rules.indices, (std::vector<int>{1, 3, 4}));
    indices->setText("2 x");
    EXPECT_FALSE(dialog.rules(rules, error));
    EXPECT_TRUE(error.contains("x"));
    indices->setText("300");
    EXPECT_FALSE(dialog.rules(rules, error));
}

// The model or an entity class: entities have no scale.
TEST(TerrainToolsDialogs, ScatterChoosesModelOrEntity) {
    ScatterDialog dialog("tree", {"item_health", "weapon_shotgun"});
    auto* what = FindNamed<QComboBox>(&dialog, "Scatter what");
    ASSERT_NE(what, nullptr);
    // The model comes first and the two classes follow, so there are 3 entries and index 2 is
    // weapon_shotgun.
    EXPECT_EQ(what->count(), 3);
    EXPECT_EQ(dialog.entityClass(), "");
    EXPECT_TRUE(FindNamed<QDoubleSpinBox>(&dialog, "Largest scale")->isEnabled());
    what->setCurrentIndex(2);
    EXPECT_EQ(dialog.entityClass(), "weapon_shotgun");
    EXPECT_FALSE(FindNamed<QDoubleSpinBox>(&dialog, "Largest scale")->isEnabled());
    // Without a model the list starts with the classes, so the first one is already chosen.
    ScatterDialog entitiesOnly("", {"item_health"});
    EXPECT_EQ(entitiesOnly.entityClass(), "item_health");
}

TEST(TerrainToolsDialogs, StampNeedsAnImage) {
    testutil::FakePrompts prompts;
    StampDialog dialog(prompts, 10, 20, 0);
    // With no picture loaded, OK shows a message and leaves the dialog open, its result still
    // Rejected.
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(prompts.messages.isEmpty());
    // A file that can't be read is reported by the return value.
    EXPECT_FALSE(dialog.load("/nonexistent/stamp.png"));
    EXPECT_FLOAT_EQ(dialog.settings().radius, 512); // no tool radius: the default
    EXPECT_FLOAT_EQ(dialog.settings().y, 20);
}

} // namespace
