// The 3D view: the terrain, its overlays, the imported world, the tool box, the models and the player
// box, drawn with OpenGL; the camera and every mouse and keyboard gesture of the view.
#pragma once

#include "common/Vector.h"
#include "view/Camera.h"
#include "view/GlPrograms.h"
#include "view/TerrainRenderer.h"
#include "view/ViewInput.h"

#include <QOpenGLWidget>
#include <QTimer>

#include <atomic>
#include <memory>
#include <thread>

class QLabel;

namespace moraine {

class Document;
struct DocNotice;
struct DocToolRun;

class TerrainView : public QOpenGLWidget, private IViewPicker {
    Q_OBJECT
public:
    enum RenderMode { Wires = 0, Flat = 1, Texture = 2, Alphamap = 3, Compiled = 4 };
    enum FrameMode { NoFrame = 0, QuadFrame = 1, TrisFrame = 2 };

    // The editor state (active tab, switches, brush ring) is the main window's; the view reads and sets it.
    TerrainView(Document& document, EditorState& editor, QWidget* parent = nullptr);
    ~TerrainView() override;

    int renderMode() const { return m_renderMode; }
    void setRenderMode(int mode);
    int frameMode() const { return m_frameMode; }
    void setFrameMode(int mode);
    bool smoothShading() const { return m_smoothShading; }
    void setSmoothShading(bool on);
    bool culling() const { return m_culling; }
    void setCulling(bool on);
    // The triangles the optimised export writes, as lines over the terrain.
    bool showMerged() const { return m_renderer.ShowMerged(); }
    void setShowMerged(bool on);

    // Camera presets: after New, and above the south-west corner after Open and map import.
    void resetCameraNew();
    void resetCameraFit();
    // Moves the camera with the terrain origin so the imported world stays where it is on screen.
    void moveCameraBy(const CVector3& delta);

    Camera& camera() { return m_camera; }
    // The lines and triangles of the last frame besides the terrain (for tests).
    const LineBatch& overlays() const { return m_overlays; }
    ViewInput& input() { return m_input; }
    TerrainRenderer& renderer() { return m_renderer; }
    // The picks of the frame on screen (widget pixels); public for tests and benchmarks.
    bool DepthPick(int x, int y, CVector3& point) override;
    bool Ray(int x, int y, CVector3& origin, CVector3& direction) override;
    // Where the last paint spent its time before drawing (for the benchmarks).
    struct FrameTimes {
        double prepareMs = 0, uploadMs = 0;
    };
    const FrameTimes& lastFrame() const { return m_times; }
    // Why the terrain cannot be drawn (no suitable OpenGL, a shader the driver refuses), empty when it
    // can; the view shows it over where the terrain would be.
    const std::string& glError() const { return m_glError; }
    // The document's part of the paint pipeline (texture coordinates, preview, colours), then a repaint:
    // run on a zero-timer after a change, never from paint. A slow tool's preview is started on a worker
    // from here. Public for tests and benchmarks that draw without an event loop.
    void preparePaint();
    // Whether a preview is being made on the worker.
    bool previewRunning() const { return m_previewWorker.joinable(); }

signals:
    void modStatusChanged(const QString& text); // "Mod = X:%d Y:%d R:%d H:%d"
    void posStatusChanged(const QString& text); // "Pos = X:%1.1f Y:%1.1f Z:%1.1f"
    void displayChanged();                      // render mode, frame, shading or culling changed
    // The tool's preview was cut short (too slow) or is whole again; modifiersChanged: the library's
    // list of runaway definitions grew.
    void previewCutShort(bool cut);
    void modifiersChanged();

protected:
    void initializeGL() override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void onNotice(unsigned changes);
    void handlePointer(QMouseEvent* event, int kind);
    void afterInput(bool changed);
    void emitStatus();
    void releaseGl();
    void showGlError();
    // A slow tool's preview on the worker: started when the document wants one (after the running one,
    // which a newer request cancels, has ended); the finished one is handed to the document here.
    void startPreviewRun();
    void cancelPreviewRun();
    void previewRunEnded();
    void takePrepared(const DocNotice& done);

    Document& m_document;
    EditorState& m_editor;
    Camera m_camera;
    ViewInput m_input;
    TerrainRenderer m_renderer;
    LineBatch m_overlays;
    LineBatch m_world; // culled as the terrain is: a brush may leave faces out
    QTimer m_swapTimer;
    QTimer m_prepareTimer;
    std::thread m_previewWorker;
    std::unique_ptr<DocToolRun> m_previewRun;
    std::shared_ptr<std::atomic<bool>> m_previewCancel;
    int m_renderMode = Flat;
    int m_frameMode = QuadFrame;
    bool m_smoothShading = true;
    bool m_culling = true;
    int m_listener = 0;
    bool m_previewWasCut = false;
    int m_lastToolKind = -1;
    bool m_painted = false;
    Mat4 m_modelView, m_projection;
    int m_viewport[4] = {0, 0, 1, 1};
    std::string m_glError;
    QLabel* m_errorLabel = nullptr; // the reason over the view, when there is one
    FrameTimes m_times;
};

} // namespace moraine
