#pragma once

namespace moraine {

// What a placed model carries besides its position: the misc_model "angle" (degrees about Z) and
// "modelscale" keys, and whether it keeps its own height instead of standing on the terrain.
struct CModelKeys {
    float angle = 0;
    float scale = 1;
    bool keepHeight = false;
    // A model with these values writes no extra key and behaves as models always did.
    bool IsDefault() const { return angle == 0 && scale == 1 && !keepHeight; }
    bool operator==(const CModelKeys&) const = default;
};

} // namespace moraine
