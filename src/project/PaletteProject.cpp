/*
 * Converts between the live texture palette and the plain records a project stores. Reading
 * resolves the record names to textures through a lookup backed by the texture list, then fills
 * the palette; writing reads each entry's colour and project name back out.
 */
#include "project/PaletteProject.h"

#include "alphamap/AlphamapMan.h"
#include "alphamap/TextureList.h"

namespace moraine {

ProjectLookups TextureLookups(CTextureList& textures) {
    ProjectLookups lookups;
    // The lambda holds a reference, so the texture list must outlive the returned lookups.
    lookups.findTexture = [&textures](const std::filesystem::path& file) {
        return textures.FindOrLoad(file.string());
    };
    return lookups;
}

void PaletteFromRecords(CAlphamapMan& palette, const std::vector<CPaletteRecord>& records,
                        const std::filesystem::path& workFolder, float version, CTextureList& textures) {
    // Records beyond the palette's capacity are dropped before resolving, so no textures are
    // looked up for them.
    std::vector<CPaletteRecord> taken(
        records.begin(), records.begin() + std::min<size_t>(records.size(), CAlphamapMan::kMaxEntries));
    const auto resolved = ResolvePalette(taken, workFolder, version, TextureLookups(textures));
    std::vector<uint32_t> colours;
    for (const auto& entry : resolved)
        colours.push_back(entry.colour);
    // The colours go in first because they set up the entries that SetTexture then addresses by
    // index.
    palette.SetEntries(colours);
    for (size_t i = 0; i < resolved.size(); ++i)
        palette.SetTexture(int(i), resolved[i].texture);
}

std::vector<CPaletteRecord> PaletteToRecords(const CAlphamapMan& palette) {
    std::vector<CPaletteRecord> records;
    for (int i = 0; i < palette.GetCount(); ++i) {
        CPaletteRecord record;
        record.colour = palette.GetColour(i);
        // An entry without a texture keeps its place with an empty name, so later indices do not
        // shift.
        if (const CTexture* texture = palette.GetTexture(i)) record.textureName = texture->GetProjectName();
        records.push_back(std::move(record));
    }
    return records;
}

} // namespace moraine
