// Radiant maps: the import (terrain, world, models), the map information, the entity editor and the
// insert-mode copy of an old map.
#include "alphamap/AlphamapMan.h"
#include "alphamap/TextureList.h"
#include "fuzz/FuzzUtil.h"
#include "mapio/MapEntityEditor.h"
#include "mapio/TerrainExport.h"
#include "mapio/TerrainImport.h"
#include "terrain/TerrainGrid.h"

#include <cstdlib>
#include <string>

using namespace moraine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path path = fuzz::WriteScratch("input.map", data, size);
    const ResultOf<CMapInfo> info = ReadMapInfo(path);
    // A failure located in the text points inside it.
    if (!info && info.line > 0 && (static_cast<size_t>(info.line) > size + 1 || info.column < 1))
        std::abort();
    std::string error;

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

    // Insert mode copies the old map in pieces: any piece size must give the same bytes and the same verdict.
    CTextBufferList remapList;
    *remapList.AddTail() = "terrain_0";
    *remapList.AddTail() = "terrain_0to1";
    std::string whole, pieces;
    const std::string wholeError = CopyMapAddingRemapKeys(path, remapList, [&whole](std::string_view piece) {
        whole.append(piece);
        return std::string();
    });
    const size_t pieceBytes = size > 0 ? 1 + data[0] % 13 : 1;
    const std::string piecesError = CopyMapAddingRemapKeys(
        path, remapList,
        [&pieces](std::string_view piece) {
            pieces.append(piece);
            return std::string();
        },
        pieceBytes);
    if (wholeError != piecesError || (wholeError.empty() && whole != pieces)) std::abort();
    // A copy is only made of a map with a worldspawn, and it keeps one.
    if (wholeError.empty() && whole.find("\"worldspawn\"") == std::string::npos) std::abort();
    // Leaving out an earlier export's entities gives the same bytes whatever the piece size too.
    std::string marked, markedPieces;
    const std::string markedError = CopyMapAddingRemapKeys(
        path, remapList,
        [&marked](std::string_view piece) {
            marked.append(piece);
            return std::string();
        },
        size_t(1) << 20, "valley");
    const std::string markedPiecesError = CopyMapAddingRemapKeys(
        path, remapList,
        [&markedPieces](std::string_view piece) {
            markedPieces.append(piece);
            return std::string();
        },
        pieceBytes, "valley");
    if (markedError != markedPiecesError || (markedError.empty() && marked != markedPieces)) std::abort();
    if (markedError.empty() &&
        (marked.size() > whole.size() || marked.find("\"worldspawn\"") == std::string::npos))
        std::abort();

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
