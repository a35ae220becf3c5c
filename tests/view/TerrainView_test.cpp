// The view on a real OpenGL context (under xvfb-run): pixels of each render mode, the depth pick, and
// mouse events on the widget.
#include "view/TerrainView.h"

#include "alphamap/Texture.h"
#include "common/Image.h"
#include "document/Document.h"
#include "document/DocumentFixture.h"
#include "models/Md3TestWriter.h"
#include "testutil/TestUtil.h"
#include "view/GlPrograms.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>

#include <cmath>

using namespace moraine;

namespace {

using moraine::TerrainView;

// Side of the square widget in widget pixels. ToScreen relies on the square shape: it projects
// with an aspect ratio of 1.
constexpr int kSize = 200;
// Flat mode's grey for height / largest height 0.5: a quarter of light, then three quarters by height.
constexpr int kFlatHalf = 159;

// Each test gets a fresh document and a view already shown on it. The ground is level at 100
// except for vertex 0, and the camera looks down on the centre, so a test can work out a pixel
// with ToScreen, read it with Pixel and compare it with ExpectColour. Tests that change the grid
// directly must call Notify afterwards, or the view is not told of the change.
class TerrainViewTest : public ::testing::Test {
protected:
    TerrainViewTest() : document(settings, MORAINE_DATA_DIR) {
        settings.SetExeFolder(dir.path());
        settings.GameBasePath = (dir / "work").string();
        // Pure blue marks a pixel where nothing was drawn. The solid blue texture has the same
        // colour, so tests that use it cannot tell the two apart.
        settings.BackgroundColor3D = moraine::PackColour(0, 0, 255);
        settings.Fov = 100;
        // The folder lies below GameBasePath, set above, and its last part is the name
        // TexturedPalette passes to AddTextureFolder.
        const auto folder = dir / "work" / "textures" / "solid";
        std::filesystem::create_directories(folder);
        // Solid textures named so the folder lists them red, green, blue.
        const std::pair<const char*, uint32_t> solids[] = {{"a_red.tga", moraine::PackColour(255, 0, 0)},
                                                           {"b_green.tga", moraine::PackColour(0, 255, 0)},
                                                           {"c_blue.tga", moraine::PackColour(0, 0, 255)}};
        for (const auto& [name, colour] : solids) {
            moraine::Image image;
            image.Create(8, 8, 24);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    image.SetColorForPixel(x, y, colour);
            std::string error;
            moraine::SaveImage(folder / name, image, moraine::ImageFormat::Tga, error);
        }
        document.LoadModifierLibrary();
        document.New();
        document.ClearTool();
        // The axis arrows would put red and green over ground whose colour the tests read; the
        // overlay test turns them on again.
        editor.showAxis = false;
        CTerrainGrid& grid = moraine::DocumentFixture::grid(document);
        for (int v = 0; v < grid.vertexCount(); ++v)
            grid.HeightBuffer(0)[v] = 100;
        // Being the largest height, this vertex sets the scale: 100 / 200 = 0.5, so Flat mode
        // gives 255 * (0.25 + 0.75 * 0.5) = 159, which is kFlatHalf. Tests that sample the ground
        // keep away from this corner.
        grid.HeightBuffer(0)[0] = 200; // grey 0.5 everywhere else
        // Far off the terrain, so that the player's position does not affect the pixels being
        // read.
        moraine::DocumentFixture::playerPos(document) = CVector3(5000, 5000, 0);
        // The heights were written straight into the buffer, past the document's own commands, so
        // the change is announced by hand and the preview marked for remaking.
        document.Notify(moraine::kChangeHeights | moraine::kChangeColours);
        moraine::DocumentFixture::tool(document).previewDirty = true;

        view = std::make_unique<TerrainView>(document, editor);
        view->resize(kSize, kSize);
        view->setFrameMode(TerrainView::NoFrame);
        // Nearly straight down on the centre, the whole terrain in sight.
        view->camera().eye = CVector3(0, -130, 1600);
        // The steepest pitch the camera's limits allow. From 1500 above the ground the line of
        // sight lands 1500 / tan 85 = 131 further along +Y, which takes it from y -130 to about 0,
        // the centre of the terrain.
        view->camera().pitch = 85;
        view->camera().yaw = -90;
        view->show();
        // A constructor cannot use the ASSERT macros, because they return from the function. A
        // window that never appears is recorded as a failure here, but the test body still runs.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    // Takes widget pixels and draws a new frame on each call. The grabbed image is in device
    // pixels, hence the scaling by the device pixel ratio. Some tests call it only to have a
    // current frame drawn and ignore the colour.
    QColor Pixel(int x, int y) {
        // The document's changes are prepared on a zero-timer: what an event loop would have run.
        view->preparePaint();
        const QImage image = view->grabFramebuffer();
        const double ratio = view->devicePixelRatioF();
        return image.pixelColor(static_cast<int>(x * ratio), static_cast<int>(y * ratio));
    }

    // Widget pixel of a map point, with the matrices the view draws with.
    QPoint ToScreen(const CVector3& p) {
        // The field of view, the near and far distances and the camera must match what the view
        // draws with, or the sampled pixels drift away from the intended map points.
        const moraine::Mat4 m =
            moraine::PerspectiveMatrix(settings.Fov, 1.0f, 4, 65535) * view->camera().ViewMatrix();
        const float in[4] = {p.x, p.y, p.z, 1};
        float o[4];
        for (int r = 0; r < 4; ++r)
            o[r] = m.m[r] * in[0] + m.m[4 + r] * in[1] + m.m[8 + r] * in[2] + m.m[12 + r] * in[3];
        // Dividing by the fourth component gives -1..1 on both axes. Widget rows count downwards,
        // so y is flipped: 1 becomes row 0 and -1 becomes row 200. This holds only for points in
        // front of the camera, where the divisor is positive.
        const float x = (o[0] / o[3] + 1) / 2 * kSize, y = (1 - (o[1] / o[3] + 1) / 2) * kSize;
        return {static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y))};
    }

