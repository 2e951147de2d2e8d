#include "LoudnessSteps.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace keld::check {

namespace {

/// A block's energy at the absolute gate, -70 LKFS.
const double kAbsoluteGate = std::pow(10.0, (-70.0 + 0.691) / 10.0);
/// The relative gates as energy ratios: -10 LU for the integrated loudness,
/// -20 LU for the range.
constexpr double kIntegratedGate = 0.1;
constexpr double kRangeGate = 0.01;

constexpr std::size_t kBlockSteps = 4;       ///< 400 ms
constexpr std::size_t kShortTermSteps = 30;  ///< 3 s
constexpr std::size_t kShortTermHop = 10;    ///< 1 s between the range's blocks

/// The filters' memory falls below this only on its way to zero after the
/// signal stopped, and is set to zero at a step's end: the high-pass, whose
/// memory fades slowest, never reaches the denormal numbers (whose arithmetic
/// is many times slower) within a step; the shelf's memory fades fast enough
/// to pass through them in a few hundred samples.
constexpr double kNegligible = 1e-150;

/// The bilinear transform of the second-order analogue sections of the
/// K-weighting: the shelf's centre, gain and quality; the high-pass's corner
/// and quality.
constexpr double kShelfHz = 1681.974450955533;
constexpr double kShelfGainDb = 3.999843853973347;
constexpr double kShelfQ = 0.7071752369554196;
constexpr double kShelfBandExponent = 0.4996667741545416;
constexpr double kHighPassHz = 38.13547087602444;
constexpr double kHighPassQ = 0.5003270373238773;

/// Two channels side by side, one in each lane.
using Lanes = double __attribute__((vector_size(16)));

Lanes Both(double value)
{
    return Lanes{value, value};
}

/// Runs the filters of `P` pairs of channels over `frames` frames, frames
/// outside and channels inside, so that the channels' recursions overlap (and
/// a pair shares each instruction); adds each channel's squared output to its
/// sum. The shelf's numerator takes the samples as they are (its
/// coefficients carry the scale to full scale 1).
template <unsigned P>
void Run(const KWeighting& k, const std::int16_t* samples, std::size_t frames, unsigned stride, const unsigned* at,
         LoudnessSteps::ChannelState* state, double* sums)
{
    const Lanes b0 = Both(k.shelf.b0), b1 = Both(k.shelf.b1), b2 = Both(k.shelf.b2);
    const Lanes a1 = Both(k.shelf.a1), a2 = Both(k.shelf.a2);
    const Lanes h1 = Both(k.highPass.a1), h2 = Both(k.highPass.a2), two = Both(2.0);
    Lanes x1[P], x2[P], m1[P], m2[P], y1[P], y2[P], sum[P];
    unsigned left[P], right[P];
    for (unsigned p = 0; p < P; ++p) {
        const LoudnessSteps::ChannelState& l = state[2 * p];
        const LoudnessSteps::ChannelState& r = state[2 * p + 1];
        x1[p] = Lanes{l.x1, r.x1}, x2[p] = Lanes{l.x2, r.x2};
        m1[p] = Lanes{l.m1, r.m1}, m2[p] = Lanes{l.m2, r.m2};
        y1[p] = Lanes{l.y1, r.y1}, y2[p] = Lanes{l.y2, r.y2};
        sum[p] = Both(0.0);
        left[p] = at[2 * p], right[p] = at[2 * p + 1];
    }
    for (std::size_t f = 0; f < frames; ++f) {
        const std::int16_t* frame = samples + f * stride;
        for (unsigned p = 0; p < P; ++p) {
            const Lanes x = {static_cast<double>(frame[left[p]]), static_cast<double>(frame[right[p]])};
            // The term of the last output comes last: the recursion waits on
            // one multiplication and one addition per sample.
            const Lanes m = (b0 * x + b1 * x1[p] + b2 * x2[p] - a2 * m2[p]) - a1 * m1[p];
            const Lanes y = (m - two * m1[p] + m2[p] - h2 * y2[p]) - h1 * y1[p];
            sum[p] += y * y;
            x2[p] = x1[p], x1[p] = x;
            m2[p] = m1[p], m1[p] = m;
            y2[p] = y1[p], y1[p] = y;
        }
    }
    for (unsigned p = 0; p < P; ++p) {
        for (unsigned lane = 0; lane < 2; ++lane) {
            state[2 * p + lane] = {x1[p][lane], x2[p][lane], m1[p][lane], m2[p][lane], y1[p][lane], y2[p][lane]};
            sums[2 * p + lane] += sum[p][lane];
        }
    }
}

/// Mean of `steps[from, from + count)`.
double Mean(std::span<const double> steps, std::size_t from, std::size_t count)
{
    double sum = 0.0;
    for (std::size_t i = from; i < from + count; ++i) {
        sum += steps[i];
    }
    return sum / static_cast<double>(count);
}

}  // namespace

KWeighting KWeightingFor(std::uint32_t rate)
{
    KWeighting k;
    const double fs = rate;
    double K = std::tan(std::numbers::pi * kShelfHz / fs);
    const double vh = std::pow(10.0, kShelfGainDb / 20.0);
    const double vb = std::pow(vh, kShelfBandExponent);
    double a0 = 1.0 + K / kShelfQ + K * K;
    k.shelf = {(vh + vb * K / kShelfQ + K * K) / a0, 2.0 * (K * K - vh) / a0, (vh - vb * K / kShelfQ + K * K) / a0,
               2.0 * (K * K - 1.0) / a0, (1.0 - K / kShelfQ + K * K) / a0};
    K = std::tan(std::numbers::pi * kHighPassHz / fs);
    a0 = 1.0 + K / kHighPassQ + K * K;
    k.highPass = {1.0, -2.0, 1.0, 2.0 * (K * K - 1.0) / a0, (1.0 - K / kHighPassQ + K * K) / a0};
    return k;
}

