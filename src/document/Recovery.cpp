// Recovery copies of a changed project: written in the background beside the settings file, offered
// back at the next start when the editor did not close, removed after a save or a normal close.
#include "document/Document.h"

#include "common/FileIO.h"
#include "common/TextBuffer.h"
#include "project/PaletteProject.h"
#include "project/ProjectFile.h"
#include "project/ProjectModels.h"

#include <memory>
#include <system_error>

namespace moraine {

namespace fs = std::filesystem;

namespace {

fs::path NotePath(const fs::path& copy) {
    fs::path note = copy;
    note.replace_extension(".txt");
    return note;
}

bool SameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::exists(a, ec) && fs::exists(b, ec) && fs::equivalent(a, b, ec);
}

} // namespace

fs::path Document::recoveryPath() const {
    return m_settings.SettingsPath().parent_path() / "recovery.mrn";
}

std::function<Result()> Document::RecoveryWriter() const {
    // A copy of everything Save writes, so the live document goes on changing while it is written.
    auto grid = std::make_shared<CTerrainGrid>();
    grid->CopyFrom(m_grid);
    grid->SetOrigin(m_grid.GetOrigin());
    auto palette = std::make_shared<std::vector<CPaletteRecord>>(PaletteToRecords(m_palette));
    auto models = std::make_shared<std::vector<CModelRecord>>(PlacedModelRecords(m_models));
    const fs::path copy = recoveryPath(), project = m_projectPath;
    return [grid, palette, models, copy, project]() -> Result {
        if (!project.empty() &&
            (SameFile(copy, project) || copy.lexically_normal() == project.lexically_normal()))
            return Result::Fail("The recovery copy would replace the project itself: not written",
                                copy.string());
        std::error_code ec;
        fs::create_directories(copy.parent_path(), ec);
        // The note first: a copy is only taken as one with its note beside it.
        if (WriteError w = WriteFileAtomic(NotePath(copy), project.string() + "\n"); !w.empty())
            return Result::Fail(w);
        ProjectStatus saved = SaveProject(copy, *grid, *palette, *models);
        if (!saved) return Result::Fail(saved.error, copy.string());
        return Result::Ok();
    };
}

bool Document::FindRecovery(fs::path& copy, fs::path& original) const {
    copy = recoveryPath();
    std::error_code ec;
    if (!fs::is_regular_file(copy, ec) || !fs::is_regular_file(NotePath(copy), ec)) return false;
    std::string note, error;
    if (ReadWholeFile(NotePath(copy), note, error, 64 * 1024) < 0) return false;
    if (const size_t end = note.find('\n'); end != std::string::npos) note.resize(end);
    original = note;
    return true;
}

Result Document::OpenRecovery(const fs::path& copy, const fs::path& original) {
    Result r = Open(copy);
    if (!r) return r;
    m_projectPath = original;
    m_dirty = true;
    Notify(kChangeState);
    return Result::Ok();
}

void Document::RemoveRecovery() const {
    const fs::path copy = recoveryPath();
    // A project saved under the copy's name is the user's file now.
    if (SameFile(copy, m_projectPath) || copy.lexically_normal() == m_projectPath.lexically_normal()) return;
    std::error_code ec;
    fs::remove(copy, ec);
    fs::remove(NotePath(copy), ec);
}

} // namespace moraine