    // Palette entries 0..2 with the solid red, green and blue textures.
    void TexturedPalette() {
        // A failed ASSERT leaves only this helper, not the calling test, which then goes on with
        // an incomplete palette.
        ASSERT_TRUE(document.AddTextureFolder("solid"));
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(document.AddPaletteColour(moraine::PackColour(10 + i, 10, 10)));
            document.SelectPaletteEntry(i);
            // The entry's number picks the letter, so entry 1 looks for "/b_" in the path and gets
            // b_green.tga. The pairing of entries and textures therefore does not depend on the
            // order in which the folder was listed.
            for (const auto& t : document.textures().Textures())
                if (t->GetPath().find("abc"[i]) != std::string::npos &&
                    t->GetPath().find(std::string("/") + "abc"[i] + "_") != std::string::npos)
                    document.SetSelectedTexture(t.get());
            ASSERT_TRUE(document.AssignTextureToSelected());
        }
    }

    // Gives each vertex the palette index the function returns for its column and row. The
    // parameter is a plain function pointer, so only lambdas that capture nothing can be passed.
    void SetIndices(int (*index)(int col, int row)) {
        CTerrainGrid& grid = moraine::DocumentFixture::grid(document);
        for (int r = 0; r < grid.vertsY(); ++r)
            for (int c = 0; c < grid.vertsX(); ++c)
                grid.SetAlphaIndex(c, r, index(c, r));
        document.Notify(moraine::kChangeColours);
    }

    // Delivers the event directly and returns once it has been handled. Following Qt's convention,
    // button is the one that changed and held is the state afterwards: a press lists its button in
    // both, a release only in the first, and a move passes NoButton with the buttons still down.
    void Mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held,
               Qt::KeyboardModifiers mods) {
        QMouseEvent event(type, QPointF(at), view->mapToGlobal(QPointF(at)), button, held, mods);
        QApplication::sendEvent(view.get(), &event);
    }

    // The tolerance covers rounding in the shader and the framebuffer, such as 159.375 for
    // kFlatHalf or 63.75 for level ground at 0.
    static void ExpectColour(const QColor& c, int r, int g, int b, int tolerance = 4) {
        EXPECT_NEAR(c.red(), r, tolerance);
        EXPECT_NEAR(c.green(), g, tolerance);
        EXPECT_NEAR(c.blue(), b, tolerance);
    }

    // The order matters: the document is constructed from settings, and the view from document and
    // editor. Members are destroyed in reverse, so the view goes first, while the objects it was
    // given still exist.
    testutil::TempDir dir;
    CSettings settings;
    moraine::Document document;
    moraine::EditorState editor;
    std::unique_ptr<TerrainView> view;
};

