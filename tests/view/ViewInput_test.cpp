// The gestures of the 3D view on a document, with the picks injected: no window, no OpenGL.
#include "view/ViewInput.h"

#include "document/Document.h"
#include "document/DocumentFixture.h"
#include "models/Md3TestWriter.h"
#include "testutil/TestUtil.h"

#include <gtest/gtest.h>

using namespace moraine;

namespace {

using moraine::PointerEvent;

// Ignores the pixel it is given, so a test aims by setting point or rayOrigin, and the x and y of
// an event matter just as drag distances. The hit flag governs DepthPick alone; Ray succeeds even
// when hit is false.
class FakePicker : public moraine::IViewPicker {
public:
    // On a miss, out is left as the caller had it.
    bool DepthPick(int, int, CVector3& out) override {
        if (!hit) return false;
        out = point;
        return true;
    }
    bool Ray(int, int, CVector3& origin, CVector3& direction) override {
        origin = rayOrigin;
        direction = rayDirection;
        return true;
    }
    bool hit = true;
    CVector3 point{0, 0, 0};
    // Straight down from z 1000, so over flat ground at height 0 the ray lands at (rayOrigin.x,
    // rayOrigin.y, 0).
    CVector3 rayOrigin{0, 0, 1000}, rayDirection{0, 0, -1};
};

// Each test gets a new document with no tool selected and sends it events through the helpers
// below. ViewInput works on the same document, editor, camera and picker objects as the test, so
// changes made directly between events take effect on the next one.
class ViewInputTest : public ::testing::Test {
protected:
    ViewInputTest() : document(settings, MORAINE_DATA_DIR), input(document, editor, camera, picker) {
        settings.SetExeFolder(dir.path());
        settings.GameBasePath = (dir / "work").string();
        document.LoadModifierLibrary();
        document.New();
        document.ClearTool();
    }

    static PointerEvent Event(PointerEvent::Kind kind, PointerEvent::Button button, int x, int y, bool ctrl,
                              bool shift, bool left, bool right = false) {
        PointerEvent e;
        e.kind = kind;
        e.button = button;
        e.x = x, e.y = y;
        e.ctrl = ctrl, e.shift = shift;
        e.left = left, e.right = right;
        return e;
    }
    void Press(int x, int y, bool ctrl, bool shift, PointerEvent::Button b = PointerEvent::Left) {
        input.Handle(Event(PointerEvent::Press, b, x, y, ctrl, shift, b == PointerEvent::Left,
                           b == PointerEvent::Right));
    }
    // A move carries no button of its own; left and right say which buttons are held during it.
    // With both false it is a plain hover.
    void Drag(int x, int y, bool ctrl, bool shift, bool left = true, bool right = false) {
        input.Handle(Event(PointerEvent::Move, PointerEvent::NoButton, x, y, ctrl, shift, left, right));
    }
    // Both held flags are false here, so the helper suits the release of the last button that is
    // down.
    void Release(int x, int y, bool ctrl, bool shift, PointerEvent::Button b = PointerEvent::Left) {
        input.Handle(Event(PointerEvent::Release, b, x, y, ctrl, shift, false, false));
    }
    // The double-click event takes the place of the second press, hence the release sent after it.
    // The full sequence is Press, Release, DoubleClick; tests that don't depend on the first click
    // leave it out.
    void DoubleClick(int x, int y, bool ctrl, bool shift, PointerEvent::Button b = PointerEvent::Left) {
        input.Handle(Event(PointerEvent::DoubleClick, b, x, y, ctrl, shift, b == PointerEvent::Left,
                           b == PointerEvent::Right));
        Release(x, y, ctrl, shift, b);
    }
    // Each cell owns two consecutive triangles: 2c and 2c + 1 both give cell c.
    int CellUnderPoint() { return document.grid().FindTriangleAt(picker.point.x, picker.point.y) / 2; }
    // Brings the heights kept per triangle up to date with the grid. Call it after writing to the
    // height buffer directly, as the page key test does.
    void RefreshTriangles() {
        for (int t = 0; t < document.grid().triangleCount(); ++t)
            moraine::DocumentFixture::grid(document).RefreshTriangleHeights(t);
    }

