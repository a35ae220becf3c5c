#include "app/TextureWindow.h"

#include "app/Prompts.h"
#include "document/Document.h"

namespace moraine {

TextureWindow::TextureWindow(Document& document, Prompts& prompts, QWidget* parent)
    : QWidget(parent), m_document(document), m_prompts(prompts) {
    setAccessibleName("Texture window");
}

void TextureWindow::addFolder() {
    const QString folder = m_prompts.ChooseFolder(
        this, "Select a texture folder", QString::fromStdString(m_document.workFolder() / "textures"));
    if (folder.isEmpty()) return;
    Result r = m_document.AddTextureFolder(folder.toStdString());
    if (!r) m_prompts.Message(this, QString::fromStdString(r.message));
}

void TextureWindow::clear() {
    m_document.ClearTextures();
}

} // namespace moraine
