// The owner of every loaded texture (the model side of the texture window). Newest first; palette
// entries, the document and the grid only refer to its textures.
#pragma once

#include "alphamap/Texture.h"

#include <filesystem>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace moraine {

class CAlphamapMan;

class CTextureList {
public:
    CTextureList() = default;
    virtual ~CTextureList() = default;
    CTextureList(const CTextureList&) = delete;
    CTextureList& operator=(const CTextureList&) = delete;

    // Where textures inside the work folder are read from: its game files (loose and in archives, the
    // base game's too). Without them every texture is read from disk. The files must outlive the list's
    // use of them (the document owns both).
    void SetGameFiles(const Vfs* files, std::filesystem::path workFolder);

    // The texture whose identity (lower-cased path) is that of path, loading it at the head of the list
    // when it is new (with its full image, read now for a listed thumbnail); null when the file cannot
    // be loaded.
    CTexture* FindOrLoad(const std::string& path);
    CTexture* Find(const std::string& path) const;

    // inUse = the document's selected texture or used by a palette index.
    void MarkUsed(const CTexture* documentTexture, const CAlphamapMan& palette);
    // Destroys the textures the last MarkUsed found unused. A texture still referenced by the palette or
    // the document is kept whatever its mark, so no reference is ever left dangling. True when the
    // selection was destroyed (the caller then clears the document's selected texture).
    bool RemoveUnused(const CTexture* documentTexture, const CAlphamapMan& palette);

    // "Add folder": every file of the folder (not its sub-folders) whose extension occurs in filterExt
    // (a plain substring test, as "jpg;tga" accepts "pg"); files in name order. Returns how many loaded.
    int AddFolder(const std::filesystem::path& folder, const std::string& filterExt);
    // The files AddFolder would load, in the order it loads them.
    static std::vector<std::filesystem::path> FolderFiles(const std::filesystem::path& folder,
                                                          const std::string& filterExt);
    // Takes a texture loaded elsewhere (a background decode) to the head of the list; a texture with
    // the same identity already listed wins and the new one is dropped. Returns the listed one.
    CTexture* Adopt(std::unique_ptr<CTexture> texture);
    // Hands every texture over, in list order, leaving the list empty.
    std::vector<std::unique_ptr<CTexture>> TakeAll();

    // The window's column of thumbnails: the first at (8, 20), each next one 20 pixels below the one
    // before; stores every rect and returns the content height (bottom of the last + 20).
    int LayOut();
    // The first texture, in list order, whose rect holds the (scrolled) point; null if none.
    CTexture* TextureAt(int x, int y) const;

    CTexture* GetSelection() const { return m_selection; }
    void SetSelection(CTexture* texture) { m_selection = texture; }

    int Count() const { return int(m_textures.size()); }
    // Most recently loaded first.
    const std::list<std::unique_ptr<CTexture>>& Textures() const { return m_textures; }
    const std::string& LastError() const { return m_lastError; }

private:
    std::list<std::unique_ptr<CTexture>> m_textures;
    CTexture* m_selection = nullptr;
    std::string m_lastError;
    const Vfs* m_files = nullptr;
    std::filesystem::path m_workFolder;
};

// Add folder's filter: the file's extension, lower-cased, occurs in filterExt.
bool TextureExtensionPasses(const std::string& name, const std::string& filterExt);

} // namespace moraine
