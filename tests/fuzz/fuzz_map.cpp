// Radiant maps: the import (terrain, world, models), the map information and the entity editor.
#include "alphamap/AlphamapMan.h"
#include "alphamap/TextureList.h"
#include "fuzz/FuzzUtil.h"
#include "mapio/MapEntityEditor.h"
#include "mapio/TerrainImport.h"
#include "terrain/TerrainGrid.h"

using namespace moraine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path path = fuzz::WriteScratch("input.map", data, size);
    CMapInfo info;
    std::string error;
    ReadMapInfo(path, info, error);

    CTerrainGrid grid;
    grid.Reset();
    CAlphamapMan palette;
    CTextureList textures;
    CBrushList world;
    CMapImportOptions options;
    options.selectedTerrain = 0;
    options.importWorld = true;
    options.importModels = true;
    options.workFolder = fuzz::ScratchFolder();
    CMapImportResult result;
    ImportMap(path, options, {grid, palette, textures, world, nullptr}, result, error);

    CMapEntityEditor editor;
    if (editor.Open(path)) {
        CTextBuffer value;
        while (editor.NextEntity()) {
            editor.GetValue("classname", value);
            int key = -1;
            editor.FindValue("worldspawn", key);
        }
        editor.Close(false);
    }
    return 0;
}