TEST_F(TerrainViewTest, BackgroundAndAFlatGreyGrid) {
    ASSERT_EQ(view->glError(), "");
    view->setRenderMode(TerrainView::Flat);
    // The corner of the widget lies outside the terrain, so it shows the background; the centre
    // lies on ground at height 100.
    ExpectColour(Pixel(2, 2), 0, 0, 255);
    ExpectColour(Pixel(kSize / 2, kSize / 2), kFlatHalf, kFlatHalf, kFlatHalf);
    view->setRenderMode(TerrainView::Wires);
    ExpectColour(Pixel(kSize / 2 + 3, kSize / 2 + 3), 0, 0, 255); // between the wires
}

// A new terrain is level at height 0: Flat mode shows it lit in both shadings, not as a black slab.
TEST_F(TerrainViewTest, LevelGroundAtZeroIsLitInFlatMode) {
    CTerrainGrid& grid = moraine::DocumentFixture::grid(document);
    for (int v = 0; v < grid.vertexCount(); ++v)
        grid.HeightBuffer(0)[v] = 0;
    document.Notify(moraine::kChangeHeights | moraine::kChangeColours);
    moraine::DocumentFixture::tool(document).previewDirty = true;
    view->setRenderMode(TerrainView::Flat);
    for (bool smooth : {true, false}) {
        view->setSmoothShading(smooth);
        // With no height anywhere the part graded by height adds nothing, and the constant quarter
        // remains: 255 * 0.25 = 63.75.
        ExpectColour(Pixel(kSize / 2, kSize / 2), 64, 64, 64);
    }
}

TEST_F(TerrainViewTest, AlphamapAndTextureColours) {
    // The first entry added is the one the new terrain's vertices refer to, so the whole ground
    // takes this colour.
    ASSERT_TRUE(document.AddPaletteColour(moraine::PackColour(200, 50, 10)));
    view->setRenderMode(TerrainView::Alphamap);
    ExpectColour(Pixel(kSize / 2, kSize / 2), 200, 50, 10);
    // An entry without a texture draws in its colour in the textured modes; an index outside the
    // palette draws black.
    view->setRenderMode(TerrainView::Texture);
    ExpectColour(Pixel(kSize / 2, kSize / 2), 200, 50, 10);
    // The palette holds a single entry here, so 300 is far outside it at each vertex.
    SetIndices([](int, int) { return 300; });
    ExpectColour(Pixel(kSize / 2, kSize / 2), 0, 0, 0);
    view->setRenderMode(TerrainView::Compiled);
    ExpectColour(Pixel(kSize / 2, kSize / 2), 0, 0, 0);
}

TEST_F(TerrainViewTest, CompiledBlendsAtATwoIndexEdgeAndShowsThreeIndexCorners) {
    TexturedPalette();
    // Red west of x = 0 (columns 0..6), blue east of it; one green vertex north-east of the centre.
    SetIndices([](int c, int r) { return c == 7 && r == 7 ? 1 : c <= 6 ? 0 : 2; });
    view->setRenderMode(TerrainView::Texture);
    ExpectColour(Pixel(ToScreen({-700, -700, 100}).x(), ToScreen({-700, -700, 100}).y()), 255, 0, 0);
    ExpectColour(Pixel(ToScreen({700, -700, 100}).x(), ToScreen({700, -700, 100}).y()), 0, 0, 255);

    // Middle of the edge cell south of the green vertex: half red, half blue.
    view->setRenderMode(TerrainView::Compiled);
    // Column 6 is at x = 0 and red, column 7 at x = 256 and blue, so x = 128 weighs both about
    // equally. The limits of 60 and 10 ask only that both colours show and that green does not
    // reach this cell.
    const QPoint edge = ToScreen({128, -500, 100});
    const QColor blend = Pixel(edge.x(), edge.y());
    EXPECT_GT(blend.red(), 60);
    EXPECT_GT(blend.blue(), 60);
    EXPECT_LT(blend.green(), 10);

    // A triangle with three indices: black in Texture, lowest index under the others when compiled.
    CTerrainGrid& grid = moraine::DocumentFixture::grid(document);
    // The green vertex in column 7 has red neighbours in column 6 and blue ones around it, so a
    // triangle touching all three exists nearby. Which one it is depends on the cell diagonals,
    // hence the search; three stays -1 if there is none.
    int three = -1;
    for (int t = 0; t < grid.triangleCount() && three < 0; ++t) {
        int v[3];
        grid.TriangleVertices(t, v);
        const int a = grid.GetAlphaIndex(v[0]), b = grid.GetAlphaIndex(v[1]), c = grid.GetAlphaIndex(v[2]);
        if (a != b && b != c && a != c) three = t;
    }
    ASSERT_GE(three, 0);
    grid.RefreshTriangleHeights(three);
    const CVector3 centre =
        (grid.TriangleCorner(three, 0) + grid.TriangleCorner(three, 1) + grid.TriangleCorner(three, 2)) /
        3.0f;
    const QPoint p = ToScreen(centre);
    const QColor compiled = Pixel(p.x(), p.y());
    // Only a sum clearly above black is asked for, since the mix of the three textures at this
    // point is not fixed. The same pixel must then be black in Texture mode.
    EXPECT_GT(compiled.red() + compiled.green() + compiled.blue(), 150);
    view->setRenderMode(TerrainView::Texture);
    ExpectColour(Pixel(p.x(), p.y()), 0, 0, 0);
}

