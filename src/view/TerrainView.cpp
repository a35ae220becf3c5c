#include "view/TerrainView.h"

#include "document/Document.h"

#include <QOpenGLFunctions>

namespace moraine {

TerrainView::TerrainView(Document& document, QWidget* parent) : QOpenGLWidget(parent), m_document(document) {
    setAccessibleName("3D view");
    setFocusPolicy(Qt::StrongFocus);
    m_listener = m_document.Subscribe([this](const DocNotice&) { update(); });
}

TerrainView::~TerrainView() {
    m_document.Unsubscribe(m_listener);
}

void TerrainView::setRenderMode(int mode) {
    m_renderMode = mode;
    emit displayChanged();
    update();
}

void TerrainView::setFrameMode(int mode) {
    m_frameMode = mode;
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

void TerrainView::resetCameraNew() {
    update();
}

void TerrainView::resetCameraFit() {
    update();
}

void TerrainView::moveCameraBy(const CVector3&) {
    update();
}

void TerrainView::initializeGL() {}

void TerrainView::paintGL() {
    m_document.PrepareForPaint();
    auto* f = context()->functions();
    f->glClearColor(0.2f, 0.2f, 0.25f, 1.0f);
    f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

} // namespace moraine
