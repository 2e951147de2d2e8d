// How a level meter moves: the bar jumps up to a louder level at once and
// falls back at a fixed rate; the peak mark stays a while, then falls too.
// Time is given by the caller (ms), so the movement can be tested.
#pragma once

#include <cstdint>

namespace keld::audio {

class LevelBallistics {
public:
    static constexpr double kFallPerSecond = 1.5;     ///< full scale per second
    static constexpr std::int64_t kPeakHoldMs = 800;  ///< how long the peak mark stays

    /// A measured peak, level 0.0 to 1.0, at time `nowMs`.
    void Feed(double level, std::int64_t nowMs);
    /// The bar's level at `nowMs`, 0.0 to 1.0.
    double Bar(std::int64_t nowMs) const;
    /// The peak mark's level at `nowMs` (never below the bar).
    double Peak(std::int64_t nowMs) const;
    /// Drops everything to 0.
    void Reset();

private:
    static double Fallen(double level, std::int64_t sinceMs);

    double bar_ = 0;
    std::int64_t barTime_ = 0;
    double peak_ = 0;
    std::int64_t peakTime_ = 0;
};

}  // namespace keld::audio