TEST_F(TerrainViewTest, ColourClassesAndFlatShadingReachBothTrianglesOfEveryCell) {
    settings.FlatTriangleColor = CVector3(1.0f, 0.5f, 0.0f);
    view->setRenderMode(TerrainView::Flat);
    const CTerrainGrid& grid = document.grid();
    // Points in both triangles of cells across the grid, whichever way their diagonals run.
    std::vector<QPoint> points;
    // Each cell number serves as column and row alike. The points 0.2 and 0.8 across at half
    // height lie on opposite sides of either diagonal, as do the two at half width, so both
    // triangles are sampled however the cell is split.
    for (int cell : {1, grid.cellsX() / 2, grid.cellsX() - 1}) // clear of the raised vertex 0
        for (const auto& [fx, fy] : {std::pair{0.2f, 0.5f}, {0.8f, 0.5f}, {0.5f, 0.2f}, {0.5f, 0.8f}}) {
            const float x = grid.GetColumnX(cell) + fx * (grid.GetColumnX(cell + 1) - grid.GetColumnX(cell));
            const float y = grid.GetRowY(cell) + fy * (grid.GetRowY(cell + 1) - grid.GetRowY(cell));
            points.push_back(ToScreen({x, y, 100}));
        }
    // Smooth and flat shading must agree because all the sampled ground is level. With the class
    // colour on, (1, 0.5, 0) replaces the grey and reads as 255, 128, 0.
    const struct {
        bool smooth, flatClass;
        int r, g, b;
    } cases[] = {{true, false, kFlatHalf, kFlatHalf, kFlatHalf},
                 {false, false, kFlatHalf, kFlatHalf, kFlatHalf},
                 {true, true, 255, 128, 0},
                 {false, true, 255, 128, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "smooth " << c.smooth << " flat class " << c.flatClass);
        view->setSmoothShading(c.smooth);
        // The document offers only a toggle and the state carries over from the previous case, so
        // it is switched only when it differs.
        if (document.grid().showFlat() != c.flatClass) document.ToggleShowFlat();
        for (const QPoint& p : points)
            ExpectColour(Pixel(p.x(), p.y()), c.r, c.g, c.b);
    }
}

