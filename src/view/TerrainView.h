// The 3D view: the terrain, its overlays, the imported world, the tool box, the models and the player
// box, drawn with OpenGL; the camera and every mouse and keyboard gesture of the view.
#pragma once

#include "common/Vector.h"

#include <QOpenGLWidget>

namespace moraine {

class Document;

class TerrainView : public QOpenGLWidget {
    Q_OBJECT
public:
    enum RenderMode { Wires = 0, Flat = 1, Texture = 2, Alphamap = 3, Compiled = 4 };
    enum FrameMode { NoFrame = 0, QuadFrame = 1, TrisFrame = 2 };

    explicit TerrainView(Document& document, QWidget* parent = nullptr);
    ~TerrainView() override;

    int renderMode() const { return m_renderMode; }
    void setRenderMode(int mode);
    int frameMode() const { return m_frameMode; }
    void setFrameMode(int mode);
    bool smoothShading() const { return m_smoothShading; }
    void setSmoothShading(bool on);
    bool culling() const { return m_culling; }
    void setCulling(bool on);

    // Camera presets: after New, and above the south-west corner after Open and map import.
    void resetCameraNew();
    void resetCameraFit();
    // Moves the camera with the terrain origin so the imported world stays where it is on screen.
    void moveCameraBy(const CVector3& delta);

signals:
    void modStatusChanged(const QString& text); // "Mod = X:%d Y:%d R:%d H:%d"
    void posStatusChanged(const QString& text); // "Pos = X:%1.1f Y:%1.1f Z:%1.1f"
    void displayChanged();                      // render mode, frame, shading or culling changed

protected:
    void initializeGL() override;
    void paintGL() override;

private:
    Document& m_document;
    int m_renderMode = Texture;
    int m_frameMode = NoFrame;
    bool m_smoothShading = false;
    bool m_culling = false;
    int m_listener = 0;
};

} // namespace moraine