double ChannelWeight(unsigned channel, unsigned channels)
{
    if (channels == 4) {
        return channel < 2 ? 1.0 : 1.41;
    }
    if (channels == 5) {
        return channel < 3 ? 1.0 : 1.41;
    }
    constexpr std::array<double, 6> kWeights = {1.0, 1.0, 1.0, 0.0, 1.41, 1.41};
    return channel < kWeights.size() ? kWeights[channel] : 0.0;
}

std::uint32_t StepFramesFor(std::uint32_t rate)
{
    return (rate + 5) / 10;
}

LoudnessSteps::LoudnessSteps(unsigned channels, std::uint32_t rate)
    : channels_(channels), stepFrames_(StepFramesFor(rate)), filter_(KWeightingFor(rate))
{
    const double toFullScale = 1.0 / 32768.0;
    filter_.shelf.b0 *= toFullScale;
    filter_.shelf.b1 *= toFullScale;
    filter_.shelf.b2 *= toFullScale;
    for (unsigned channel = 0; channel < std::min(channels, kMaxChannels); ++channel) {
        const double weight = ChannelWeight(channel, channels);
        if (weight > 0.0) {
            usedIndex_[used_] = channel;
            usedWeight_[used_] = weight;
            ++used_;
        }
    }
}

void LoudnessSteps::Feed(const std::int16_t* samples, std::size_t frames, std::vector<double>& completed)
{
    while (frames > 0) {
        const std::size_t take = std::min<std::size_t>(frames, stepFrames_ - inStep_);
        Filter(samples, take);
        samples += take * channels_;
        frames -= take;
        inStep_ += static_cast<std::uint32_t>(take);
        if (inStep_ == stepFrames_) {
            EndStep(completed);
        }
    }
}

void LoudnessSteps::Filter(const std::int16_t* samples, std::size_t frames)
{
    const unsigned* at = usedIndex_.data();
    ChannelState* state = state_.data();
    double* sums = sumOfSquares_.data();
    // A channel without a partner is paired with a lane of weight 0.
    switch ((used_ + 1) / 2) {
    case 1:
        Run<1>(filter_, samples, frames, channels_, at, state, sums);
        break;
    case 2:
        Run<2>(filter_, samples, frames, channels_, at, state, sums);
        break;
    default:
        Run<3>(filter_, samples, frames, channels_, at, state, sums);
        break;  // no more than five channels weigh anything
    }
}

void LoudnessSteps::EndStep(std::vector<double>& completed)
{
    double energy = 0.0;
    for (unsigned c = 0; c < kLanes; ++c) {
        energy += usedWeight_[c] * sumOfSquares_[c];
        sumOfSquares_[c] = 0.0;
        for (double* memory : {&state_[c].m1, &state_[c].m2, &state_[c].y1, &state_[c].y2}) {
            *memory = std::abs(*memory) < kNegligible ? 0.0 : *memory;
        }
    }
    completed.push_back(energy / stepFrames_);
    inStep_ = 0;
}

double EnergyToLkfs(double energy)
{
    return energy > 0.0 ? 10.0 * std::log10(energy) - 0.691 : -HUGE_VAL;
}

double WindowEnergy(std::span<const double> steps, std::size_t count)
{
    const std::size_t have = std::min(count, steps.size());
    return Mean(steps, steps.size() - have, have) * static_cast<double>(have) / static_cast<double>(count);
}

double IntegratedLoudness(std::span<const double> steps)
{
    std::vector<double> blocks;
    for (std::size_t end = kBlockSteps; end <= steps.size(); ++end) {
        const double energy = Mean(steps, end - kBlockSteps, kBlockSteps);
        if (energy >= kAbsoluteGate) {
            blocks.push_back(energy);
        }
    }
    if (blocks.empty()) {
        return -HUGE_VAL;
    }
    const double gate = Mean(blocks, 0, blocks.size()) * kIntegratedGate;
    double sum = 0.0;
    std::size_t count = 0;
    for (const double energy : blocks) {
        if (energy >= gate) {
            sum += energy;
            ++count;
        }
    }
    return EnergyToLkfs(sum / static_cast<double>(count));
}

double LoudnessRange(std::span<const double> steps)
{
    std::vector<double> blocks;
    for (std::size_t end = kShortTermSteps; end <= steps.size(); end += kShortTermHop) {
        const double energy = Mean(steps, end - kShortTermSteps, kShortTermSteps);
        if (energy >= kAbsoluteGate) {
            blocks.push_back(energy);
        }
    }
    if (blocks.empty()) {
        return 0.0;
    }
    std::sort(blocks.begin(), blocks.end());
    const double gate = Mean(blocks, 0, blocks.size()) * kRangeGate;
    const auto gated = std::span(blocks).subspan(
        static_cast<std::size_t>(std::lower_bound(blocks.begin(), blocks.end(), gate) - blocks.begin()));
    if (gated.empty()) {
        return 0.0;
    }
    // The percentiles' places: the nearest rank of 10 % and 95 % of the way
    // from the first block to the last.
    const double last = static_cast<double>(gated.size() - 1);
    const double low = gated[static_cast<std::size_t>(last * 0.1 + 0.5)];
    const double high = gated[static_cast<std::size_t>(last * 0.95 + 0.5)];
    return EnergyToLkfs(high) - EnergyToLkfs(low);
}

}  // namespace keld::check