TEST_F(TerrainViewTest, FramesBlendTheOverlayOnTheirLinesOnly) {
    settings.OverlayFrameColor3D = moraine::PackColour(255, 0, 0);
    settings.OverlayFrameTransparency3D = 255;
    view->setRenderMode(TerrainView::Flat);
    const CTerrainGrid& grid = document.grid();
    // A column line half-way along a cell, the middle of that cell (on its diagonal) and a point a
    // quarter cell from the lines and the diagonal.
    const float x = grid.GetColumnX(5), y = (grid.GetRowY(5) + grid.GetRowY(6)) / 2;
    // The middle of a cell lies on its diagonal whichever way that runs. Moving down a quarter of
    // the height gives (0.5, 0.25) within the cell, a quarter cell from both possible diagonals.
    const float w = grid.GetColumnX(6) - x, h = grid.GetRowY(6) - grid.GetRowY(5);
    const QPoint line = ToScreen({x, y, 100}), middle = ToScreen({x + w / 2, y, 100}),
                 aside = ToScreen({x + w / 2, y - h / 4, 100});
    ASSERT_GE(middle.x() - line.x(), 6); // lines a pixel wide leave room between them
    // Flat draws grey under the frame; Texture, with no palette, draws black.
    const struct {
        int mode, frame;
        QPoint at;
        bool red;
    } cases[] = {{TerrainView::Flat, TerrainView::QuadFrame, line, true},
                 {TerrainView::Flat, TerrainView::QuadFrame, middle, false},
                 {TerrainView::Flat, TerrainView::TrisFrame, middle, true},
                 {TerrainView::Flat, TerrainView::TrisFrame, aside, false},
                 {TerrainView::Flat, TerrainView::NoFrame, line, false},
                 {TerrainView::Texture, TerrainView::TrisFrame, middle, true},
                 {TerrainView::Texture, TerrainView::TrisFrame, aside, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "mode " << c.mode << " frame " << c.frame << " at " << c.at.x() << "," << c.at.y());
        view->setRenderMode(c.mode);
        view->setFrameMode(c.frame);
        const QColor pixel = Pixel(c.at.x(), c.at.y());
        const int base = c.mode == TerrainView::Flat ? kFlatHalf : 0;
        if (c.red) {
            // Red and green are equal in the grey or black underneath, so a clear lead of red can
            // only come from the frame, even if it is blended with what lies below.
            EXPECT_GT(pixel.red(), pixel.green() + 60);
        } else {
            ExpectColour(pixel, base, base, base);
        }
    }
}

TEST_F(TerrainViewTest, AShaderTheDriverRefusesIsExplainedInTheView) {
    // The fixture's own view accepted its shaders and therefore has no label; the label belongs to
    // the failure alone.
    EXPECT_EQ(view->findChild<QLabel*>(), nullptr);
    TerrainView refused(document, editor);
    // The prefix must be in place before show(), which leads to the shaders being built. An #error
    // directive makes the GLSL compiler fail and put its text in the log, so finding "injected
    // fault" below proves the driver's message was passed on.
    refused.renderer().SetFragmentPrefix("#error injected fault\n");
    refused.resize(kSize, kSize);
    refused.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&refused));
    (void)refused.grabFramebuffer();
    EXPECT_NE(refused.glError().find("refused its shader"), std::string::npos);
    EXPECT_NE(refused.glError().find("injected fault"), std::string::npos);
    // The resource file the driver refused is named.
    EXPECT_NE(refused.glError().find("terrain.frag"), std::string::npos);
    const QLabel* label = refused.findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->text().toStdString(), refused.glError());
    EXPECT_EQ(label->geometry(), refused.rect());
}

// A tool whose preview does not fit in a repaint gets it made on the worker; Esc (no tool) stops it.
TEST_F(TerrainViewTest, ASlowPreviewRunsOnTheWorkerAndDroppingTheToolStopsIt) {
    // 256 by 256 cells give the modifier a large grid to work through.
    ASSERT_TRUE(document.ApplyDivisions(256, 256, true, moraine::kAlignCenter, moraine::kAlignMiddle));
    // The code jumps back to its label without any condition, so it never ends by itself. The
    // preview can only stop because it is told to, which is what the test checks.
    ASSERT_TRUE(moraine::DocumentFixture::modifiers(document).LoadDefinitionText(
        "loop", "beginSETUP\nfl_modeForce = 1\nendSETUP\nbeginCODE\nagain:\nadd NEWZ,1\njmp again\nendCODE\n",
        "loop.mdf"));
    // Tool numbers for modifiers start at ToolFirstModifier and follow the order of the
    // definitions.
    ASSERT_TRUE(
        document.SelectTool(moraine::ToolFirstModifier + document.modifiers().FindDefinition("loop")));
    view->preparePaint(); // cut short here, then left to the worker
    EXPECT_TRUE(document.toolSlow());
    EXPECT_TRUE(view->previewRunning());
    document.ClearTool();
    // qWait keeps the event loop running, so anything the worker posts to this thread is handled
    // while waiting. The loop ends as soon as the preview stops; the 20 seconds are only an upper
    // limit.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (view->previewRunning() && std::chrono::steady_clock::now() < end)
        QTest::qWait(20);
    EXPECT_FALSE(view->previewRunning());
    EXPECT_FALSE(document.previewWanted());
}

