// Project files (.mrn) and the side model list of old projects.
#include "fuzz/FuzzUtil.h"
#include "project/ProjectFile.h"
#include "terrain/TerrainGrid.h"

using namespace moraine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CTerrainGrid grid;
    grid.Reset();
    std::vector<moraine::CPaletteRecord> palette;
    std::vector<moraine::CModelRecord> models;
    moraine::ParseProject(data, size, std::nullopt, grid, palette, models);
    moraine::ParseSideModels(std::string(fuzz::Text(data, size)));
    return 0;
}
