#include "SpanMeasure.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace keld::check {

namespace {

/// Frames read at a time.
constexpr std::uint64_t kBlockFrames = 32768;

struct StateDeleter {
    void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};
using MeterState = std::unique_ptr<ebur128_state, StateDeleter>;

/// `value` rounded to hundredths; nothing when it is not finite (a span too
/// short or too quiet for the gates, digital silence).
std::optional<double> Figure(int status, double value)
{
    if (status != EBUR128_SUCCESS || !std::isfinite(value)) {
        return std::nullopt;
    }
    return std::round(value * 100.0) / 100.0;
}

/// The highest peak of all channels as dB (a linear peak of 1 is 0 dB).
std::optional<double> PeakDb(ebur128_state* state, int (*peakOf)(ebur128_state*, unsigned int, double*))
{
    double highest = 0.0;
    for (unsigned int channel = 0; channel < state->channels; ++channel) {
        double peak = 0.0;
        if (peakOf(state, channel, &peak) != EBUR128_SUCCESS) {
            return std::nullopt;
        }
        highest = std::max(highest, peak);
    }
    return Figure(EBUR128_SUCCESS, 20.0 * std::log10(highest));
}

/// The silence of the span: where the first and the last frame above the
/// threshold lie.
class SilenceScan {
public:
    SilenceScan(double thresholdDbfs, unsigned channels)
        : limit_(32768.0 * std::pow(10.0, thresholdDbfs / 20.0)), channels_(channels)
    {
    }

    /// Looks at `frames` frames that start at frame `position` of the span.
    void Add(const std::int16_t* samples, std::uint64_t frames, std::uint64_t position)
    {
        for (std::uint64_t frame = 0; frame < frames; ++frame) {
            for (unsigned channel = 0; channel < channels_; ++channel) {
                if (std::abs(static_cast<int>(samples[frame * channels_ + channel])) > limit_) {
                    first_ = std::min(first_, position + frame);
                    last_ = position + frame;
                    break;
                }
            }
        }
    }

    void Finish(std::uint64_t length, SpanMeasurement& result) const
    {
        const bool any = first_ != kNone;
        result.headFrames = any ? first_ : length;
        result.tailFrames = any ? length - last_ - 1 : length;
    }

private:
    static constexpr std::uint64_t kNone = UINT64_MAX;
    double limit_;
    unsigned channels_;
    std::uint64_t first_ = kNone;
    std::uint64_t last_ = 0;
};

}  // namespace

bool CanMeasure(const WaveFormat& format)
{
    return format.FormatTag == 1 && format.BitsPerSample == 16 && format.Channels >= 1 && format.Channels <= 8
           && format.BlockAlign == 2 * format.Channels && format.SamplesPerSec >= 8000
           && format.SamplesPerSec <= 384000;
}

SpanMeasurement MeasureSpan(ByteSource& source, std::uint64_t dataPosition, const WaveFormat& format,
                            std::uint64_t from, std::uint64_t to, double silenceThreshold)
{
    SpanMeasurement result;
    const unsigned channels = format.Channels;
    const MeterState meter(ebur128_init(channels, format.SamplesPerSec,
                                        EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK
                                            | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_HISTOGRAM));
    if (!meter) {
        result.complete = false;
        return result;
    }
    SilenceScan silence(silenceThreshold, channels);
    std::vector<std::int16_t> samples(kBlockFrames * channels);
    const std::uint64_t frameBytes = 2ULL * channels;
    std::uint64_t measured = 0;
    for (std::uint64_t position = from; position < to;) {
        const std::uint64_t want = std::min(kBlockFrames, to - position);
        const std::size_t bytes = source.ReadAt(dataPosition + position * frameBytes, samples.data(),
                                                static_cast<std::size_t>(want * frameBytes));
        const std::uint64_t frames = bytes / frameBytes;
        // The data is little-endian, as is every machine this runs on.
        ebur128_add_frames_short(meter.get(), samples.data(), static_cast<std::size_t>(frames));
        silence.Add(samples.data(), frames, position - from);
        position += frames;
        measured = position - from;
        if (frames < want) {
            result.complete = false;
            break;
        }
    }
    silence.Finish(measured, result);
    double value = 0.0;
    int status = ebur128_loudness_global(meter.get(), &value);
    result.loudness.integrated = Figure(status, value);
    status = ebur128_loudness_range(meter.get(), &value);
    // The range of a span too short for one short-term block means nothing.
    result.loudness.range = measured >= 3ULL * format.SamplesPerSec ? Figure(status, value) : std::nullopt;
    result.loudness.truePeak = measured > 0 ? PeakDb(meter.get(), ebur128_true_peak) : std::nullopt;
    result.loudness.samplePeak = measured > 0 ? PeakDb(meter.get(), ebur128_sample_peak) : std::nullopt;
    return result;
}

}  // namespace keld::check