TEST_F(TerrainViewTest, DepthPickFindsTheGridPointAndMissesTheBackground) {
    view->setRenderMode(TerrainView::Flat);
    (void)Pixel(0, 0); // a frame drawn
    const QPoint at = ToScreen({300, 400, 100});
    CVector3 point;
    ASSERT_TRUE(view->DepthPick(at.x(), at.y(), point));
    // At this distance a pixel covers about 18 map units: 2 * 1540 * tan 50 / 200. A tolerance of
    // 20 is thus little more than one pixel, while the height on level ground can be checked much
    // more closely.
    EXPECT_NEAR(point.x, 300, 20);
    EXPECT_NEAR(point.y, 400, 20);
    EXPECT_NEAR(point.z, 100, 2);
    // No ground was drawn at this pixel, so there is no point to return.
    EXPECT_FALSE(view->DepthPick(2, 2, point));
}

// Walks one view through three tabs. A new frame is drawn before each pick, so that the depth read
// under the mouse belongs to the terrain and models as they are at that moment.
TEST_F(TerrainViewTest, MouseRaisesAVertexSwapsADiagonalAndPlacesModels) {
    view->setRenderMode(TerrainView::Flat);
    (void)Pixel(0, 0);
    CTerrainGrid& grid = moraine::DocumentFixture::grid(document);
    const Qt::KeyboardModifiers both = Qt::ControlModifier | Qt::ShiftModifier;

    editor.activeTab = moraine::kTabModifier;
    const QPoint vertex = ToScreen({0, 0, 100});
    Mouse(QEvent::MouseButtonPress, vertex, Qt::LeftButton, Qt::LeftButton, both);
    Mouse(QEvent::MouseMove, vertex - QPoint(0, 3), Qt::NoButton, Qt::LeftButton, both);
    Mouse(QEvent::MouseButtonRelease, vertex - QPoint(0, 3), Qt::LeftButton, Qt::NoButton, both);
    // Vertex (6, 6) lies at the map's origin. Dragging up by 3 pixels raises it by 4 units a
    // pixel, from 100 to 112.
    EXPECT_EQ(grid.HeightBuffer(0)[grid.VertexIndex(6, 6)], 112.0f);

    editor.activeTab = moraine::kTabGrid;
    (void)Pixel(0, 0);
    // Triangles are numbered in pairs, two to a cell, so halving the triangle number gives the
    // cell.
    const int cell = grid.FindTriangleAt(-400, -400) / 2;
    const int diagonal = grid.GetFace(cell).diagonal;
    const QPoint at = ToScreen({-400, -400, 100});
    Mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
    Mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, Qt::ControlModifier);
    // Waits out the time in which a second click could still make this a double click, so a swap
    // that is held back until then has happened before the check.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    EXPECT_NE(grid.GetFace(cell).diagonal, diagonal);

    auto model = std::make_unique<CMd3Model>();
    const auto bytes = md3test::BoxModel({-16, -16, 0}, {16, 16, 64});
    ASSERT_TRUE(model->LoadFromBytes(bytes.data(), bytes.size()));
    // The raw pointer stays valid after the move below: only ownership passes to the document's
    // list, and the model itself stays where it is.
    document.ChooseModel(model.get());
    moraine::DocumentFixture::models(document).models.push_back(std::move(model));
    editor.activeTab = moraine::kTabModels;
    (void)Pixel(0, 0);
    const QPoint place = ToScreen({500, 300, 100});
    // The full sequence a window system sends for a double click: press, release, double click,
    // release. Exactly one model must come of it, not one for each click.
    Mouse(QEvent::MouseButtonPress, place, Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
    Mouse(QEvent::MouseButtonRelease, place, Qt::LeftButton, Qt::NoButton, Qt::ControlModifier);
    Mouse(QEvent::MouseButtonDblClick, place, Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
    Mouse(QEvent::MouseButtonRelease, place, Qt::LeftButton, Qt::NoButton, Qt::ControlModifier);
    ASSERT_EQ(document.models().placed.size(), 1u);
    CPlacedModel* placed = document.models().placed[0].get();
    // The position comes from a whole pixel, about 18 units wide here, so 25 allows for a little
    // more than that.
    EXPECT_NEAR(placed->position.x, 500, 25);
    EXPECT_NEAR(placed->position.y, 300, 25);

    (void)Pixel(0, 0);
    // Half the height of the 64 unit box, so the click aims at the model's body and not at the
    // ground it stands on.
    const QPoint body = ToScreen(placed->position + CVector3(0, 0, 32));
    Mouse(QEvent::MouseButtonPress, body, Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
    Mouse(QEvent::MouseButtonRelease, body, Qt::LeftButton, Qt::NoButton, Qt::ShiftModifier);
    EXPECT_EQ(document.selectedModel(), placed);
    // After this the list no longer holds the model, so placed must not be used again.
    document.DeleteSelectedModel();
    EXPECT_TRUE(document.models().placed.empty());
}

} // namespace

// Needs no view or OpenGL context, as only the text of the resources is read. Looking for main()
// shows that real shader source arrived and not an empty string.
TEST(ViewShaders, LoadFromTheProgramsResourcesByName) {
    std::string text, error;
    for (const char* name : {"terrain.vert", "terrain.frag", "plain.vert", "plain.frag", "wideline.geom"}) {
        EXPECT_TRUE(moraine::LoadShaderText(name, text, error)) << name << ": " << error;
        EXPECT_NE(text.find("void main()"), std::string::npos) << name;
    }
    EXPECT_FALSE(moraine::LoadShaderText("absent.frag", text, error));
    EXPECT_NE(error.find("absent.frag"), std::string::npos);
}

TEST_F(TerrainViewTest, ACoreContextDrawsEveryModeOverTheBackground) {
    ASSERT_EQ(view->glError(), "");
    const QSurfaceFormat format = view->context()->format();
    EXPECT_EQ(format.profile(), QSurfaceFormat::CoreProfile);
    // Major and minor version combined into one number, so 33 stands for OpenGL 3.3 and 4.0 passes
    // as 40.
    EXPECT_GE(format.majorVersion() * 10 + format.minorVersion(), 33);
    TexturedPalette();
    // Neighbouring vertices always differ. Depending on its diagonal, a cell splits into triangles
    // with two indices, such as 0, 1, 1, or with all three, so the drawing of both kinds is
    // exercised.
    SetIndices([](int c, int r) { return (c + r) % 3; });
    for (const int frame : {TerrainView::NoFrame, TerrainView::TrisFrame})
        for (const bool smooth : {true, false})
            for (const int mode : {TerrainView::Wires, TerrainView::Flat, TerrainView::Texture,
                                   TerrainView::Alphamap, TerrainView::Compiled}) {
                view->setRenderMode(mode);
                view->setFrameMode(frame);
                view->setSmoothShading(smooth);
                const QImage image = view->grabFramebuffer();
                int drawn = 0;
                for (int y = 0; y < image.height(); ++y)
                    for (int x = 0; x < image.width(); ++x)
                        drawn += image.pixelColor(x, y) != QColor(0, 0, 255) ? 1 : 0;
                // On 200 by 200 pixels this asks for more than 2000 for wires and 20000 for filled
                // modes. Places where the blue texture shows pure blue count as background, so the
                // limit stays well below the area the terrain covers.
                EXPECT_GT(drawn, image.width() * image.height() / (mode == TerrainView::Wires ? 20 : 2))
                    << "mode " << mode << " frame " << frame << " smooth " << smooth;
            }
}

TEST_F(TerrainViewTest, OverlaysAreDrawnWithoutTheFixedPipeline) {
    editor.showAxis = true;
    view->setRenderMode(TerrainView::Flat);
    const QImage image = view->grabFramebuffer();
    int red = 0, green = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The grey ground has equal red and green, and the blue background has neither, so
            // both fail these tests and only the arrows are counted.
            red += c.red() > 200 && c.green() < 60 ? 1 : 0;
            green += c.green() > 200 && c.red() < 60 ? 1 : 0;
        }
    // The axis arrows are four pixels wide across the whole terrain.
    EXPECT_GT(red, 3 * kSize / 2);
    EXPECT_GT(green, 3 * kSize / 2);
    EXPECT_GT(view->overlays().LineCount() + view->overlays().TriangleCount(), 0u);
}

