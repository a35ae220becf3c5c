#include "PanelFixture.h"
#include "app/EntitiesTab.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>

using namespace moraine;

namespace {

class EntitiesTabTest : public paneltest::PanelTest {};

TEST_F(EntitiesTabTest, ListsEditsAndDeletesThroughNamedControls) {
    panel->showTab(kTabEntities);
    EXPECT_EQ(editor.activeTab, kTabEntities);
    auto* classes = find<QComboBox>("Class");
    ASSERT_GT(classes->count(), 40);
    classes->setCurrentIndex(classes->findData("light"));
    EXPECT_EQ(editor.entityClassChoice, "light");
    document.SetPlayerPos({96, 160, 0});
    click("Add at player start");
    ASSERT_EQ(document.entities().size(), 1u);
    auto* list = find<QListWidget>("Entities");
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), "light  (96, 160)  light \"300\"  _color \"1 1 1\"");
    EXPECT_EQ(list->currentRow(), 0);

    // Each field is one edit of the selected entity (the Models tab has an Angle of its own).
    QWidget* tab = panel->tab(kTabEntities);
    find<QDoubleSpinBox>("X", tab)->setValue(200);
    find<QDoubleSpinBox>("Height above ground", tab)->setValue(256);
    find<QDoubleSpinBox>("Angle", tab)->setValue(90);
    const auto& e = document.entities()[0];
    EXPECT_EQ(e.position.x, 200);
    EXPECT_EQ(e.position.y, 160);
    EXPECT_EQ(e.position.z, 256);
    EXPECT_EQ(e.angle, 90);
    type("Key", "light");
    type("Value", "750");
    click("Set key");
    EXPECT_EQ(*document.entities()[0].Key("light"), "750");
    EXPECT_EQ(find<QTableWidget>("Keys")->item(0, 1)->text(), "750");
    // A value that would break the map is refused with a message and changes nothing.
    type("Value", "1\" }");
    click("Set key");
    EXPECT_EQ(*document.entities()[0].Key("light"), "750");
    ASSERT_FALSE(prompts.messages.empty());
    EXPECT_TRUE(prompts.messages.last().contains("quote"));
    click("Remove key");
    EXPECT_EQ(document.entities()[0].Key("light"), nullptr);

    document.Undo(); // the key comes back, and the list with it
    EXPECT_NE(list->item(0)->text().indexOf("light \"750\""), -1);
    click("Delete entity");
    EXPECT_TRUE(document.entities().empty());
    EXPECT_EQ(list->count(), 0);
    EXPECT_FALSE(find<QDoubleSpinBox>("X", tab)->isEnabled());
}

} // namespace
