// The document's palette, textures and alphamap painting.
#include "document/Document.h"

#include "alphamap/AlphamapImage.h"
#include "common/Image.h"
#include "common/TextBuffer.h"
#include "mapio/GameShaders.h"
#include "mapio/Metashader.h"
#include "mapio/TerrainExport.h"
#include "project/Heightmap.h"
#include "project/PaletteProject.h"
#include "project/ProjectFile.h"
#include "project/ProjectModels.h"
#include "terrain/GridExtent.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <new>
#include <system_error>

namespace moraine {

namespace fs = std::filesystem;

// --- Palette -------------------------------------------------------------------------------------

Result Document::AddPaletteColour(uint32_t colour) {
    // A full palette is answered with its own text before any transaction is opened. The limit is
    // CAlphamapMan::kMaxEntries, so the last colour that can be added takes the index just below
    // it.
    if (m_palette.GetCount() >= CAlphamapMan::kMaxEntries) return Result::Fail(alphamap_text::kPaletteFull);
    Transaction edit(*this, kUndoPalette);
    std::string refusal = m_palette.AddEntry(colour);
    // AddEntry answers with the reason for a refusal, and an empty string means the colour was
    // taken. A refusal returns ahead of Commit and Notify, so no step is committed and nobody is
    // told of a change.
    if (!refusal.empty()) return Result::Fail(refusal);
    edit.Commit();
    // The pair -1, -1 names no particular rows: a palette colour isn't tied to a range of rows as
    // a brush stroke is.
    ColoursChanged(-1, -1);
    Notify(kChangePalette | kChangeColours | kChangeState);
    return Result::Ok();
}

// Works as AddPaletteColour does: ChangeColour may still refuse the colour after the index has
// passed, so Commit waits for its answer.
Result Document::ChangePaletteColour(int index, uint32_t colour) {
    if (index < 0 || index >= m_palette.GetCount()) return Result::Fail("No palette index is selected.");
    Transaction edit(*this, kUndoPalette);
    std::string refusal = m_palette.ChangeColour(index, colour);
    if (!refusal.empty()) return Result::Fail(refusal);
    edit.Commit();
    ColoursChanged(-1, -1);
    Notify(kChangePalette | kChangeColours | kChangeState);
    return Result::Ok();
}

Result Document::DeletePaletteEntry(int index) {
    if (index < 0 || index >= m_palette.GetCount()) return Result::Fail("No palette index is selected.");
    // The step covers the alpha indices as well as the palette, because both are edited below.
    // Nothing after the index check can refuse, so Commit comes before the edits instead of after
    // them.
    Transaction edit(*this, kUndoAlpha | kUndoPalette);
    edit.Commit();
    m_palette.RemoveEntry(index);
    // The index is taken out of the grid's alpha data together with the palette entry. If only one
    // of the two were changed, the indices painted on the terrain would no longer match the
    // palette's numbering.
    RemoveAlphaIndex(m_grid, index);
    // A selection left past the end is cleared. With 4 entries, a selection still at 3 after a
    // removal is no longer below the new count of 3, so it becomes -1, meaning none.
    if (m_palette.GetSelected() >= m_palette.GetCount()) m_palette.SetSelected(-1);
    ColoursChanged(-1, -1);
    Notify(kChangePalette | kChangeColours | kChangeState);
    return Result::Ok();
}

void Document::SwapPaletteEntries(int a, int b) {
    // Equal or out of range indices return quietly, so a swap that would do nothing leaves no undo
    // step.
    if (a == b || a < 0 || b < 0 || a >= m_palette.GetCount() || b >= m_palette.GetCount()) return;
    Transaction edit(*this, kUndoAlpha | kUndoPalette);
    edit.Commit();
    m_palette.SwapEntries(a, b);
    // Swapping the painted indices along with the entries lets each vertex keep the colour it
    // showed. Swapping the entries alone would exchange the two colours on the terrain.
    SwapAlphaIndices(m_grid, a, b);
    ColoursChanged(-1, -1);
    Notify(kChangePalette | kChangeColours | kChangeState);
}

void Document::SelectPaletteEntry(int index) {
    // An index outside the palette clears the selection instead of being refused. Selecting opens
    // no transaction, so it can't be undone as an edit can.
    m_palette.SetSelected(index >= 0 && index < m_palette.GetCount() ? index : -1);
    Notify(kChangePalette);
}

void Document::SetPaletteShowMode(int mode) {
    m_palette.SetShowMode(mode);
    Notify(kChangePalette);
}

void Document::SetPaletteShowColours(bool on) {
    m_palette.SetShowColours(on);
    Notify(kChangePalette);
}

Result Document::AssignTextureToSelected() {
    if (!m_selectedTexture) return Result::Fail("Select a texture in the texture window first.");
    // Each condition is tested, and the full image read, before the transaction opens. A failure
    // at one of these points leaves the palette as it was.
    const int i = m_palette.GetSelected();
    if (i < 0 || i >= m_palette.GetCount()) return Result::Fail("No palette index is selected.");
    if (std::string error = m_selectedTexture->ProjectNameError(); !error.empty()) return Result::Fail(error);
    // The texture window holds thumbnails only: the full image is read for the textures in use.
    if (std::string error; !m_selectedTexture->LoadFullImage(m_gameFiles.get(), workFolder(), error))
        return Result::Fail(error);
    Transaction edit(*this, kUndoPalette);
    edit.Commit();
    m_palette.AssignTextureToSelected(m_selectedTexture);
    // Must follow the assignment: the marks are worked out from the palette passed in, which by
    // now refers to the texture.
    m_textures.MarkUsed(m_selectedTexture, m_palette);
    Notify(kChangePalette | kChangeTextures | kChangeState);
    return Result::Ok();
}

Result Document::Posterize(int levels, bool keepTextures) {
    // Accepts 2 to 255 levels, both ends included.
    if (levels < 2 || levels > 255) return Result::Fail(alphamap_text::kLevelsRange);
    Transaction edit(*this, kUndoAlpha | kUndoPalette);
    std::string error;
    // Grid and palette are rewritten by one call, which is why the step holds both parts. A
    // failure hands back its text and returns before Commit.
    if (!PosterizeAlphamap(m_grid, m_palette, levels, error, keepTextures)) return Result::Fail(error);
    edit.Commit();
    ColoursChanged(-1, -1);
    Notify(kChangePalette | kChangeColours | kChangeState);
    return Result::Ok();
}

// Has two modes. With within set, the rules paint a disc around col and row as part of a stroke;
// otherwise they run over the whole terrain, the position and radius go unused, and the result
// reports how many vertices were painted.
Result Document::AutoPaint(const std::vector<PaintRule>& rules, bool within, int col, int row, int radius) {
    // The rules are checked against the palette's present size, so this has to come before they
    // are applied in either mode.
    if (std::string error = CheckPaintRules(rules, m_palette.GetCount()); !error.empty())
        return Result::Fail(error);
    if (within && (col < 0 || row < 0 || col >= m_grid.vertsX() || row >= m_grid.vertsY()))
        return Result::Fail("The paint position is off the terrain.");
    const PaintArea area{col, row, radius};
    if (within) {
        // Painting with the rules in the view: part of the stroke, as painting an index is.
        const int first = std::max(0, row - std::max(radius, 0)),
                  last = std::min(m_grid.vertsY() - 1, row + std::max(radius, 0));
        // Only the rows the disc can reach are kept. At row 3 with radius 5 on a grid of 100
        // vertex rows, that is rows 0 to 8; a negative radius counts as 0 and leaves the single
        // row.
        Transaction edit(*this, kUndoAlpha, first, last);
        edit.Commit();
        ApplyPaintRules(m_grid, rules, &area);
        ColoursChanged(first, last);
        Notify(kChangeColours, first, last);
        return Result::Ok();
    }
    Transaction edit(*this, kUndoAlpha);
    const int changed = ApplyPaintRules(m_grid, rules, nullptr);
    Result r;
    // The same sentence goes to the caller and to the status note, for example "1 vertex painted
    // by 2 rules".
    r.notes.push_back(std::to_string(changed) + (changed == 1 ? " vertex" : " vertices") + " painted by " +
                      std::to_string(rules.size()) + (rules.size() == 1 ? " rule" : " rules"));
    m_statusNote = r.notes.back();
    // Commit depends on the count, so rules that match nothing add no undo step. The state change
    // is still notified then, because the status note is new.
    if (changed > 0) {
        edit.Commit();
        ColoursChanged(-1, -1);
        Notify(kChangeColours | kChangeState);
    } else {
        Notify(kChangeState);
    }
    return r;
}

// --- Textures ------------------------------------------------------------------------------------

Result Document::TextureFolderFiles(const fs::path& folder, std::vector<fs::path>& files, bool reread) {
    // Rereading comes first so that the lookups below work on the refreshed game files.
    if (reread) OpenGameFiles(true);
    // Emptied before anything can fail, so a caller who gets a failure never sees files from an
    // earlier call.
    files.clear();
    const fs::path work = m_settings.GameBasePath;
    fs::path full = folder;
    // A relative folder is taken to lie under the work folder's textures: "walls" becomes
    // work/textures/walls. An absolute one, or any folder while no work folder is set, is used as
    // given.
    if (folder.is_relative() && !work.empty()) full = work / "textures" / folder;
    // The filter is compared lower-cased whatever way it was set (settings file, Preferences).
    const std::string filter = LowerAscii(m_settings.TextureFilterExt);
    // A folder under textures/ of the work folder or its base game is the game's folder.
    std::string gameFolder = work.empty() ? std::string() : GamePathWithin(full.string(), work / "textures");
    // The base game is tried only when the folder isn't within the work folder's own textures.
    if (gameFolder.empty() && !work.empty()) {
        const fs::path base = Vfs::FindBaseFolder(work, m_settings.BaseGameFolder);
        if (!base.empty()) gameFolder = GamePathWithin(full.string(), base / "textures");
    }
    if (!gameFolder.empty()) {
        const std::string key = "textures/" + VfsKey(gameFolder);
        const auto listed = m_gameFiles->List(key, false);
        // An empty listing alone is no error. A folder that holds only subfolders gives success
        // with no files; the failure is for one with neither.
        if (listed.empty() && m_gameFiles->Folders(key).empty())
            return Result::Fail("No such texture folder: " + (work / "textures" / gameFolder).string());
        // List orders by identity, as a disk folder's files go by name.
        for (const VfsFile* file : listed)
            if (TextureExtensionPasses(file->path, filter)) files.push_back(work / file->path);
        return Result::Ok();
    }
    std::error_code ec;
    // Folders outside the game are read from disk. With the error code passed in, is_directory
    // doesn't throw, and a path that can't be examined is reported like a missing one.
    if (!fs::is_directory(full, ec)) return Result::Fail("No such texture folder: " + full.string());
    files = CTextureList::FolderFiles(full, filter);
    return Result::Ok();
}

std::vector<std::string> Document::GameTextureFolders() {
    // The game files are reopened on each call, before their folders are listed.
    OpenGameFiles(true);
    return m_gameFiles->Folders("textures");
}

Result Document::AddTextureFolder(const fs::path& folder, const DocProgress& progress) {
    std::vector<fs::path> files;
    if (Result r = TextureFolderFiles(folder, files); !r) return r;
    // Read into a list of their own, then adopted: a cancel adds nothing.
    CTextureList read;
    read.SetGameFiles(m_gameFiles.get(), m_settings.GameBasePath);
    int loaded = 0;
    const auto total = static_cast<int64_t>(files.size());
    for (int64_t i = 0; i < total; ++i) {
        // Asked before each file, and a false answer stops the run. The textures read so far
        // belong to the local list and go away with it.
        if (progress && !progress(i, total)) return Result::Cancelled("No texture was added.");
        const fs::path& file = files[static_cast<size_t>(i)];
        const std::string id = TextureIdentity(file.string());
        // One listed already (perhaps as a thumbnail) gets its image, as a load would give it.
        if (m_textures.Find(id)) {
            m_textures.FindOrLoad(file.string());
            continue;
        }
        // Two files can share one identity; the first one read is kept and the later one skipped.
        if (read.Find(id)) continue;
        if (read.FindOrLoad(file.string())) ++loaded;
    }
    // Reports the end of the run. The answer is ignored, since there is nothing left to cancel.
    if (progress) progress(total, total);
    std::vector<std::unique_ptr<CTexture>> textures = read.TakeAll();
    // Adopted last first: each goes to the head of the list, so they keep their load order.
    std::reverse(textures.begin(), textures.end());
    for (auto& texture : textures)
        m_textures.Adopt(std::move(texture));
    // Laid out once, after the last texture is in, instead of after each adoption.
    m_textures.LayOut();
    Result r;
    // Loading nothing counts as success with a note. The folder is resolved again here only to
    // name it in that note.
    if (loaded == 0) {
        const fs::path work = m_settings.GameBasePath;
        const fs::path where = folder.is_relative() && !work.empty() ? work / "textures" / folder : folder;
        r.notes.push_back("No texture was loaded from " + where.string());
    }
    Notify(kChangeTextures);
    return r;
}

// Takes over ownership of the textures. They aren't reversed as in AddTextureFolder, so the last
// one given ends up at the head of the list.
void Document::AdoptTextures(std::vector<std::unique_ptr<CTexture>> textures) {
    for (auto& texture : textures)
        m_textures.Adopt(std::move(texture));
    m_textures.LayOut();
    Notify(kChangeTextures);
}

void Document::ClearTextures() {
    // The selection and the palette set their marks first, then the undo history adds its own.
    // RemoveUnused has to wait for both.
    m_textures.MarkUsed(m_selectedTexture, m_palette);
    // A texture an undo or redo step refers to stays: the step may bring it back into the palette.
    for (const CTexture* t : m_history.Textures())
        for (const auto& owned : m_textures.Textures())
            if (owned.get() == t) owned->inUse = true;
    if (m_textures.RemoveUnused(m_selectedTexture, m_palette)) {
        // The document and the grid each hold a plain pointer to the selected texture. Both are
        // cleared once it has been removed, or they would point at a freed object.
        m_selectedTexture = nullptr;
        m_grid.SetTexture(nullptr);
        textureDirty = true;
    }
    m_textures.LayOut();
    Notify(kChangeTextures | kChangeTexCoords);
}

void Document::SetSelectedTexture(CTexture* texture) {
    // The selection is held in three places, the document, the grid and the texture list, and they
    // are set together here. Grid commands later give the grid its texture back from
    // m_selectedTexture.
    m_selectedTexture = texture;
    m_grid.SetTexture(texture);
    m_textures.SetSelection(texture);
    textureDirty = true;
    Notify(kChangeTextures | kChangeTexCoords);
}

} // namespace moraine
