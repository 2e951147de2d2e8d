#include "check/SpanMeasure.h"

#include <ebur128.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "check/LiveLoudness.h"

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

/// The highest of the channels' peaks that `peakOf` reads from `states`
/// (1 is full scale), as dB rounded to hundredths; nothing for no peak.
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

/// The meters of a span, all libebur128's: one for the loudness of all
/// channels and, unless the work is split in two parts, for their true peaks
/// too. Split, each channel has a true-peak meter of its own (a channel's
/// true peak does not depend on the others): the loudness and the even
/// channels in part 1, the odd channels in part 0 (whose thread also reads
/// and scans the silence).
class Meters {
public:
    Meters(unsigned channels, std::uint32_t rate, bool split)
        : channels_(channels), rate_(rate), stepFrames_(rate * kStepMs / 1000)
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
            AddLoudness(samples, frames);
        }
        for (unsigned channel = 0; channel < peaks_.size(); ++channel) {
            if (static_cast<int>(channel % 2) != 1 - part) {
                continue;
            }
            std::vector<std::int16_t>& mono = mono_[channel];
            for (std::size_t done = 0; done < frames;) {
                const std::size_t take = std::min(frames - done, mono.size());
                for (std::size_t frame = 0; frame < take; ++frame) {
                    mono[frame] = samples[(done + frame) * channels_ + channel];
                }
                ebur128_add_frames_short(peaks_[channel].get(), mono.data(), take);
                done += take;
            }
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
        std::vector<ebur128_state*> truePeaks;
        for (const MeterState& meter : peaks_) {
            truePeaks.push_back(meter.get());
        }
        figures.truePeak = PeakDb(Split() ? truePeaks : std::vector{loudness_.get()}, ebur128_true_peak);
        return figures;
    }

    /// The short-term curve of the frames added, its first point after `from`.
    LoudnessCurve Curve(std::uint64_t from) const
    {
        LoudnessCurve curve;
        curve.stepFrames = stepFrames_;
        curve.firstFrame = from;
        curve.points = points_;
        return curve;
    }

private:
    static constexpr unsigned kStepMs = 100;
    static constexpr std::size_t kShortTermSteps = 30;  // 3 s

    /// Feeds the loudness meter, stopping at each step's end for a point of
    /// the curve: the step's mean energy (the meter's loudness of its last
    /// 100 ms taken back to energy) joins the last steps', and their mean over
    /// 3 s is the point (a missing step counts as silence, as in the meter's
    /// own window). So the curve costs one 100-ms sum per step instead of a
    /// 3-s one.
    void AddLoudness(const std::int16_t* samples, std::size_t frames)
    {
        while (frames > 0) {
            const std::size_t take = std::min<std::size_t>(frames, stepFrames_ - inStep_);
            ebur128_add_frames_short(loudness_.get(), samples, take);
            samples += take * channels_;
            frames -= take;
            inStep_ += static_cast<std::uint32_t>(take);
            if (inStep_ == stepFrames_) {
                inStep_ = 0;
                AddPoint();
            }
        }
    }

    void AddPoint()
    {
        double stepLoudness = -HUGE_VAL;
        ebur128_loudness_window(loudness_.get(), kStepMs, &stepLoudness);
        stepEnergy_[points_.size() % kShortTermSteps] =
            std::isfinite(stepLoudness) ? std::pow(10.0, (stepLoudness + 0.691) / 10.0) : 0.0;
        double sum = 0.0;
        for (const double energy : stepEnergy_) {
            sum += energy;
        }
        const double mean = sum / kShortTermSteps;
        const double loudness = mean > 0.0 ? 10.0 * std::log10(mean) - 0.691 : -HUGE_VAL;
        points_.push_back(loudness >= kMeterFloorLkfs ? static_cast<float>(loudness)
                                                      : -std::numeric_limits<float>::infinity());
    }

    unsigned channels_;
    std::uint32_t rate_;
    std::uint32_t stepFrames_;
    std::uint32_t inStep_ = 0;
    std::array<double, kShortTermSteps> stepEnergy_{};
    std::vector<float> points_;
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

struct SpanMeter::State {
    State(const WaveFormat& format, std::uint64_t from, std::uint64_t to, double silenceThreshold, unsigned threads)
        : channels(format.Channels),
          from(from),
          to(std::max(from, to)),
          meters(channels, format.SamplesPerSec, threads > 1),
          silence(silenceThreshold, channels)
    {
        if (meters.Split()) {
            helper.emplace();
        }
    }

