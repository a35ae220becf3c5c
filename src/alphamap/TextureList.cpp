/*
 * Owns the loaded textures and hands out plain pointers to them, which the palette, the selection
 * and the document then share. Find compares normalised paths, and FindOrLoad and Adopt go through
 * it before they insert, so a path already listed is not added again. New textures go to the
 * front, and LayOut stacks the thumbnails in list order for TextureAt to search. RemoveUnused and
 * TakeAll also clear the selection when its texture leaves the list.
 */
#include "alphamap/TextureList.h"

#include "alphamap/AlphamapMan.h"
#include "common/TextBuffer.h"
#include "common/Vfs.h"

#include <algorithm>
#include <cctype>
#include <system_error>
#include <vector>

namespace moraine {

// The pointer is kept, not owned, and is used by later loads, so the game files must stay alive as
// long as textures are loaded through it.
void CTextureList::SetGameFiles(const Vfs* files, std::filesystem::path workFolder) {
    m_files = files;
    m_workFolder = std::move(workFolder);
}

// The extension occurs anywhere in the filter text (so "jpg;tga" accepts "pg"), as the window always had it.
bool TextureExtensionPasses(const std::string& name, const std::string& filterExt) {
    const size_t dot = name.rfind('.');
    // A dot followed by a slash belongs to a folder name, so "rock.old/a" has no extension.
    if (dot == std::string::npos || name.find('/', dot) != std::string::npos) return false;
    const std::string ext = LowerAscii(name.substr(dot + 1));
    // Only the name's extension is lower-cased, so the filter has to arrive in lower case.
    return filterExt.find(ext) != std::string::npos;
}

CTexture* CTextureList::Find(const std::string& path) const {
    const std::string id = TextureIdentity(path);
    for (const auto& t : m_textures)
        if (t->path == id) return t.get();
    return nullptr;
}

CTexture* CTextureList::FindOrLoad(const std::string& path) {
    if (CTexture* found = Find(path)) {
        // Callers put what they find to use: a texture the window listed as a thumbnail gets its image.
        std::string error;
        // A failed read still returns the texture with its thumbnail; the failure shows only in
        // m_lastError.
        if (!found->LoadFullImage(m_files, m_workFolder, error)) m_lastError = error;
        return found;
    }
    // The name ends up in maps and shader scripts: one that would break out of them is never taken.
    if (!IsWritableGameName(path)) {
        m_lastError = path + ": the name holds a quote, a brace or a control character";
        return nullptr;
    }
    auto texture = std::make_unique<CTexture>();
    if (!texture->Load(path, m_files, m_workFolder, m_lastError)) return nullptr;
    m_textures.push_front(std::move(texture));
    return m_textures.front().get();
}

// Recomputes every flag from the document texture and the palette, so flags from an earlier call
// do not linger.
void CTextureList::MarkUsed(const CTexture* documentTexture, const CAlphamapMan& palette) {
    for (auto& t : m_textures)
        t->inUse = t.get() == documentTexture || palette.UsesTexture(t.get());
}

bool CTextureList::RemoveUnused(const CTexture* documentTexture, const CAlphamapMan& palette) {
    bool selectionGone = false;
    m_textures.remove_if([&](const std::unique_ptr<CTexture>& t) {
        // The flag alone is not enough, as it may predate a later assignment; asking the palette
        // again keeps a texture it points at from being destroyed.
        if (t->inUse || t.get() == documentTexture || palette.UsesTexture(t.get())) return false;
        // Noted while the texture still exists, since its address is compared with the selection.
        if (t.get() == m_selection) selectionGone = true;
        return true;
    });
    if (selectionGone) m_selection = nullptr;
    return selectionGone;
}

std::vector<std::filesystem::path> CTextureList::FolderFiles(const std::filesystem::path& folder,
                                                             const std::string& filterExt) {
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    // Errors come back in ec instead of being thrown: a folder that cannot be opened gives an
    // empty list, and an error midway keeps the files found so far.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->is_directory(typeError)) continue;
        if (!TextureExtensionPasses(it->path().filename().string(), filterExt)) continue;
        files.push_back(it->path());
    }
    // Directory order is unspecified; sorting makes the list order repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

int CTextureList::AddFolder(const std::filesystem::path& folder, const std::string& filterExt) {
    int loaded = 0;
    for (const auto& file : FolderFiles(folder, filterExt)) {
        const std::string full = TextureIdentity(file.string());
        // Asked before loading, because afterwards the texture would be found in either case.
        // Files already listed are thus not counted.
        const bool known = Find(full) != nullptr;
        if (FindOrLoad(full) && !known) ++loaded;
    }
    return loaded;
}

std::vector<std::unique_ptr<CTexture>> CTextureList::TakeAll() {
    std::vector<std::unique_ptr<CTexture>> all;
    all.reserve(m_textures.size());
    for (auto& texture : m_textures)
        all.push_back(std::move(texture));
    m_textures.clear();
    // The textures now belong to the caller, so the list must not go on pointing at one.
    m_selection = nullptr;
    return all;
}

CTexture* CTextureList::Adopt(std::unique_ptr<CTexture> texture) {
    if (!texture) return nullptr;
    // When the path is already listed, the texture passed in is destroyed on return, so callers
    // must go on with the returned pointer.
    if (CTexture* found = Find(texture->path)) return found;
    m_textures.push_front(std::move(texture));
    return m_textures.front().get();
}

// Returns the height of the whole column with 20 pixels above, between and below. Thumbnails 64
// and 128 high occupy 20 to 84 and 104 to 232, and the result is 252.
int CTextureList::LayOut() {
    int top = 20;
    for (auto& t : m_textures) {
        t->rect[0] = 8;
        t->rect[1] = top;
        t->rect[2] = 8 + t->thumbnail.Width();
        t->rect[3] = top + t->thumbnail.Height();
        top = t->rect[3] + 20;
    }
    return m_textures.empty() ? 20 : top;
}

// Relies on the rectangles of the last LayOut; a texture added since has an empty one and cannot
// be hit. Points in the gaps give null.
CTexture* CTextureList::TextureAt(int x, int y) const {
    for (const auto& t : m_textures)
        if (x >= t->rect[0] && x < t->rect[2] && y >= t->rect[1] && y < t->rect[3]) return t.get();
    return nullptr;
}

} // namespace moraine
