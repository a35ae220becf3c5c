// The texture window below the command panel: a scrolled column of texture thumbnails with captions;
// a left click selects the texture for the palette.
#pragma once

#include <QWidget>

namespace moraine {

class Document;
class Prompts;

class TextureWindow : public QWidget {
    Q_OBJECT
public:
    TextureWindow(Document& document, Prompts& prompts, QWidget* parent = nullptr);

    // Textures / Add folder ...: asks for a folder of the work folder's textures and loads it.
    void addFolder();
    // Textures / Clear.
    void clear();

private:
    Document& m_document;
    Prompts& m_prompts;
};

} // namespace moraine