TEST_F(TerrainViewTest, MergedTrianglesShowFewerEdgesThanTheGridAndFollowTheHeights) {
    CTerrainGrid& grid = moraine::DocumentFixture::grid(document);
    // Levels vertex 0 as well, so that no height difference keeps triangles from merging.
    for (int v = 0; v < grid.vertexCount(); ++v)
        grid.HeightBuffer(0)[v] = 100;
    document.Notify(moraine::kChangeHeights);
    view->setRenderMode(TerrainView::Flat);
    // Draws a frame and counts the pixels in the colour of the merged edges. The limit on blue
    // matters: ground at the largest height is drawn white, which passes the red and green tests.
    auto yellow = [this] {
        const QImage image = view->grabFramebuffer();
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                n += c.red() > 200 && c.green() > 200 && c.blue() < 120 ? 1 : 0;
            }
        return n;
    };
    EXPECT_EQ(yellow(), 0);
    view->setShowMerged(true);
    EXPECT_GT(yellow(), 0);
    // The edges along the rows, those along the columns and one diagonal for each cell. For 12 by
    // 12 cells that is 156 + 156 + 144 = 456, so the merged ground must stay below 228.
    const size_t gridEdges = static_cast<size_t>(
        grid.vertsY() * grid.cellsX() + grid.vertsX() * grid.cellsY() + grid.cellsX() * grid.cellsY());
    const size_t flat = view->renderer().MergedEdgeCount();
    EXPECT_GT(flat, 0u);
    EXPECT_LT(flat, gridEdges / 2);
    // Frames without a change reuse the triangulation; a bump in the middle keeps its vertices.
    const int builds = view->renderer().MergedBuildCount();
    (void)yellow();
    EXPECT_EQ(view->renderer().MergedBuildCount(), builds);
    // Column plus row times the vertices in a row; for 13 by 13 vertices 6 + 6 * 13 = 84.
    const int middle = grid.vertsX() / 2 + grid.vertsY() / 2 * grid.vertsX();
    grid.HeightBuffer(0)[middle] = 300;
    document.Notify(moraine::kChangeHeights);
    (void)yellow();
    // One change must cost exactly one new triangulation, made when the next frame is drawn. The
    // bump then needs more edges than the level ground did.
    EXPECT_EQ(view->renderer().MergedBuildCount(), builds + 1);
    EXPECT_GT(view->renderer().MergedEdgeCount(), flat);
    view->setShowMerged(false);
    EXPECT_EQ(yellow(), 0);
}

