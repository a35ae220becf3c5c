// The palette as a project stores it (colour and texture name per index) and back, with texture names
// resolved into loaded textures through the texture list.
#pragma once

#include "project/ProjectFile.h"

#include <filesystem>
#include <vector>

namespace moraine {

class CAlphamapMan;
class CTextureList;

// Lookups whose findTexture finds or loads the file in the texture list.
ProjectLookups TextureLookups(CTextureList& textures);

// Reset, then count, colours and textures from the records; a texture that cannot be loaded leaves its
// entry without texture. At most 256 records are taken.
void PaletteFromRecords(CAlphamapMan& palette, const std::vector<CPaletteRecord>& records,
                        const std::filesystem::path& workFolder, float version, CTextureList& textures);

// One record per defined index, the texture named "folder\file.ext".
std::vector<CPaletteRecord> PaletteToRecords(const CAlphamapMan& palette);

} // namespace moraine
