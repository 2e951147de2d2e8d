// The true peak of 16-bit PCM: the highest magnitude of the signal between
// its samples as well as at them, estimated by oversampling the samples with
// a polyphase low-pass interpolator, fed in pieces of any size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace keld::check {

/// Measures the true peak and the sample peak of interleaved 16-bit frames
/// (1 to 8 channels) fed in order in pieces of any size; a piece's last
/// samples are interpolated with the next piece's first, as if the frames
/// came in one piece. The frames before the first are taken as silence, and
/// so are those after the last fed when the figures are read. Oversamples 4
/// times below 96 kHz, twice below 192 kHz and not at all from 192 kHz on.
class TruePeakMeter {
public:
    /// Samples interpolated on each side of a point between two samples.
    static constexpr std::size_t kTaps = 12;

    /// `channels` from 1 to 8, `rate` above 0.
    TruePeakMeter(unsigned channels, std::uint32_t rate);

    /// How many times a signal of `rate` Hz is oversampled (1, 2 or 4).
    static unsigned Oversampling(std::uint32_t rate);

    /// Takes the next `frames` interleaved frames.
    void Feed(const std::int16_t* samples, std::size_t frames);

    /// The highest magnitude of the samples and the points between them over
    /// all channels, full scale 1 (a magnitude of 32768); 0 before a frame
    /// is fed. Never below `SamplePeak`.
    double TruePeak() const;
    /// The highest magnitude of the samples fed, full scale 1.
    double SamplePeak() const;

private:
    /// Samples kept from one piece to the next: a point's taps reach 5
    /// samples back and 6 ahead of the sample before it.
    static constexpr std::size_t kHistory = kTaps - 1;
    static constexpr std::size_t kBlockFrames = 1024;

    /// The highest magnitude of the points between samples `begin` to `end`
    /// of `history` and the samples after each, `history` holding the 5
    /// samples before `begin` and the 6 after `end - 1` too.
    float InterpolatedPeak(const float* history, std::size_t begin, std::size_t end) const;

    unsigned channels_;
    unsigned factor_;
    /// Per point between two samples (`factor_ - 1` of them), its taps: the
    /// weight of each of the kTaps samples around it, the earliest first.
    std::vector<float> phases_;
    /// Per channel, kHistory samples carried over, then a block's new ones.
    std::vector<std::vector<float>> history_;
    float interpolatedPeak_ = 0.0F;  ///< full scale 32768
    int samplePeak_ = 0;
};

}  // namespace keld::check
