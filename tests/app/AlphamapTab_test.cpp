#include "PanelFixture.h"
#include "app/AlphamapTab.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>

using namespace moraine;

namespace {

using Answer = moraine::Prompts::Answer;

class AlphamapTabTest : public paneltest::PanelTest {
protected:
    AlphamapTabTest() {
        panel->showTab(moraine::kTabAlphamap);
        tab = panel->alphamapTab();
    }
    // The centre of palette cell k in the tab's coordinates.
    QPoint cell(int k) const {
        const CCellRect& r = document.palette().GetCellRect(k);
        return tab->paletteBox()->pos() + QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    void press(QPoint at) { QTest::mousePress(tab, Qt::LeftButton, {}, at); }
    void release(QPoint at) { QTest::mouseRelease(tab, Qt::LeftButton, {}, at); }
    void clickCell(int k) {
        press(cell(k));
        release(cell(k));
    }
    QRgb pixel(const QImage& image, int x, int y) const { return image.pixel(x, y) & 0xFFFFFF; }
    uint32_t colour(int i) const { return document.palette().GetColour(i); }

    moraine::AlphamapTab* tab = nullptr;
};

constexpr uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kYellow = 0x00FFFF;

TEST_F(AlphamapTabTest, PaletteGesturesCreateSelectSwapAndRecolour) {
    // Empty palette: only the first free cell creates; another free cell does nothing.
    prompts.colours = {Qt::red};
    clickCell(5);
    EXPECT_EQ(prompts.colours.size(), 1u);
    EXPECT_EQ(document.palette().GetCount(), 0);

    // Black and repeated colours are refused and the chooser opens again.
    prompts.colours = {Qt::black, Qt::red};
    clickCell(0);
    prompts.colours = {Qt::red, Qt::green};
    clickCell(1);
    prompts.colours = {Qt::blue};
    clickCell(2);
    EXPECT_EQ(prompts.messages,
              QStringList({alphamap_text::kBlackNewColour, alphamap_text::kDuplicateNewColour}));
    ASSERT_EQ(document.palette().GetCount(), 3);
    EXPECT_EQ(colour(0), kRed);
    EXPECT_EQ(colour(1), kGreen);
    EXPECT_EQ(document.palette().GetSelected(), 2);
    // Cancel creates nothing.
    clickCell(3);
    EXPECT_EQ(document.palette().GetCount(), 3);

    clickCell(0);
    EXPECT_EQ(document.palette().GetSelected(), 0);

    // Dragging cell 0 onto cell 2 swaps entries and the vertices' indices, not the selection.
    document.PaintAlpha(0, 0, 0, 0);
    document.PaintAlpha(1, 0, 0, 2);
    press(cell(0));
    release(cell(2));
    EXPECT_EQ(colour(0), kBlue);
    EXPECT_EQ(colour(2), kRed);
    EXPECT_EQ(document.grid().GetAlphaIndex(0, 0), 2);
    EXPECT_EQ(document.grid().GetAlphaIndex(1, 0), 0);
    EXPECT_EQ(document.palette().GetSelected(), 0);
    // A press outside the box and a release over a cell selects it and swaps nothing.
    press(QPoint(2, tab->height() - 2));
    release(cell(1));
    EXPECT_EQ(document.palette().GetSelected(), 1);
    EXPECT_EQ(colour(1), kGreen);

    // The colour box: black and another index's colour refused, the own colour and a new one taken.
    prompts.messages.clear();
    const QPoint colourBox = tab->colourBox()->geometry().center();
    prompts.colours = {Qt::black, Qt::blue, Qt::green};
    press(colourBox);
    release(colourBox);
    EXPECT_EQ(prompts.messages, QStringList({alphamap_text::kBlackColour, alphamap_text::kColourAssigned}));
    EXPECT_EQ(colour(1), kGreen);
    prompts.colours = {Qt::yellow};
    press(colourBox);
    release(colourBox);
    EXPECT_EQ(colour(1), kYellow);

    // Delete asks, renumbers and clears the selection.
    prompts.messages.clear();
    prompts.answers = {Answer::Yes};
    QTest::mouseClick(find<QAbstractButton>("Delete"), Qt::LeftButton);
    EXPECT_EQ(prompts.messages, QStringList({"Delete selected index ?"}));
    EXPECT_EQ(document.palette().GetCount(), 2);
    EXPECT_EQ(document.palette().GetSelected(), -1);
    EXPECT_EQ(colour(1), kRed);
    EXPECT_EQ(document.grid().GetAlphaIndex(0, 0), 1);

    // Right click anywhere on the tab toggles Show texture.
    QTest::mouseClick(tab, Qt::RightButton, {}, QPoint(2, tab->height() - 2));
    EXPECT_TRUE(find<QCheckBox>("Show texture if available")->isChecked());
    EXPECT_FALSE(document.palette().GetShowColours());
}

// The label above the colour and texture boxes names the index they show.
TEST_F(AlphamapTabTest, SelectedIndexLabelShowsTheIndex) {
    auto* label = find<QLabel>("Selected index :");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Selected\nindex :");
    for (uint32_t c : {kRed, kGreen, kBlue})
        ASSERT_TRUE(document.AddPaletteColour(c));
    document.SelectPaletteEntry(2);
    EXPECT_EQ(label->text(), "Selected\nindex : 2");
    EXPECT_EQ(label->accessibleName(), "Selected index : 2");
    document.SelectPaletteEntry(-1);
    EXPECT_EQ(label->text(), "Selected\nindex :");
}

TEST_F(AlphamapTabTest, PaletteBoxFollowsItsLayout) {
    for (uint32_t c : {kRed, kGreen, kBlue})
        ASSERT_TRUE(document.AddPaletteColour(c));
    document.SelectPaletteEntry(1);

    // "( All )": 16 x 16 cells of 10 pixels, each filled one pixel inside its rectangle.
    QImage box = tab->paletteBox()->grab().toImage();
    ASSERT_EQ(box.size(), QSize(160, 160));
    EXPECT_EQ(pixel(box, 5, 5), qRgb(255, 0, 0) & 0xFFFFFF);
    EXPECT_NE(pixel(box, 0, 5), qRgb(255, 0, 0) & 0xFFFFFF);
    EXPECT_EQ(pixel(box, 35, 5), 0u); // a free entry is black
    // The selection: magenta on the cell's rectangle and one pixel inside, the colour within.
    EXPECT_EQ(pixel(box, 10, 0), 0xFF00FFu);
    EXPECT_EQ(pixel(box, 19, 9), 0xFF00FFu);
    EXPECT_EQ(pixel(box, 11, 1), 0xFF00FFu);
    EXPECT_EQ(pixel(box, 15, 5), qRgb(0, 255, 0) & 0xFFFFFF);

    // "0..3": four cells of 80 pixels.
    auto* show = find<QComboBox>("Show :");
    show->setCurrentIndex(7);
    emit show->activated(7);
    EXPECT_EQ(document.palette().GetShowMode(), 8);
    box = tab->paletteBox()->grab().toImage();
    EXPECT_EQ(pixel(box, 40, 40), qRgb(255, 0, 0) & 0xFFFFFF);
    EXPECT_EQ(pixel(box, 40, 120), qRgb(0, 0, 255) & 0xFFFFFF);
    EXPECT_EQ(pixel(box, 80, 40), 0xFF00FFu);
    EXPECT_EQ(pixel(box, 120, 40), qRgb(0, 255, 0) & 0xFFFFFF);
    EXPECT_EQ(pixel(box, 120, 120), 0u);
}

TEST_F(AlphamapTabTest, PosterizeChecksLevelsAndAsks) {
    const struct {
        const char* levels;
        const char* message;
    } refused[] = {{"", alphamap_text::kLevelsMissing},
                   {"1", alphamap_text::kLevelsRange},
                   {"256", alphamap_text::kLevelsRange},
                   {"x", alphamap_text::kLevelsRange}};
    for (const auto& c : refused) {
        prompts.messages.clear();
        type("Lvls :", c.levels);
        click("Posterize");
        EXPECT_EQ(prompts.messages, QStringList({c.message})) << c.levels;
    }
    document.SetVertexHeight(0, 200);
    type("Lvls :", "2");
    prompts.messages.clear();
    prompts.answers = {Answer::No};
    click("Posterize");
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_TRUE(prompts.messages[0].startsWith("This command will destroy current palette and alphamap."));
    EXPECT_EQ(document.palette().GetCount(), 0);
    prompts.answers = {Answer::Yes};
    click("Posterize");
    EXPECT_EQ(document.palette().GetCount(), 2);
    EXPECT_NE(document.grid().GetAlphaIndex(0, 0), document.grid().GetAlphaIndex(1, 0));
}

TEST_F(AlphamapTabTest, PaletteAndSwatchesWorkFromTheKeyboard) {
    PaletteBox* box = tab->paletteBox();
    EXPECT_EQ(box->focusPolicy(), Qt::StrongFocus);
    box->setFocus();
    // On the first free cell Space creates an index, as a click there does.
    prompts.colours = {Qt::red};
    QTest::keyClick(box, Qt::Key_Space);
    prompts.colours = {Qt::green};
    QTest::keyClick(box, Qt::Key_End);
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_EQ(document.palette().GetCount(), 2);
    // The arrows select the index under the cursor; the free cell after the last is as far as they go.
    QTest::keyClick(box, Qt::Key_Left);
    EXPECT_EQ(document.palette().GetSelected(), 0);
    QTest::keyClick(box, Qt::Key_Right);
    EXPECT_EQ(document.palette().GetSelected(), 1);
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(box, Qt::Key_Right);
    EXPECT_EQ(box->cursor(), 2);
    EXPECT_EQ(document.palette().GetSelected(), 1);
    QTest::keyClick(box, Qt::Key_Up);
    EXPECT_EQ(box->cursor(), 0);

    // The colour box's Space recolours the selected index, as its click does; its accessible press
    // action does the same.
    QWidget* colourBox = tab->colourBox();
    EXPECT_EQ(colourBox->focusPolicy(), Qt::StrongFocus);
    prompts.colours = {Qt::blue};
    QTest::keyClick(colourBox, Qt::Key_Space);
    EXPECT_EQ(colour(0), kBlue);
    QAccessibleInterface* pressable = QAccessible::queryAccessibleInterface(colourBox);
    ASSERT_NE(pressable, nullptr);
    ASSERT_NE(pressable->actionInterface(), nullptr);
    ASSERT_TRUE(
        pressable->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    prompts.colours = {Qt::yellow};
    pressable->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(colour(0), kYellow);

    // Delete asks, then deletes the selected index.
    box->setFocus();
    prompts.answers = {Answer::Yes};
    QTest::keyClick(box, Qt::Key_Delete);
    EXPECT_EQ(document.palette().GetCount(), 1);
}

} // namespace