    // Members are built in this order and destroyed in reverse. ViewInput is constructed from the
    // four objects above it, so it must stay last.
    testutil::TempDir dir;
    CSettings settings;
    moraine::Document document;
    moraine::EditorState editor;
    moraine::Camera camera;
    FakePicker picker;
    moraine::ViewInput input;
};

TEST_F(ViewInputTest, CtrlClickSwapsOneDiagonalOnceAndNeverOnDragOrDoubleClick) {
    picker.point = CVector3(100, 100, 0);
    const int cell = CellUnderPoint();
    const int before = document.grid().GetFace(cell).diagonal;

    // A click and the start of a double click look the same up to this release, so the swap is
    // only noted as pending. CommitPendingSwap then carries it out.
    Press(10, 10, true, false);
    Release(10, 10, true, false);
    EXPECT_EQ(document.grid().GetFace(cell).diagonal, before); // waits for a possible double click
    ASSERT_TRUE(input.HasPendingSwap());
    EXPECT_TRUE(input.CommitPendingSwap());
    EXPECT_NE(document.grid().GetFace(cell).diagonal, before);
    EXPECT_EQ(document.history().UndoCount(), 1);

    // A double click: press, release, double-click press, release.
    Press(10, 10, true, false);
    Release(10, 10, true, false);
    DoubleClick(10, 10, true, false);
    EXPECT_FALSE(input.HasPendingSwap());
    EXPECT_FALSE(input.CommitPendingSwap());
    // A drag.
    Press(10, 10, true, false);
    // 20 pixels of travel make this a drag, so the release leaves no swap pending.
    Drag(30, 10, true, false);
    Release(30, 10, true, false);
    EXPECT_FALSE(input.HasPendingSwap());
    // A second swap would have turned the diagonal back to its first value, so this check and the
    // undo count together show that just one took place.
    EXPECT_NE(document.grid().GetFace(cell).diagonal, before);
    EXPECT_EQ(document.history().UndoCount(), 1);

    // Only without a tool.
    ASSERT_TRUE(document.SelectTool(moraine::ToolSmooth));
    Press(10, 10, true, false);
    Release(10, 10, true, false);
    EXPECT_FALSE(input.HasPendingSwap());
}

TEST_F(ViewInputTest, BackgroundIsAMissForJumpPlayerAndTool) {
    picker.hit = false;
    const CVector3 eye = camera.eye;
    // The same gesture has a different target by modifier: plain moves the camera, Ctrl places the
    // tool on the modifier tab, and Shift sets the player position.
    DoubleClick(5, 5, false, false);
    EXPECT_EQ(camera.eye, eye);
    editor.activeTab = moraine::kTabModifier;
    DoubleClick(5, 5, true, false);
    EXPECT_EQ(document.tool().toolX, 0.0f);

    picker.hit = true;
    picker.point = CVector3(300, -200, 12);
    DoubleClick(5, 5, true, false);
    EXPECT_EQ(document.tool().toolX, 300.0f);
    EXPECT_EQ(document.tool().toolY, -200.0f);
    EXPECT_EQ(input.ModStatus(), "Mod = X:300 Y:-200 R:0 H:0");
    editor.activeTab = moraine::kTabGrid;
    DoubleClick(5, 5, false, false);
    // The jump takes x and y from the picked point but keeps the height of the eye, so the picked
    // z of 12 plays no part.
    EXPECT_EQ(camera.eye, CVector3(300, -200, eye.z));
    // A point off the terrain is no jump either.
    picker.point = CVector3(90000, 0, 0);
    DoubleClick(5, 5, false, false);
    EXPECT_EQ(camera.eye.x, 300.0f);

    picker.point = CVector3(-100, 50, 0);
    DoubleClick(5, 5, false, true);
    EXPECT_EQ(document.playerPos().x, -100.0f);
    EXPECT_EQ(document.playerPos().y, 50.0f);
    EXPECT_EQ(input.PosStatus(), "Pos = X:-100.0 Y:50.0 Z:0.0");
}

TEST_F(ViewInputTest, VertexRaiseStepsByTheDragStepAndIsOneUndoStep) {
    editor.activeTab = moraine::kTabModifier;
    RefreshTriangles();
    picker.point = CVector3(0, 0, 0);
    // Vertex (6, 6) lies at the world origin, which is where the picker points.
    const int vertex = document.grid().VertexIndex(6, 6);
    Press(50, 50, true, true);
    EXPECT_EQ(input.dragVertex, vertex);
    Drag(50, 47, true, true); // 3 pixels up with VertexDragStep 4
    EXPECT_EQ(document.grid().HeightBuffer(0)[vertex], 12.0f);
    // The height follows the total travel: 5 pixels above the press at 4 units each give 20, the
    // same as 12 plus 2 more pixels.
    Drag(50, 45, true, true);
    EXPECT_EQ(document.grid().HeightBuffer(0)[vertex], 20.0f);
    // 15 pixels down from the last position would be 60 units lower; the height stops at 0.
    Drag(50, 60, true, true); // far below zero
    EXPECT_EQ(document.grid().HeightBuffer(0)[vertex], 0.0f);
    Release(50, 60, true, true);
    // -1 means that no vertex is being dragged. The three height changes made during the drag
    // count as a single undo step.
    EXPECT_EQ(input.dragVertex, -1);
    EXPECT_EQ(document.history().UndoCount(), 1);
    EXPECT_EQ(input.PosStatus(), "Pos = X:0.0 Y:0.0 Z:0.0");
}

TEST_F(ViewInputTest, ModifierDragsMoveRaiseAndWidenTheTool) {
    editor.activeTab = moraine::kTabModifier;
    camera.yaw = -90; // dragging right moves the tool east, dragging down moves it south
    Press(0, 0, true, false);
    // 10 pixels give 80 units, so the tool moves 8 units a pixel here.
    Drag(10, 0, true, false);
    EXPECT_NEAR(document.tool().toolX, 80.0f, 1e-3);
    Release(10, 0, true, false);
    // Height and radius need a tool.
    Press(0, 0, true, false, PointerEvent::Right);
    // Ctrl with the right button changes the height, but with no tool selected the value stays at
    // 0.
    Drag(0, -5, true, false, false, true);
    EXPECT_EQ(document.tool().smoothHeight, 0.0f);
    Release(0, -5, true, false, PointerEvent::Right);
    ASSERT_TRUE(document.SelectTool(moraine::ToolSmooth));
    const float height = document.tool().smoothHeight;
    Press(0, 0, true, false, PointerEvent::Right);
    // 5 pixels up at 4 units each raise the height by 20.
    Drag(0, -5, true, false, false, true);
    EXPECT_EQ(document.tool().smoothHeight, height + 20.0f);
    Release(0, -5, true, false, PointerEvent::Right);
    Press(0, 0, false, true, PointerEvent::Right);
    Drag(0, 10000, false, true, false, true);
    EXPECT_EQ(document.tool().smoothRadius, 0.0f); // never negative
    // Movement counts from the previous event, not from the press. The travel lost while the
    // radius was held at 0 need not be undone first: 10 pixels back up give 40 at once.
    Drag(0, 9990, false, true, false, true);
    EXPECT_EQ(document.tool().smoothRadius, 40.0f);
    // Sideways too: right grows, left shrinks.
    Drag(10, 9990, false, true, false, true);
    EXPECT_EQ(document.tool().smoothRadius, 80.0f);
    // 5 pixels left at 4 units each take 20 off: 80 becomes 60.
    Drag(5, 9990, false, true, false, true);
    EXPECT_EQ(document.tool().smoothRadius, 60.0f);
    Release(5, 9990, false, true, PointerEvent::Right);
    // Ctrl + wheel: the radius; the wheel alone moves the camera.
    EXPECT_TRUE(input.Wheel(2, true, false));
    EXPECT_EQ(document.tool().smoothRadius, 92.0f);
    const CVector3 eye = camera.eye;
    EXPECT_TRUE(input.Wheel(1, false, false));
    EXPECT_NE(camera.eye, eye);
    EXPECT_EQ(document.tool().smoothRadius, 92.0f);
}

TEST_F(ViewInputTest, BrushStrokeIsOneUndoStep) {
    settings.Undo = 10;
    document.ApplyUndoDepth();
    editor.activeTab = moraine::kTabModifier;
    // With the brush on, a Ctrl + Shift drag paints; with it off, the same gesture raises a single
    // vertex.
    editor.brushActive = true;
    BrushSettings brush = document.brush();
    brush.radius = 64;
    brush.strength = 10;
    document.SetBrush(brush);
    picker.point = {0, 0, 0};
    Press(0, 0, true, true);
    // The points are 40 units apart and the brush radius is 64, so neighbouring dabs overlap along
    // the stroke.
    for (int i = 1; i <= 4; ++i) {
        picker.point = {static_cast<float>(i) * 40.0f, 0, 0};
        Drag(i, 0, true, true);
    }
    Release(4, 0, true, true);
    EXPECT_EQ(document.history().UndoCount(), 1);
    const CTerrainGrid& grid = document.grid();
    EXPECT_GT(grid.GetMaxHeight(), 10.0f);
    // One undo must flatten the terrain again, which shows that the press and all four moves
    // belong to the same step.
    document.Undo();
    EXPECT_EQ(grid.GetMaxHeight(), 0.0f);
    // The brush's radius follows Ctrl + wheel while it is on.
    EXPECT_TRUE(input.Wheel(1, true, false));
    EXPECT_EQ(document.brush().radius, 80.0f);
}

TEST_F(ViewInputTest, NavigationDragsWithoutModifiers) {
    Press(0, 0, false, false);
    Drag(10, 4, false, false);
    // The expected angles fit half a degree a pixel from yaw -90 and pitch 0: -90 + 10 * 0.5 = -85
    // and 4 * 0.5 = 2.
    EXPECT_FLOAT_EQ(camera.yaw, -85.0f);
    EXPECT_FLOAT_EQ(camera.pitch, 2.0f);
    Release(10, 4, false, false);
    const float z = camera.eye.z;
    Press(10, 4, false, false, PointerEvent::Right);
    // Built by hand because Press marks just its own button as held, and here the left button goes
    // down while the right one is still held.
    input.Handle(Event(PointerEvent::Press, PointerEvent::Left, 10, 4, false, false, true, true));
    // With both buttons held, a vertical drag lifts the eye: 2 pixels up at 32 units each give 64.
    Drag(10, 2, false, false, true, true);
    EXPECT_FLOAT_EQ(camera.eye.z, z + 64.0f);
}

TEST_F(ViewInputTest, AlphamapGetAndPaintStroke) {
    ASSERT_TRUE(document.AddPaletteColour(moraine::PackColour(255, 0, 0)));
    ASSERT_TRUE(document.AddPaletteColour(moraine::PackColour(0, 255, 0)));
    editor.activeTab = moraine::kTabAlphamap;
    RefreshTriangles();
    document.SelectPaletteEntry(1);
    editor.paintRadius = 1;
    // Taken after the palette is set up, so the check below counts the stroke alone.
    const int steps = document.history().UndoCount();
    picker.point = CVector3(0, 0, 0);
    Press(5, 5, true, true);
    // Columns are 256 units apart, so x = 512 is two columns east of the origin: vertex (8, 6).
    picker.point = CVector3(512, 0, 0);
    Drag(9, 5, true, true);
    Release(9, 5, true, true);
    CTerrainGrid& grid = moraine::DocumentFixture::grid(document);
    EXPECT_EQ(grid.GetAlphaIndex(6, 6), 1);
    EXPECT_EQ(grid.GetAlphaIndex(8, 6), 1);
    EXPECT_EQ(grid.GetAlphaIndex(0, 0), 0);
    EXPECT_EQ(document.history().UndoCount(), steps + 1);

    // Shift + click selects the palette entry found under the pointer. This corner was not
    // painted, so the selection goes from 1 back to 0.
    picker.point = CVector3(-1500, -1500, 0);
    Press(5, 5, false, true);
    Release(5, 5, false, true);
    EXPECT_EQ(document.palette().GetSelected(), 0);
}

TEST_F(ViewInputTest, ExclusionToggleNeedsTheSwitch) {
    editor.activeTab = moraine::kTabModifier;
    picker.point = CVector3(100, 100, 0);
    const int t = document.grid().FindTriangleAt(100, 100);
    // While excluded triangles are not shown, Shift + click leaves the triangle as it is; after
    // ToggleShowExcluded the same click excludes it.
    Press(5, 5, false, true);
    Release(5, 5, false, true);
    EXPECT_FALSE(document.grid().GetTriangle(t)->IsExcluded());
    document.ToggleShowExcluded();
    Press(5, 5, false, true);
    Release(5, 5, false, true);
    EXPECT_TRUE(document.grid().GetTriangle(t)->IsExcluded());
}

TEST_F(ViewInputTest, ModelsInsertSelectMoveAndStayOnEmptyGround) {
    auto model = std::make_unique<CMd3Model>();
    const auto bytes = md3test::BoxModel({-16, -16, 0}, {16, 16, 64});
    ASSERT_TRUE(model->LoadFromBytes(bytes.data(), bytes.size()));
    // Taken before the move below. Ownership passes to the document's list, but the model itself
    // stays at the same address, so the pointer remains valid.
    const CMd3Model* library = model.get();
    moraine::DocumentFixture::models(document).models.push_back(std::move(model));
    editor.activeTab = moraine::kTabModels;
    RefreshTriangles();

    // Nothing chosen: nothing placed.
    picker.rayOrigin = CVector3(200, 300, 1000);
    DoubleClick(5, 5, true, false);
    EXPECT_TRUE(document.models().placed.empty());
    document.ChooseModel(library);
    DoubleClick(5, 5, true, false);
    ASSERT_EQ(document.models().placed.size(), 1u);
    CPlacedModel* placed = document.models().placed[0].get();
    EXPECT_EQ(placed->position, CVector3(200, 300, 0));

    // The ray still comes down at (200, 300), inside the 32 by 32 footprint of the box just placed
    // there.
    Press(5, 5, false, true);
    Release(5, 5, false, true);
    EXPECT_EQ(document.selectedModel(), placed);
    // A pick on empty ground keeps the selection.
    picker.rayOrigin = CVector3(-900, -900, 1000);
    Press(5, 5, false, true);
    Release(5, 5, false, true);
    EXPECT_EQ(document.selectedModel(), placed);
    // Shift + right click moves the selected model to where the ray meets the ground, so it
    // depends on the selection having survived the miss above.
    Press(5, 5, false, true, PointerEvent::Right);
    Release(5, 5, false, true, PointerEvent::Right);
    EXPECT_EQ(placed->position, CVector3(-900, -900, 0));
}

TEST_F(ViewInputTest, CameraKeys) {
    RefreshTriangles();
    camera.eye = CVector3(0, 0, 900);
    EXPECT_TRUE(input.Key(moraine::CameraKey::Terrain));
    // The eye comes to rest 50 units above the ground, which is at height 0 here.
    EXPECT_FLOAT_EQ(camera.eye.z, 50.0f);
    camera.eye = CVector3(90000, 0, 900);
    // There is no ground under this point, so the key reports false and the eye keeps its height.
    EXPECT_FALSE(input.Key(moraine::CameraKey::Terrain));
    EXPECT_FLOAT_EQ(camera.eye.z, 900.0f);
    const CVector3 start = camera.eye;
    input.Key(moraine::CameraKey::Forward);
    input.Key(moraine::CameraKey::Back);
    EXPECT_NEAR((camera.eye - start).Length(), 0.0f, 1e-3);
    // More presses than needed to reach the limit, so the pitch must stop at 85.
    for (int i = 0; i < 20; ++i)
        input.Key(moraine::CameraKey::LookDown);
    EXPECT_FLOAT_EQ(camera.pitch, 85.0f);
}

// Shift: four times the step, three times the turn.
TEST_F(ViewInputTest, ShiftMakesCameraKeysFaster) {
    // The table holds the distances and angles with Shift; the values without it are derived from
    // them below.
    const struct {
        moraine::CameraKey key;
        float moved, turned;
    } cases[] = {{moraine::CameraKey::Forward, 128, 0},
                 {moraine::CameraKey::StrafeLeft, 128, 0},
                 {moraine::CameraKey::Up, 128, 0},
                 {moraine::CameraKey::TurnRight, 0, 30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.key));
        for (bool fast : {false, true}) {
            // Assigned in place, since input works on this same camera object. The reset keeps one
            // case from adding to the next.
            camera = moraine::Camera();
            const moraine::Camera start = camera;
            EXPECT_TRUE(input.Key(c.key, fast));
            // The divisor that turns a fast value into the expected one: without Shift, 128 / 4 =
            // 32 units for a move and 30 / 3 = 10 degrees for a turn.
            const float k = fast ? 1.0f : (c.moved > 0 ? 4.0f : 3.0f);
            EXPECT_NEAR((camera.eye - start.eye).Length(), c.moved / k, 1e-3);
            EXPECT_NEAR(camera.yaw - start.yaw, c.turned / k, 1e-4);
        }
    }
}

