#include "SpanMeasure.h"

#include <algorithm>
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

#include "LiveLoudness.h"
#include "LoudnessSteps.h"
#include "TruePeak.h"

namespace keld::check {

namespace {

/// Frames read at a time.
constexpr std::uint64_t kBlockFrames = 32768;

/// `value` rounded to hundredths; nothing when it is not finite (a span too
/// short or too quiet for the gates, digital silence).
std::optional<double> Figure(double value)
{
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    return std::round(value * 100.0) / 100.0;
}

/// A linear peak (1 is full scale) as dB rounded to hundredths; nothing for no peak.
std::optional<double> PeakDb(double peak)
{
    return Figure(20.0 * std::log10(peak));
}

/// The silence of the span: where the first and the last frame above the
/// threshold lie.
class SilenceScan {
public:
    SilenceScan(double thresholdDbfs, unsigned channels)
        : limit_(32768.0 * std::pow(10.0, thresholdDbfs / 20.0)), channels_(channels)
    {
    }

    /// Looks at `frames` frames that start at frame `position` of the span:
    /// forwards for the first frame above the threshold until one is found,
    /// then backwards from the last frame for the last one, so that a piece
    /// with sound near its end costs almost nothing.
    void Add(const std::int16_t* samples, std::uint64_t frames, std::uint64_t position)
    {
        std::uint64_t frame = 0;
        if (first_ == kNone) {
            while (frame < frames && !Above(samples + frame * channels_)) {
                ++frame;
            }
            if (frame == frames) {
                return;
            }
            first_ = position + frame;
        }
        for (std::uint64_t back = frames; back-- > frame;) {
            if (Above(samples + back * channels_)) {
                last_ = position + back;
                return;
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

    /// Whether one of the samples of `frame` is above the threshold.
    bool Above(const std::int16_t* frame) const
    {
        for (unsigned channel = 0; channel < channels_; ++channel) {
            if (std::abs(static_cast<int>(frame[channel])) > limit_) {
                return true;
            }
        }
        return false;
    }

    double limit_;
    unsigned channels_;
    std::uint64_t first_ = kNone;
    std::uint64_t last_ = 0;
};

/// The meters of a span: the step energies of its loudness and the peaks of
/// its channels. Split in two parts, the loudness is part 1 and the peaks
/// part 0 (whose thread also reads).
class Meters {
public:
    Meters(unsigned channels, std::uint32_t rate, bool split)
        : rate_(rate), split_(split), steps_(channels, rate), peaks_(channels, rate)
    {
    }

    bool Split() const { return split_; }

    /// Adds `frames` interleaved frames to the meters of `part` (0 or 1).
    void Add(int part, const std::int16_t* samples, std::size_t frames)
    {
        if (part == (split_ ? 1 : 0)) {
            AddLoudness(samples, frames);
        }
        if (part == 0) {
            peaks_.Feed(samples, frames);
        }
    }

    LoudnessFigures Figures(std::uint64_t measured) const
    {
        LoudnessFigures figures;
        figures.integrated = Figure(IntegratedLoudness(energies_));
        // The range of a span too short for one short-term block means nothing.
        figures.range = measured >= 3ULL * rate_ ? Figure(LoudnessRange(energies_)) : std::nullopt;
        if (measured == 0) {
            return figures;
        }
        figures.samplePeak = PeakDb(peaks_.SamplePeak());
        figures.truePeak = PeakDb(peaks_.TruePeak());
        return figures;
    }

    /// The short-term curve of the frames added, its first point after `from`.
    LoudnessCurve Curve(std::uint64_t from) const
    {
        LoudnessCurve curve;
        curve.stepFrames = steps_.StepFrames();
        curve.firstFrame = from;
        curve.points = points_;
        return curve;
    }

private:
    static constexpr std::size_t kShortTermSteps = 30;  // 3 s

    /// Feeds the step meter; each step it completes adds a point to the
    /// curve: the mean energy of the last 30 steps (a missing step counts as
    /// silence).
    void AddLoudness(const std::int16_t* samples, std::size_t frames)
    {
        const std::size_t before = energies_.size();
        steps_.Feed(samples, frames, energies_);
        for (std::size_t end = before + 1; end <= energies_.size(); ++end) {
            const double loudness = EnergyToLkfs(WindowEnergy(std::span(energies_).first(end), kShortTermSteps));
            points_.push_back(loudness >= kMeterFloorLkfs ? static_cast<float>(loudness)
                                                          : -std::numeric_limits<float>::infinity());
        }
    }

    std::uint32_t rate_;
    bool split_;
    LoudnessSteps steps_;
    std::vector<double> energies_;  ///< of each step completed
    std::vector<float> points_;
    TruePeakMeter peaks_;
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
    if (first < last) {
        const std::int16_t* span = samples + (first - s.fed) * s.channels;
        const auto count = static_cast<std::size_t>(last - first);
        // The silence is scanned with the loudness, which costs less than the
        // peaks: on the helper's thread when there is one.
        const auto loudnessAndSilence = [&] {
            s.meters.Add(1, span, count);
            s.silence.Add(span, count, first - s.from);
        };
        if (s.helper) {
            s.helper->Start(loudnessAndSilence);
            s.meters.Add(0, span, count);
            s.helper->Wait();
        } else {
            s.meters.Add(0, span, count);
            loudnessAndSilence();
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
                            std::uint64_t from, std::uint64_t to, double silenceThreshold, unsigned threads)
{
    SpanMeter meter(format, from, to, silenceThreshold, threads);
    meter.SkipTo(from);
    const unsigned channels = format.Channels;
    std::vector<std::int16_t> samples(kBlockFrames * channels);
    const std::uint64_t frameBytes = 2ULL * channels;
    for (std::uint64_t position = from; position < to;) {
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
