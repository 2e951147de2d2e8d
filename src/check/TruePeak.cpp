#include "TruePeak.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace keld::check {

namespace {

/// The weight of a sample `t` samples away from a point (|t| < 6): an ideal
/// low-pass at half the rate (a sinc), narrowed by a Hann window 12 samples
/// wide so that the six samples on each side carry all of it.
double InterpolationWeight(double t)
{
    const double half = TruePeakMeter::kTaps / 2.0;
    const double window = 0.5 * (1.0 + std::cos(std::numbers::pi * t / half));
    const double sinc = t == 0.0 ? 1.0 : std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
    return sinc * window;
}

/// The taps of the points between two samples, `factor - 1` of them at
/// 1/factor, 2/factor, ... of the way: for the point at `p/factor`, the
/// weights of the samples 5 before to 6 after the one before it, each set
/// scaled to a sum of 1 so that a steady signal passes unchanged.
std::vector<float> Phases(unsigned factor)
{
    std::vector<float> phases;
    for (unsigned p = 1; p < factor; ++p) {
        std::array<double, TruePeakMeter::kTaps> taps{};
        double sum = 0.0;
        for (std::size_t k = 0; k < taps.size(); ++k) {
            const double offset = static_cast<double>(p) / factor + 5.0 - static_cast<double>(k);
            taps[k] = InterpolationWeight(offset);
            sum += taps[k];
        }
        for (const double tap : taps) {
            phases.push_back(static_cast<float>(tap / sum));
        }
    }
    return phases;
}

/// Copies every `Stride`th of `frames` samples from `in` to `out`; returns
/// their highest magnitude.
template <unsigned Stride>
int DeinterleaveEvery(const std::int16_t* in, std::size_t frames, float* out)
{
    int peak = 0;
    for (std::size_t frame = 0; frame < frames; ++frame) {
        const int sample = in[frame * Stride];
        out[frame] = static_cast<float>(sample);
        peak = std::max(peak, std::abs(sample));
    }
    return peak;
}

/// One channel of `frames` frames of `channels` (1 to 8) channels, its first
/// sample at `in`, copied to `out`; returns its highest magnitude. (A stride
/// known when compiling lets the compiler vectorise the copy.)
int Deinterleave(const std::int16_t* in, unsigned channels, std::size_t frames, float* out)
{
    switch (channels) {
    case 1:
        return DeinterleaveEvery<1>(in, frames, out);
    case 2:
        return DeinterleaveEvery<2>(in, frames, out);
    case 3:
        return DeinterleaveEvery<3>(in, frames, out);
    case 4:
        return DeinterleaveEvery<4>(in, frames, out);
    case 5:
        return DeinterleaveEvery<5>(in, frames, out);
    case 6:
        return DeinterleaveEvery<6>(in, frames, out);
    case 7:
        return DeinterleaveEvery<7>(in, frames, out);
    default:
        return DeinterleaveEvery<8>(in, frames, out);
    }
}

/// On x86-64, a function so marked is built twice, for the baseline and
/// for processors with AVX2, and the one the processor runs is picked when
/// the program starts.
#if defined(__x86_64__) && defined(__GNUC__)
#define KELD_ALSO_FOR_AVX2 __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define KELD_ALSO_FOR_AVX2
#endif

/// The highest magnitude of the points that `phases` (kTaps weights each)
/// interpolate after each of `points` samples, the taps of the first
/// starting at `first`. With AVX2, twice the points per instruction.
KELD_ALSO_FOR_AVX2 float PeakBetween(const float* first, std::size_t points, const float* phases,
                                     std::size_t phaseCount)
{
    constexpr std::size_t kTaps = TruePeakMeter::kTaps;
    std::int32_t peak = 0;
    for (std::size_t phase = 0; phase < phaseCount; ++phase) {
        std::array<float, kTaps> taps{};
        std::copy_n(phases + phase * kTaps, kTaps, taps.begin());
        for (std::size_t i = 0; i < points; ++i) {
            float sum = 0.0F;
            for (std::size_t k = 0; k < kTaps; ++k) {
                sum += taps[k] * first[i + k];
            }
            // A magnitude's bits order as the magnitudes do, and an integer
            // maximum is one the compiler vectorises.
            peak = std::max(peak, std::bit_cast<std::int32_t>(std::fabs(sum)));
        }
    }
    return std::bit_cast<float>(peak);
}

}  // namespace

TruePeakMeter::TruePeakMeter(unsigned channels, std::uint32_t rate)
    : channels_(channels),
      factor_(Oversampling(rate)),
      phases_(Phases(factor_)),
      history_(channels, std::vector<float>(kHistory + kBlockFrames, 0.0F))
{
}

unsigned TruePeakMeter::Oversampling(std::uint32_t rate)
{
    return rate < 96000 ? 4 : rate < 192000 ? 2 : 1;
}

void TruePeakMeter::Feed(const std::int16_t* samples, std::size_t frames)
{
    while (frames > 0) {
        const std::size_t block = std::min(frames, kBlockFrames);
        for (unsigned channel = 0; channel < channels_; ++channel) {
            float* history = history_[channel].data();
            float* fresh = history + kHistory;
            samplePeak_ = std::max(samplePeak_, Deinterleave(samples + channel, channels_, block, fresh));
            // The points after each sample whose taps are all here now.
            interpolatedPeak_ = std::max(interpolatedPeak_, InterpolatedPeak(history, 5, 5 + block));
            std::copy(fresh + block - kHistory, fresh + block, history);
        }
        samples += block * channels_;
        frames -= block;
    }
}

float TruePeakMeter::InterpolatedPeak(const float* history, std::size_t begin, std::size_t end) const
{
    return PeakBetween(history + begin - 5, end - begin, phases_.data(), factor_ - 1);
}

double TruePeakMeter::TruePeak() const
{
    // The points after the last samples fed, as if silence followed them.
    float peak = interpolatedPeak_;
    for (const std::vector<float>& history : history_) {
        std::array<float, 2 * kHistory> tail{};
        std::copy_n(history.begin(), kHistory, tail.begin());
        peak = std::max(peak, InterpolatedPeak(tail.data(), 5, kHistory));
    }
    return std::max(static_cast<double>(peak) / 32768.0, SamplePeak());
}

double TruePeakMeter::SamplePeak() const
{
    return samplePeak_ / 32768.0;
}

}  // namespace keld::check
