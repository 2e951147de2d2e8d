#include "SpanMeasure.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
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

/// The highest peak of all channels of `states` as dB (a linear peak of 1 is 0 dB).
std::optional<double> PeakDb(const std::vector<ebur128_state*>& states,
                             int (*peakOf)(ebur128_state*, unsigned int, double*))
{
    double highest = 0.0;
    for (ebur128_state* state : states) {
        for (unsigned int channel = 0; channel < state->channels; ++channel) {
            double peak = 0.0;
            if (peakOf(state, channel, &peak) != EBUR128_SUCCESS) {
                return std::nullopt;
            }
            highest = std::max(highest, peak);
        }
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

/// The meters of a span: one for the loudness of all channels and, unless
/// the work is split in two parts, for their true peaks too. Split, each
/// channel has a true-peak meter of its own (a channel's true peak does not
/// depend on the others): the loudness and the even channels in part 1,
/// the odd channels in part 0 (whose thread also reads and scans the silence).
class Meters {
public:
    Meters(unsigned channels, std::uint32_t rate, bool split) : channels_(channels), rate_(rate)
    {
        constexpr int kLoudness = EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_HISTOGRAM;
        loudness_.reset(ebur128_init(channels, rate, split ? kLoudness : kLoudness | EBUR128_MODE_TRUE_PEAK));
        for (unsigned channel = 0; split && channel < channels; ++channel) {
            peaks_.emplace_back(ebur128_init(1, rate, EBUR128_MODE_TRUE_PEAK));
            mono_.emplace_back(kBlockFrames);
        }
    }

    bool Valid() const
    {
        return loudness_ && std::all_of(peaks_.begin(), peaks_.end(), [](const MeterState& m) { return m != nullptr; });
    }
    bool Split() const { return !peaks_.empty(); }

    /// Adds `frames` interleaved frames to the meters of `part` (0 or 1).
    void Add(int part, const std::int16_t* samples, std::size_t frames)
    {
        if (part == (Split() ? 1 : 0)) {
            ebur128_add_frames_short(loudness_.get(), samples, frames);
        }
        for (unsigned channel = 0; channel < peaks_.size(); ++channel) {
            if (static_cast<int>(channel % 2) != 1 - part) {
                continue;
            }
            std::vector<std::int16_t>& mono = mono_[channel];
            for (std::size_t frame = 0; frame < frames; ++frame) {
                mono[frame] = samples[frame * channels_ + channel];
            }
            ebur128_add_frames_short(peaks_[channel].get(), mono.data(), frames);
        }
    }

    LoudnessFigures Figures(std::uint64_t measured) const
    {
        LoudnessFigures figures;
        double value = 0.0;
        int status = ebur128_loudness_global(loudness_.get(), &value);
        figures.integrated = Figure(status, value);
        status = ebur128_loudness_range(loudness_.get(), &value);
        // The range of a span too short for one short-term block means nothing.
        figures.range = measured >= 3ULL * rate_ ? Figure(status, value) : std::nullopt;
        if (measured == 0) {
            return figures;
        }
        figures.samplePeak = PeakDb({loudness_.get()}, ebur128_sample_peak);
        if (peaks_.empty()) {
            figures.truePeak = PeakDb({loudness_.get()}, ebur128_true_peak);
        } else {
            std::vector<ebur128_state*> states;
            for (const MeterState& meter : peaks_) {
                states.push_back(meter.get());
            }
            figures.truePeak = PeakDb(states, ebur128_true_peak);
        }
        return figures;
    }

private:
    unsigned channels_;
    std::uint32_t rate_;
    MeterState loudness_;
    std::vector<MeterState> peaks_;
    std::vector<std::vector<std::int16_t>> mono_;
};

/// A second thread that runs one job at a time for the caller.
class Helper {
public:
    Helper()
        : thread_([this] {
              std::unique_lock lock(mutex_);
              for (;;) {
                  changed_.wait(lock, [this] { return job_ || stop_; });
                  if (!job_) {
                      return;
                  }
                  lock.unlock();
                  job_();
                  lock.lock();
                  job_ = nullptr;
                  changed_.notify_all();
              }
          })
    {
    }
    ~Helper()
    {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    /// Starts `job` on the helper's thread; the last one must be done.
    void Start(std::function<void()> job)
    {
        {
            const std::lock_guard lock(mutex_);
            job_ = std::move(job);
        }
        changed_.notify_all();
    }
    /// Waits until the job started last is done.
    void Wait()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !job_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> job_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace

bool CanMeasure(const WaveFormat& format)
{
    return format.FormatTag == 1 && format.BitsPerSample == 16 && format.Channels >= 1 && format.Channels <= 8
           && format.BlockAlign == 2 * format.Channels && format.SamplesPerSec >= 8000
           && format.SamplesPerSec <= 384000;
}

SpanMeasurement MeasureSpan(ByteSource& source, std::uint64_t dataPosition, const WaveFormat& format,
                            std::uint64_t from, std::uint64_t to, double silenceThreshold, unsigned threads)
{
    SpanMeasurement result;
    const unsigned channels = format.Channels;
    Meters meters(channels, format.SamplesPerSec, threads > 1 && channels > 1);
    if (!meters.Valid()) {
        result.complete = false;
        return result;
    }
    std::optional<Helper> helper;
    if (meters.Split()) {
        helper.emplace();
    }
    SilenceScan silence(silenceThreshold, channels);
    std::vector<std::int16_t> samples(kBlockFrames * channels);
    const std::uint64_t frameBytes = 2ULL * channels;
    std::uint64_t measured = 0;
    for (std::uint64_t position = from; position < to;) {
        const std::uint64_t want = std::min(kBlockFrames, to - position);
        const std::size_t bytes = source.ReadAt(dataPosition + position * frameBytes, samples.data(),
                                                static_cast<std::size_t>(want * frameBytes));
        const auto frames = static_cast<std::size_t>(bytes / frameBytes);
        // The data is little-endian, as is every machine this runs on.
        if (helper) {
            helper->Start([&] { meters.Add(1, samples.data(), frames); });
        }
        meters.Add(0, samples.data(), frames);
        silence.Add(samples.data(), frames, position - from);
        if (helper) {
            helper->Wait();
        }
        position += frames;
        measured = position - from;
        if (frames < want) {
            result.complete = false;
            break;
        }
    }
    silence.Finish(measured, result);
    result.loudness = meters.Figures(measured);
    return result;
}

}  // namespace keld::check
