/*
 * Shows the document's terrain in a Qt OpenGL widget and turns mouse, wheel and key events into
 * calls on the input handler. Document notices start a zero-delay timer; the preparation it
 * triggers marks stale buffers in the renderer, and paintGL then uploads and draws them. Tool
 * previews are built on one worker thread at a time, stopped through a shared flag, and applied
 * back on the widget's thread. Each paint also records its viewport and matrices, which picking
 * later inverts, so DepthPick and Ray give nothing before the first paint.
 */
#include "view/TerrainView.h"

#include "document/Document.h"
#include "view/ViewOverlays.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QWheelEvent>

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace moraine {

namespace {
// Geometry nearer than 4 units or farther than 65535 is clipped. Depth precision depends on the
// ratio of the two, so a smaller kNear would cost precision over the whole distance.
constexpr float kNear = 4.0f, kFar = 65535.0f;

// Red is the lowest byte and the top byte is ignored: 0x00204080 gives 128/255, 64/255 and 32/255,
// about 0.50, 0.25 and 0.13.
void PackedToFloats(uint32_t packed, float out[3]) {
    out[0] = static_cast<float>(packed & 0xFF) / 255.0f;
    out[1] = static_cast<float>((packed >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<float>((packed >> 16) & 0xFF) / 255.0f;
}
} // namespace

TerrainView::TerrainView(Document& document, EditorState& editor, QWidget* parent)
    : QOpenGLWidget(parent), m_document(document), m_editor(editor),
      m_input(document, editor, m_camera, *this), m_renderer(document) {
    setAccessibleName("3D view");
    // A core context: everything is drawn with shaders, so the view runs where compatibility profiles are
    // missing.
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    // DepthPick reads the depth straight from the widget's framebuffer, and glReadPixels cannot
    // read a multisampled one.
    format.setSamples(0);
    // The format has to be set before the widget creates its context; later it has no effect.
    setFormat(format);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt sends moves only while a button is held, and the input handler would
    // not hear of plain hovering.
    setMouseTracking(true);
    m_swapTimer.setSingleShot(true);
    // Runs when the double-click interval has passed after a release with no second click to stop
    // it.
    connect(&m_swapTimer, &QTimer::timeout, this, [this] { afterInput(m_input.CommitPendingSwap()); });
    m_prepareTimer.setSingleShot(true);
    // A zero interval fires once control is back in the event loop, so a burst of notices costs
    // one preparation instead of one each.
    m_prepareTimer.setInterval(0);
    connect(&m_prepareTimer, &QTimer::timeout, this, [this] { preparePaint(); });
    m_listener = m_document.Subscribe([this](const DocNotice& n) { onNotice(n.changes); });
}

// Notices stop first so none can start new work. The worker holds a raw pointer to the run and a
// pointer to this view, so it must be joined before the members go; destroying a joinable
// std::thread would also end the program.
TerrainView::~TerrainView() {
    m_document.Unsubscribe(m_listener);
    cancelPreviewRun();
    if (m_previewWorker.joinable()) m_previewWorker.join();
    releaseGl();
}

// The objects can only be freed with their context current. Before the renderer has been
// initialised, or without a context, it returns at once.
void TerrainView::releaseGl() {
    if (!m_renderer.IsReady() || !context()) return;
    makeCurrent();
    m_renderer.Release();
    m_overlays.Release();
    m_world.Release();
    doneCurrent();
}

void TerrainView::setRenderMode(int mode) {
    // The mode indexes the renderer's table of five programs, so it is kept within 0 to 4: a
    // setting of 7 becomes 4.
    m_renderMode = std::clamp(mode, 0, 4);
    emit displayChanged();
    update();
}

void TerrainView::setFrameMode(int mode) {
    // Kept within 0 to 2 for the same reason, the table having three frame kinds per mode.
    m_frameMode = std::clamp(mode, 0, 2);
    emit displayChanged();
    update();
}

void TerrainView::setSmoothShading(bool on) {
    m_smoothShading = on;
    emit displayChanged();
    update();
}

void TerrainView::setCulling(bool on) {
    m_culling = on;
    emit displayChanged();
    update();
}

// The renderer holds this switch itself, unlike the other display settings, which the view keeps
// and hands over at each paint.
void TerrainView::setShowMerged(bool on) {
    m_renderer.SetShowMerged(on);
    emit displayChanged();
    update();
}

void TerrainView::resetCameraNew() {
    m_camera.ResetNew();
    update();
}

void TerrainView::resetCameraFit() {
    m_camera.ResetFit(m_document.grid());
    update();
}

void TerrainView::moveCameraBy(const CVector3& delta) {
    m_camera.eye += delta;
    update();
}

void TerrainView::onNotice(unsigned changes) {
    // The renderer hears the same notice and marks what it must refresh.
    if (changes & kChangeTool) emit modStatusChanged(QString::fromStdString(m_input.ModStatus()));
    // A preview being made for the tool or the terrain as they were is of no use any more (Esc, which
    // drops the tool, stops it too).
    if (changes & (kChangeTool | kChangeHeights | kChangeGeometry | kChangeModifiers)) cancelPreviewRun();
    // Restarting a timer that is already waiting only puts it off, so repeated notices still lead
    // to a single preparation.
    m_prepareTimer.start();
    update();
}

void TerrainView::preparePaint() {
    // Drops a timer still waiting, so a direct call is not followed by a second preparation for
    // the same changes.
    m_prepareTimer.stop();
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    const DocNotice done = m_document.PrepareForPaint();
    m_times.prepareMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    takePrepared(done);
    // When a run is already going, this only cancels it; previewRunEnded then starts the new one.
    if (m_document.previewWanted()) startPreviewRun();
    update();
}

// Turns the result of a preparation or a finished run into buffer parts for the next Sync. With
// firstRow 10 and lastRow 14 only those rows are marked. With no rows given everything is marked,
// unless there is no tool now and was none last time. The call after a tool is dropped therefore
// still refreshes all heights, since the buffers hold that tool's preview.
void TerrainView::takePrepared(const DocNotice& done) {
    const int toolKind = m_document.tool().toolKind;
    if (done.changes & kChangeTexCoords) m_renderer.Invalidate(kPartTexCoords);
    if (done.changes & kChangePreview) {
        // Without a tool the preview is the committed heights, whose notices carried their rows.
        if (done.firstRow >= 0)
            m_renderer.Invalidate(kPartPositions | kPartTriangles, done.firstRow, done.lastRow, done.firstCol,
                                  done.lastCol);
        else if (!(toolKind == ToolNone && m_lastToolKind == ToolNone))
            m_renderer.Invalidate(kPartPositions | kPartTriangles);
    }
    // Updated only after the test above, which needs the kind from the previous call.
    m_lastToolKind = toolKind;
    // Signals only when the state flips, not at every preparation.
    if (m_document.previewCutShort() != m_previewWasCut) {
        m_previewWasCut = m_document.previewCutShort();
        emit previewCutShort(m_previewWasCut);
    }
    if (done.changes & kChangeModifiers) emit modifiersChanged();
}

// Starts a build on the worker thread. m_previewRun owns the run and must stay untouched until the
// thread is joined, because the thread works through the raw pointer. A null run from the document
// means there is nothing to build.
void TerrainView::startPreviewRun() {
    if (m_previewWorker.joinable()) {
        // One run at a time: the next starts when this one has stopped.
        cancelPreviewRun();
        return;
    }
    m_previewRun = m_document.BeginToolRun(true);
    if (!m_previewRun) return;
    m_previewCancel = std::make_shared<std::atomic<bool>>(false);
    DocToolRun* run = m_previewRun.get();
    std::shared_ptr<std::atomic<bool>> cancel = m_previewCancel;
    m_previewWorker = std::thread([this, run, cancel] {
        // The callback's result tells Build whether to go on, so a cancelled run stops at its next
        // progress report. The thread keeps its own share of the flag.
        run->Build([&cancel](int64_t, int64_t) { return !cancel->load(); });
        // Queued, so that previewRunEnded runs on the view's thread, where the document and widget
        // may be touched. It is posted for cancelled runs too, since the thread must be joined
        // either way.
        QMetaObject::invokeMethod(
            this, [this] { previewRunEnded(); }, Qt::QueuedConnection);
    });
}

// Only raises the flag and returns without waiting; the thread stays joinable until
// previewRunEnded or the destructor joins it.
void TerrainView::cancelPreviewRun() {
    if (m_previewCancel) m_previewCancel->store(true);
}

void TerrainView::previewRunEnded() {
    // Posting this call was the thread's last step, so the join hardly waits. It also makes the
    // thread unjoinable, which startPreviewRun needs before it will begin another.
    if (m_previewWorker.joinable()) m_previewWorker.join();
    const std::unique_ptr<DocToolRun> run = std::move(m_previewRun);
    // A cancelled run was made for a tool or terrain that has since changed, so its result is
    // dropped.
    if (run && !m_previewCancel->load()) {
        const DocNotice done = m_document.ApplyToolPreview(*run);
        takePrepared(done);
        // Its rows' colours are made at the next preparation.
        if (done.changes) m_prepareTimer.start();
    }
    m_previewCancel.reset();
    // Picks up the run that startPreviewRun put off while this one was still going.
    if (m_document.previewWanted()) startPreviewRun();
    update();
}

void TerrainView::initializeGL() {
    QOpenGLContext* ctx = context();
    const QSurfaceFormat format = ctx->format();
    // Major and minor are joined into one number: 3.2 gives 32 and is refused, 3.3 gives 33 and
    // 4.1 gives 41, which pass. The context may differ from the format asked for, so the real one
    // is checked.
    if (!ctx->isValid() || ctx->isOpenGLES() || format.majorVersion() * 10 + format.minorVersion() < 33) {
        m_glError =
            "The terrain cannot be drawn: it needs OpenGL 3.3 (core profile) or later, and this display "
            "offers " +
            std::string(ctx->isOpenGLES() ? "OpenGL ES " : "OpenGL ") +
            std::to_string(format.majorVersion()) + "." + std::to_string(format.minorVersion()) + ".";
    } else if (std::string log;
               !m_renderer.Initialise(log) || !m_overlays.Initialise(log) || !m_world.Initialise(log)) {
        // The chain of Initialise calls stops at the first failure, so the log holds that one's
        // reason.
        m_glError = "The terrain cannot be drawn: the graphics driver refused its shader.\n" + log;
    }
    showGlError();
    connect(ctx, &QOpenGLContext::aboutToBeDestroyed, this, [this] {
        makeCurrent();
        m_renderer.Release();
        m_overlays.Release();
        m_world.Release();
        doneCurrent();
    });
    glEnable(GL_DEPTH_TEST);
    // Lets a fragment at exactly the depth already stored pass, which the default GL_LESS would
    // reject.
    glDepthFunc(GL_LEQUAL);
    glClearDepth(1.0);
}

void TerrainView::showGlError() {
    if (m_glError.empty()) {
        if (m_errorLabel) m_errorLabel->hide();
        return;
    }
    // Over the view, where the terrain would be: the mapper sees why it is empty.
    if (!m_errorLabel) {
        // Made at the first error and reused afterwards; as a child of the view it is deleted with
        // it.
        m_errorLabel = new QLabel(this);
        m_errorLabel->setAccessibleName("3D view problem");
        m_errorLabel->setWordWrap(true);
        m_errorLabel->setAlignment(Qt::AlignCenter);
        m_errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_errorLabel->setStyleSheet("QLabel { background: #402020; color: white; padding: 12px; }");
    }
    m_errorLabel->setText(QString::fromStdString(m_glError));
    m_errorLabel->setGeometry(rect());
    m_errorLabel->show();
}

void TerrainView::resizeEvent(QResizeEvent* event) {
    QOpenGLWidget::resizeEvent(event);
    if (m_errorLabel) m_errorLabel->setGeometry(rect());
}

void TerrainView::paintGL() {
    // OpenGL works in device pixels: a width of 800 at a ratio of 1.5 gives 1200. The minimum of 1
    // keeps the aspect ratio below from dividing by zero.
    const int w = std::max(1, static_cast<int>(std::lround(width() * devicePixelRatioF())));
    const int h = std::max(1, static_cast<int>(std::lround(height() * devicePixelRatioF())));
    m_viewport[0] = m_viewport[1] = 0;
    m_viewport[2] = w;
    m_viewport[3] = h;
    glViewport(0, 0, w, h);
    float clear[3];
    PackedToFloats(m_document.settings().BackgroundColor3D, clear);
    glClearColor(clear[0], clear[1], clear[2], 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    m_projection = PerspectiveMatrix(m_document.settings().Fov, static_cast<float>(w) / static_cast<float>(h),
                                     kNear, kFar);
    // Kept with the projection and viewport so that picking inverts the matrices of the frame on
    // screen.
    m_modelView = m_camera.ViewMatrix();
    const Mat4 viewProjection = m_projection * m_modelView;
    m_painted = true;
    // Paint only draws: work the document still has waits for the preparation (a change without a
    // notice, such as a flag set directly, is found here).
    if (m_document.paintPending()) m_prepareTimer.start();
    const int toolKind = m_document.tool().toolKind;
    using Clock = std::chrono::steady_clock;
    const auto t1 = Clock::now();
    // Uploads whatever was marked since the last paint; it must come before Draw, which uses those
    // buffers.
    m_renderer.Sync(m_document);
    m_times.uploadMs = std::chrono::duration<double, std::milli>(Clock::now() - t1).count();

    const CTerrainGrid& grid = m_document.grid();
    glDepthRange(0.00005, 1.0);
    if (m_culling)
        glEnable(GL_CULL_FACE);
    else
        glDisable(GL_CULL_FACE);

    TerrainStyle style;
    style.mode = m_renderMode;
    style.frame = m_frameMode;
    style.smoothShading = m_smoothShading;
    const CSettings& s = m_document.settings();
    PackedToFloats(s.OverlayFrameColor3D, style.overlay);
    // The setting is a byte-sized amount turned into alpha: 64 gives about 0.25, and 300 is first
    // held to 255, giving 1.
    style.overlay[3] = static_cast<float>(std::clamp(s.OverlayFrameTransparency3D, 0, 255)) / 255.0f;
    style.smoothLines = s.OverlayFrameAAS3D;
    const CVector3 classes[3] = {s.FlatTriangleColor, s.SteepTriangleColor, s.ExcludedTriangleColor};
    for (int i = 0; i < 3; ++i) {
        style.classColours[i][0] = classes[i].x;
        style.classColours[i][1] = classes[i].y;
        style.classColours[i][2] = classes[i].z;
    }
    style.viewProjection = viewProjection;
    m_renderer.Draw(style);

    // Emptied even when the world is hidden, so that the last frame's lines are not drawn again.
    m_world.Clear();
    if (m_editor.showWorld) DrawWorld(m_world, m_document.world(), grid.GetOrigin());
    m_world.Draw(viewProjection, w, h);
    // Everything else in one batch, drawn from both sides as the boxes and models always were.
    m_overlays.Clear();
    if (m_editor.showAxis) DrawAxis(m_overlays, grid, grid.HeightBuffer(toolKind != ToolNone ? 1 : 0));
    DrawSceneOverlays(m_overlays, m_document, m_editor);
    glDisable(GL_CULL_FACE);
    m_overlays.Draw(viewProjection, w, h);
}

// Finds the point under a widget position from the depth buffer of the last frame. False before
// the first paint, outside the viewport, over the background or when the matrices cannot be
// inverted.
bool TerrainView::DepthPick(int x, int y, CVector3& point) {
    if (!m_painted || !context()) return false;
    const double ratio = devicePixelRatioF();
    // Qt counts rows from the top and OpenGL from the bottom: in a viewport 600 high at ratio 1, y
    // 0 becomes row 599 and y 599 becomes row 0.
    const int px = static_cast<int>(std::floor(x * ratio)),
              py = m_viewport[3] - static_cast<int>(std::floor(y * ratio)) - 1;
    if (px < 0 || py < 0 || px >= m_viewport[2] || py >= m_viewport[3]) return false;
    makeCurrent();
    // The widget's own framebuffer holds the frame on screen; it is never swapped away.
    QOpenGLExtraFunctions* f = context()->extraFunctions();
    f->glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
    // Starts at the cleared depth, so a read that fails counts as background.
    GLfloat depth = 1.0f;
    glReadPixels(px, py, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    doneCurrent();
    // The background is no point at all.
    if (!(depth < 1.0f)) return false;
    // The half pixel aims at the pixel's centre.
    return Unproject(static_cast<float>(px) + 0.5f, static_cast<float>(py) + 0.5f, depth, m_modelView,
                     m_projection, m_viewport, point);
}

// Unprojects the position at depths 0 and 1 and takes the direction between the two points. Unlike
// DepthPick it reads no pixels and has no bounds check, so it also answers over the background and
// outside the widget.
bool TerrainView::Ray(int x, int y, CVector3& origin, CVector3& direction) {
    if (!m_painted) return false;
    const double ratio = devicePixelRatioF();
    const float px = static_cast<float>(x * ratio) + 0.5f;
    const float py = static_cast<float>(m_viewport[3]) - static_cast<float>(y * ratio) - 0.5f;
    CVector3 nearPoint, farPoint;
    if (!Unproject(px, py, 0.0f, m_modelView, m_projection, m_viewport, nearPoint) ||
        !Unproject(px, py, 1.0f, m_modelView, m_projection, m_viewport, farPoint))
        return false;
    direction = farPoint - nearPoint;
    // Written so that a NaN length is refused as well as zero, before Normalise divides by it.
    if (!(direction.Length() > 0.0f)) return false;
    direction.Normalise();
    origin = m_camera.eye;
    return true;
}

void TerrainView::handlePointer(QMouseEvent* event, int kind) {
    PointerEvent e;
    e.kind = static_cast<PointerEvent::Kind>(kind);
    e.button = event->button() == Qt::LeftButton    ? PointerEvent::Left
               : event->button() == Qt::RightButton ? PointerEvent::Right
                                                    : PointerEvent::NoButton;
    e.left = event->buttons() & Qt::LeftButton;
    e.right = event->buttons() & Qt::RightButton;
    e.ctrl = event->modifiers() & Qt::ControlModifier;
    e.shift = event->modifiers() & Qt::ShiftModifier;
    const QPointF p = event->position();
    e.x = static_cast<int>(std::lround(p.x()));
    e.y = static_cast<int>(std::lround(p.y()));
    // Presses, releases and double clicks of other buttons, such as the middle one, are dropped
    // here. Moves carry no button and must pass.
    if (e.kind != PointerEvent::Move && e.button == PointerEvent::NoButton) return;
    const bool changed = m_input.Handle(e);
    // The swap waits for the system's double-click time, since a second click may still turn this
    // one into a double click.
    if (m_input.HasPendingSwap() && e.kind == PointerEvent::Release)
        m_swapTimer.start(QApplication::doubleClickInterval());
    afterInput(changed);
}

void TerrainView::afterInput(bool changed) {
    emitStatus();
    if (changed) update();
}

void TerrainView::emitStatus() {
    if (!m_input.statusChanged) return;
    // Cleared before the signals go out, so a change a listener causes is not lost.
    m_input.statusChanged = false;
    emit modStatusChanged(QString::fromStdString(m_input.ModStatus()));
    emit posStatusChanged(QString::fromStdString(m_input.PosStatus()));
}

void TerrainView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    handlePointer(event, PointerEvent::Press);
}

void TerrainView::mouseReleaseEvent(QMouseEvent* event) {
    handlePointer(event, PointerEvent::Release);
}

void TerrainView::mouseDoubleClickEvent(QMouseEvent* event) {
    // Stopped first, or the waiting swap of the first click could still be committed after the
    // double click.
    m_swapTimer.stop();
    handlePointer(event, PointerEvent::DoubleClick);
}

void TerrainView::mouseMoveEvent(QMouseEvent* event) {
    handlePointer(event, PointerEvent::Move);
}

void TerrainView::wheelEvent(QWheelEvent* event) {
    // Some systems turn a wheel with a modifier held into a horizontal one.
    const QPoint delta = event->angleDelta();
    // Qt reports 120 for one notch of a common wheel, so finer devices give fractions: 60 becomes
    // 0.5.
    const float notches = static_cast<float>(delta.y() != 0 ? delta.y() : delta.x()) / 120.0f;
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (m_input.Wheel(notches, mods & Qt::ControlModifier, mods & Qt::ShiftModifier)) {
        event->accept();
        afterInput(true);
        return;
    }
    // A turn the input handler has no use for goes to the base class, which lets the parent have
    // it.
    QOpenGLWidget::wheelEvent(event);
}

void TerrainView::keyPressEvent(QKeyEvent* event) {
    // Combinations with Ctrl, Alt or Meta are left to the rest of the program, so Ctrl+C does not
    // move the camera down. Shift is not among them because it is passed on with the camera key.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        QOpenGLWidget::keyPressEvent(event);
        return;
    }
    CameraKey key;
    switch (event->key()) {
    case Qt::Key_Up:
        key = CameraKey::Forward;
        break;
    case Qt::Key_Down:
        key = CameraKey::Back;
        break;
    case Qt::Key_Left:
        key = CameraKey::TurnLeft;
        break;
    case Qt::Key_Right:
        key = CameraKey::TurnRight;
        break;
    case Qt::Key_Comma:
    case Qt::Key_Less: // comma and full stop with Shift on most layouts
        key = CameraKey::StrafeLeft;
        break;
    case Qt::Key_Period:
    case Qt::Key_Greater:
        key = CameraKey::StrafeRight;
        break;
    case Qt::Key_D:
        key = CameraKey::Up;
        break;
    case Qt::Key_C:
        key = CameraKey::Down;
        break;
    case Qt::Key_A:
        key = CameraKey::LookUp;
        break;
    case Qt::Key_Z:
        key = CameraKey::LookDown;
        break;
    case Qt::Key_PageDown:
        key = CameraKey::Terrain;
        break;
    case Qt::Key_PageUp:
        key = CameraKey::Sky;
        break;
    case Qt::Key_End:
        key = CameraKey::Align;
        break;
    case Qt::Key_Home:
        key = CameraKey::AlignPitch;
        break;
    default:
        QOpenGLWidget::keyPressEvent(event);
        return;
    }
    if (m_input.Key(key, event->modifiers() & Qt::ShiftModifier)) update();
}

} // namespace moraine
