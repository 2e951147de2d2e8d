#include "LiveLoudness.h"

#include <optional>
#include <span>
#include <vector>

#include "LoudnessSteps.h"

namespace keld::check {

namespace {

constexpr std::size_t kMomentarySteps = 4;   ///< 400 ms
constexpr std::size_t kShortTermSteps = 30;  ///< 3 s

/// The loudness of the last `count` of `energies`; nothing below the floor.
std::optional<double> Loudness(const std::vector<double>& energies, std::size_t count)
{
    const double loudness = EnergyToLkfs(WindowEnergy(energies, count));
    return loudness >= kMeterFloorLkfs ? std::optional<double>(loudness) : std::nullopt;
}

}  // namespace

struct LiveLoudnessMeter::State {
    std::optional<LoudnessSteps> steps;
    std::vector<double> energies;  ///< of the last steps completed (at least the last 30)
    std::uint64_t completed = 0;   ///< steps completed since the reset
};

LiveLoudnessMeter::LiveLoudnessMeter() : state_(std::make_unique<State>()) {}

LiveLoudnessMeter::~LiveLoudnessMeter() = default;

void LiveLoudnessMeter::Reset(std::uint32_t rate, unsigned channels)
{
    State& s = *state_;
    s.steps.reset();
    s.energies.clear();
    s.completed = 0;
    if (channels >= 1 && channels <= 8 && rate >= 8000 && rate <= 384000) {
        s.steps.emplace(channels, rate);
    }
}

void LiveLoudnessMeter::Feed(const std::int16_t* samples, std::size_t frames)
{
    State& s = *state_;
    if (!s.steps) {
        return;
    }
    const std::size_t before = s.energies.size();
    s.steps->Feed(samples, frames, s.energies);
    s.completed += s.energies.size() - before;
    if (s.energies.size() >= 2 * kShortTermSteps) {
        s.energies.erase(s.energies.begin(), s.energies.end() - kShortTermSteps);
    }
}

// The windows end at the last whole step fed: a reading between two steps
// leaves out the frames of the step under way (less than 100 ms), where a
// meter that keeps every filtered sample would slide its window up to the
// last frame. Read at a step's end, both are the same.
LiveReading LiveLoudnessMeter::Reading() const
{
    const State& s = *state_;
    LiveReading reading;
    if (s.completed >= kMomentarySteps) {
        reading.momentary = Loudness(s.energies, kMomentarySteps);
    }
    if (s.completed >= kShortTermSteps) {
        reading.shortTerm = Loudness(s.energies, kShortTermSteps);
    }
    return reading;
}

}  // namespace keld::check
