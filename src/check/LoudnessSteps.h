// Loudness of 16-bit PCM after ITU-R BS.1770: each channel K-weighted (a
// high-frequency shelf, then a high-pass), its mean square taken per step of
// 100 ms and the channels summed with their weights. Every loudness the
// check shows comes from these step energies: the gated integrated loudness
// (400-ms blocks every 100 ms), the loudness range (3-s blocks every second),
// momentary (last 4 steps) and short-term (last 30 steps) loudness.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace keld::check {

/// One second-order section: y = b0 x + b1 x[-1] + b2 x[-2] - a1 y[-1] - a2 y[-2].
struct Biquad {
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
};

/// The K-weighting filter at `rate` Hz: the shelf (+4 dB above about 1.7 kHz)
/// and the high-pass (about 38 Hz), both by the bilinear transform of their
/// analogue prototypes, so that any rate gets its own coefficients.
struct KWeighting {
    Biquad shelf;
    Biquad highPass;
};
KWeighting KWeightingFor(std::uint32_t rate);

/// The weight of `channel` of `channels` in the sum: 1 for the front
/// channels, 1.41 for the surround ones, 0 for the low-frequency channel and
/// channels past the sixth (left, right, centre, LFE, left and right surround
/// in that order; four channels are left, right and the two surrounds).
double ChannelWeight(unsigned channel, unsigned channels);

/// The frames of one step at `rate`: 100 ms, rounded.
std::uint32_t StepFramesFor(std::uint32_t rate);

/// Feeds interleaved 16-bit frames through the filter of each channel, in
/// pieces of any size, and gives the energy of each step as it completes:
/// the channel-weighted sum of the mean squares of the filtered samples
/// (full scale 32768 is 1).
class LoudnessSteps {
public:
    /// `channels` 1 to 8, `rate` 8000 to 384000 Hz.
    LoudnessSteps(unsigned channels, std::uint32_t rate);

    std::uint32_t StepFrames() const { return stepFrames_; }
    /// Takes the next `frames` frames; appends the energy of each step they
    /// complete to `completed`.
    void Feed(const std::int16_t* samples, std::size_t frames, std::vector<double>& completed);

    static constexpr unsigned kMaxChannels = 8;
    /// The filters run in pairs: up to three pairs for the five channels
    /// that can weigh anything, the lanes past `used_` of weight 0.
    static constexpr unsigned kLanes = 6;

    /// The filter's memory of one channel.
    struct ChannelState {
        double x1 = 0.0, x2 = 0.0;  ///< the last two inputs
        double m1 = 0.0, m2 = 0.0;  ///< the shelf's last two outputs
        double y1 = 0.0, y2 = 0.0;  ///< the high-pass's last two outputs
    };

private:
    void Filter(const std::int16_t* samples, std::size_t frames);
    void EndStep(std::vector<double>& completed);

    unsigned channels_;
    std::uint32_t stepFrames_;
    KWeighting filter_;
    unsigned used_ = 0;                                ///< channels of weight above 0
    std::array<unsigned, kMaxChannels> usedIndex_{};   ///< their places in a frame
    std::array<double, kMaxChannels> usedWeight_{};    ///< their weights
    std::array<ChannelState, kMaxChannels> state_{};   ///< their filters' memory
    std::array<double, kMaxChannels> sumOfSquares_{};  ///< their sums in the current step
    std::uint32_t inStep_ = 0;                         ///< frames of the current step so far
};

/// `energy` (a mean square, K-weighted) as LKFS; -infinity for none.
double EnergyToLkfs(double energy);

/// The mean energy of the last `count` (above 0) steps of `steps`, missing
/// steps (before the first) counted as silence.
double WindowEnergy(std::span<const double> steps, std::size_t count);

/// The gated integrated loudness of the steps: blocks of 400 ms every 100 ms,
/// those above -70 LKFS averaged, then those no more than 10 LU below that
/// mean averaged; -infinity when no block passes.
double IntegratedLoudness(std::span<const double> steps);

/// The loudness range of the steps: short-term blocks of 3 s every second
/// (the first ending at 3 s), those above -70 LKFS and no more than 20 LU
/// below their mean, from the 10th to the 95th percentile of their loudness,
/// in LU; 0 when no block passes.
double LoudnessRange(std::span<const double> steps);

}  // namespace keld::check
