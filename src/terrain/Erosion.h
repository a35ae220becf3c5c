// Erosion of the committed heights: hydraulic (droplets that pick up sediment running downhill and drop
// it where they slow down) and thermal (material sliding down slopes steeper than the talus angle).
// Both run on a copy of the heights (HeightField), so the editor can run them on another thread and
// hand the result to the document as one edit; the same seed gives the same heights.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace moraine {

class CTerrainGrid;

enum class ErosionKind { Hydraulic, Thermal };

struct ErosionSettings {
    ErosionKind kind = ErosionKind::Hydraulic;
    int iterations = 50000; // droplets (hydraulic) or passes over the terrain (thermal)
    float strength = 0.5f;  // 0..1: how much each droplet erodes and drops, or the share of the excess moved
    uint32_t seed = 1;
    float talusDegrees = 35.0f; // thermal: slopes above it shed material
    // Within the tool's disc only (the changes fade out towards its rim), else the whole terrain.
    bool within = false;
    float x = 0, y = 0, radius = 0;
};

// The droplets a default hydraulic run drops on a terrain: about one per vertex, which cuts gullies
// without wearing the hills down.
int DefaultDroplets(int vertsX, int vertsY);

inline constexpr int kMaxErosionIterations = 10'000'000;
inline constexpr int kMaxThermalPasses = 10'000;

// An empty string when the settings can run, else the reason.
std::string CheckErosionSettings(const ErosionSettings& settings);

// The committed heights of a grid with what erosion needs to know of its shape.
struct HeightField {
    int vertsX = 0, vertsY = 0;
    float cellWidthX = 1, cellWidthY = 1;
    float originX = 0, originY = 0; // terrain coordinates of vertex (0, 0)
    std::vector<float> heights;     // vertex col + row x vertsX
};

HeightField CopyHeightField(const CTerrainGrid& grid);
// Writes the field into both height buffers of a grid of the same size; false when the sizes differ.
bool StoreHeightField(CTerrainGrid& grid, const HeightField& field);

// Called now and then with the work done out of the total; returning false stops the run.
using ErosionProgress = std::function<bool(int64_t done, int64_t total)>;

// Erodes the field in place. False when the progress cancelled the run: the field is then as it was.
// Heights never go below 0.
bool Erode(HeightField& field, const ErosionSettings& settings, const ErosionProgress& progress = {});

} // namespace moraine
