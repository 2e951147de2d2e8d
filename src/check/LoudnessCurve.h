// The short-term loudness of a measured span over time: one point every
// 100 ms, each the loudness of the 3 s that end there, as a loudness meter
// shows it while the span plays.
#pragma once

#include <cstdint>
#include <vector>

namespace keld::check {

struct LoudnessCurve {
    /// Frames between two points (100 ms at the span's rate).
    std::uint32_t stepFrames = 4800;
    /// The span's first frame (of the data chunk): point i stands at frame
    /// firstFrame + (i + 1) * stepFrames.
    std::uint64_t firstFrame = 0;
    /// Short-term loudness in LKFS; -infinity where the window holds
    /// nothing above the meter's floor (digital silence).
    std::vector<float> points;
};

}  // namespace keld::check
