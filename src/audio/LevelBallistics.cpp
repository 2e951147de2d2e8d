/*
 * Tracks a meter bar and peak mark over caller-given times: Feed stores levels with their times,
 * and Bar and Peak compute the fallen values from them on demand.
 */
#include "audio/LevelBallistics.h"

#include <algorithm>

namespace keld::audio {

double LevelBallistics::Fallen(double level, std::int64_t sinceMs)
{
    // Example: 1.0 after 400 ms falls by 1.5 * 0.4 to 0.4; negative elapsed time counts as none.
    return std::max(0.0, level - kFallPerSecond * static_cast<double>(std::max<std::int64_t>(sinceMs, 0)) / 1000.0);
}

void LevelBallistics::Feed(double level, std::int64_t nowMs)
{
    level = std::clamp(level, 0.0, 1.0);
    const double bar = Bar(nowMs);
    bar_ = std::max(bar, level);
    barTime_ = nowMs;
    // An equal level restarts the 800 ms hold.
    if (level >= Peak(nowMs)) {
        peak_ = level;
        peakTime_ = nowMs;
    }
}

double LevelBallistics::Bar(std::int64_t nowMs) const
{
    return Fallen(bar_, nowMs - barTime_);
}

double LevelBallistics::Peak(std::int64_t nowMs) const
{
    const std::int64_t held = nowMs - peakTime_;
    const double peak = held <= kPeakHoldMs ? peak_ : Fallen(peak_, held - kPeakHoldMs);
    return std::max(peak, Bar(nowMs));
}

void LevelBallistics::Reset()
{
    *this = LevelBallistics{};
}

}  // namespace keld::audio