// Compares a view that has followed the tool step by step with one that sees only the final state.
// Rows or columns left out of a partial upload would keep old values and make the two pictures
// differ.
TEST_F(TerrainViewTest, AToolDraggedInBandsOfRowsAndColumnsDrawsAsAWholeUploadWould) {
    const CTerrainGrid& grid = document.grid();
    ASSERT_TRUE(
        document.SelectTool(moraine::ToolFirstModifier + document.modifiers().FindDefinition("hill")));
    document.SetToolRadius(grid.widthX() / 5);
    document.SetToolHeight(300);
    // Triangles shaded flat and coloured by their class show each triangle's own values.
    document.ToggleShowFlat();
    // Without smoothing between vertices, a triangle left with old values stands out instead of
    // fading into its neighbours.
    view->setSmoothShading(false);
    view->setFrameMode(TerrainView::TrisFrame);
    const float w = grid.widthX(), h = grid.widthY();
    // Across the middle, along an edge and into a corner: each frame sends only where the tool reaches.
    const float places[][2] = {{0, 0},
                               {0.05f * w, 0},
                               {0.1f * w, 0.07f * h},
                               {-0.45f * w, 0.2f * h},
                               {-0.4f * w, 0.2f * h},
                               {0.45f * w, -0.45f * h},
                               {0.3f * w, -0.1f * h}};
    // A frame is drawn after each move. Without it the moves would pile up into a single upload
    // and the partial ones would not be tested.
    for (const auto& p : places) {
        document.SetToolPosition(p[0], p[1]);
        (void)Pixel(0, 0);
    }
    // Confirms that the last step really sent only part of the rows; otherwise the comparison
    // below would prove nothing about partial uploads.
    EXPECT_LT(view->renderer().LastUpload().rowsUploaded, grid.vertsY());
    const QImage dragged = view->grabFramebuffer();

    // A second view on the same document has nothing from earlier frames and must upload the whole
    // grid. Its size, shading, frame and camera are made equal to the first view's, and both keep
    // their initial render mode.
    TerrainView fresh(document, editor);
    fresh.resize(kSize, kSize);
    fresh.setSmoothShading(false);
    fresh.setFrameMode(TerrainView::TrisFrame);
    fresh.camera() = view->camera();
    fresh.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fresh));
    fresh.preparePaint();
    const QImage whole = fresh.grabFramebuffer();
    // Compares the pictures pixel for pixel with no tolerance, so any setting given to only one of
    // the views would fail the test.
    EXPECT_TRUE(dragged == whole);
}