    unsigned channels;
    std::uint64_t from;
    std::uint64_t to;
    std::uint64_t fed = 0;  ///< frames of the data chunk fed so far
    Meters meters;
    SilenceScan silence;
    std::optional<Helper> helper;
    std::vector<std::uint8_t> partial;  ///< the start of a frame split between two pieces
    std::vector<std::int16_t> scratch;  ///< whole frames of a piece, aligned
};

SpanMeter::SpanMeter(const WaveFormat& format, std::uint64_t from, std::uint64_t to, double silenceThreshold,
                     unsigned threads)
    : state_(std::make_unique<State>(format, from, to, silenceThreshold, threads))
{
}

SpanMeter::~SpanMeter() = default;

void SpanMeter::Feed(const std::int16_t* samples, std::size_t frames)
{
    State& s = *state_;
    const std::uint64_t first = std::max(s.fed, s.from);
    const std::uint64_t last = std::min(s.fed + frames, s.to);
    if (first < last && s.meters.Valid()) {
        const std::int16_t* span = samples + (first - s.fed) * s.channels;
        const auto count = static_cast<std::size_t>(last - first);
        if (s.helper) {
            s.helper->Start([&] { s.meters.Add(1, span, count); });
        }
        s.meters.Add(0, span, count);
        s.silence.Add(span, count, first - s.from);
        if (s.helper) {
            s.helper->Wait();
        }
    }
    s.fed += frames;
}

void SpanMeter::FeedBytes(std::span<const std::uint8_t> bytes)
{
    State& s = *state_;
    const std::size_t frameBytes = 2U * s.channels;
    std::int16_t frame[8];
    if (!s.partial.empty()) {
        const std::size_t take = std::min(frameBytes - s.partial.size(), bytes.size());
        s.partial.insert(s.partial.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
        bytes = bytes.subspan(take);
        if (s.partial.size() < frameBytes) {
            return;
        }
        std::memcpy(frame, s.partial.data(),
                    frameBytes);  // the data is little-endian, as is every machine this runs on
        s.partial.clear();
        Feed(frame, 1);
    }
    const std::size_t wholeFrames = bytes.size() / frameBytes;
    s.scratch.resize(static_cast<std::size_t>(std::min<std::uint64_t>(wholeFrames, kBlockFrames)) * s.channels);
    for (std::size_t done = 0; done < wholeFrames;) {
        const auto frames = static_cast<std::size_t>(std::min<std::uint64_t>(wholeFrames - done, kBlockFrames));
        std::memcpy(s.scratch.data(), bytes.data() + done * frameBytes, frames * frameBytes);
        Feed(s.scratch.data(), frames);
        done += frames;
    }
    const std::span<const std::uint8_t> rest = bytes.subspan(wholeFrames * frameBytes);
    s.partial.assign(rest.begin(), rest.end());
}

void SpanMeter::SkipTo(std::uint64_t frame)
{
    state_->fed = std::max(state_->fed, std::min(frame, state_->from));
}

bool SpanMeter::NeedsFrames() const
{
    return state_->fed < state_->to;
}

SpanMeasurement SpanMeter::Measurement() const
{
    const State& s = *state_;
    SpanMeasurement result;
    if (!s.meters.Valid()) {
        result.complete = false;
        return result;
    }
    const std::uint64_t measured = std::clamp(s.fed, s.from, s.to) - s.from;
    result.complete = s.fed >= s.to;
    s.silence.Finish(measured, result);
    result.loudness = s.meters.Figures(measured);
    return result;
}

LoudnessCurve SpanMeter::Curve() const
{
    return state_->meters.Curve(state_->from);
}

SpanMeasurement MeasureSpan(ByteSource& source, std::uint64_t dataPosition, const WaveFormat& format,
                            std::uint64_t from, std::uint64_t to, double silenceThreshold, unsigned threads,
                            const std::stop_token& stop)
{
    SpanMeter meter(format, from, to, silenceThreshold, threads);
    meter.SkipTo(from);
    const unsigned channels = format.Channels;
    std::vector<std::int16_t> samples(kBlockFrames * channels);
    const std::uint64_t frameBytes = 2ULL * channels;
    for (std::uint64_t position = from; position < to && !stop.stop_requested();) {
        const std::uint64_t want = std::min(kBlockFrames, to - position);
        const std::size_t bytes = source.ReadAt(dataPosition + position * frameBytes, samples.data(),
                                                static_cast<std::size_t>(want * frameBytes));
        const auto frames = static_cast<std::size_t>(bytes / frameBytes);
        // The data is little-endian, as is every machine this runs on.
        meter.Feed(samples.data(), frames);
        position += frames;
        if (frames < want) {
            break;
        }
    }
    return meter.Measurement();
}

}  // namespace keld::check