// PgUp goes to the top height, but over the highest ground the eye stays above it, as PgDn keeps it.
TEST_F(ViewInputTest, PageKeysKeepTheEyeAboveTheGround) {
    CTerrainGrid& grid = moraine::DocumentFixture::grid(document);
    for (int v = 0; v < grid.vertexCount(); ++v)
        grid.HeightBuffer(0)[v] = 300;
    RefreshTriangles();
    camera.eye = CVector3(0, 0, 5000);
    EXPECT_TRUE(input.Key(moraine::CameraKey::Sky));
    // The top height is 300, but the ground here is just as high, so the 50 units of clearance
    // win: 300 + 50 = 350.
    EXPECT_FLOAT_EQ(camera.eye.z, 350.0f);
    EXPECT_TRUE(input.Key(moraine::CameraKey::Terrain));
    EXPECT_FLOAT_EQ(camera.eye.z, 350.0f);
    // Off the terrain PgUp still goes to the top height.
    camera.eye = CVector3(90000, 0, 5000);
    EXPECT_TRUE(input.Key(moraine::CameraKey::Sky));
    EXPECT_FLOAT_EQ(camera.eye.z, 300.0f);
}

// The pointer moving without buttons names the cell under it; off the terrain the pane is bare.
TEST_F(ViewInputTest, HoverNamesTheCellUnderThePointer) {
    const CTerrainGrid& grid = document.grid();
    EXPECT_EQ(input.GridStatus(), "Grid =");
    // The middle of cell (3, 7), well away from the edges shared with its neighbours.
    picker.point =
        CVector3((grid.GetColumnX(3) + grid.GetColumnX(4)) / 2, (grid.GetRowY(7) + grid.GetRowY(8)) / 2, 0);
    // Cleared first so that the check below can be met just by the move that follows.
    input.statusChanged = false;
    Drag(10, 10, false, false, false);
    EXPECT_TRUE(input.statusChanged);
    EXPECT_EQ(input.GridStatus(), "Grid = X:3 Y:7");
    // The far corner belongs to the last cell.
    picker.point = CVector3(grid.GetColumnX(grid.vertsX() - 1), grid.GetRowY(grid.vertsY() - 1), 0);
    Drag(11, 10, false, false, false);
    EXPECT_EQ(input.GridStatus(),
              "Grid = X:" + std::to_string(grid.cellsX() - 1) + " Y:" + std::to_string(grid.cellsY() - 1));
    picker.hit = false;
    Drag(12, 10, false, false, false);
    EXPECT_EQ(input.GridStatus(), "Grid =");
}

} // namespace
