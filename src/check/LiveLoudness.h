// The loudness of audio as it plays: a meter fed the frames played, read at
// any moment for its momentary (400 ms) and short-term (3 s) loudness.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace keld::check {

/// The meters' floor: a window quieter than this (the absolute gate of the
/// integrated loudness) holds only digital silence or the fading tail of the
/// meter's filters after it, and reads as nothing.
inline constexpr double kMeterFloorLkfs = -70.0;

/// A reading of the live meter, in LKFS; nothing for a window not yet
/// filled since the reset or below the floor.
struct LiveReading {
    std::optional<double> momentary;  ///< the last 400 ms
    std::optional<double> shortTerm;  ///< the last 3 s
};

class LiveLoudnessMeter {
public:
    LiveLoudnessMeter();
    ~LiveLoudnessMeter();
    LiveLoudnessMeter(const LiveLoudnessMeter&) = delete;
    LiveLoudnessMeter& operator=(const LiveLoudnessMeter&) = delete;

    /// Forgets everything fed; frames fed from now have this rate and channel
    /// count. A format the meter cannot take (no channels, more than 8, a
    /// rate outside 8000 to 384000 Hz) leaves it reading nothing.
    void Reset(std::uint32_t rate, unsigned channels);
    /// Takes the next `frames` interleaved 16-bit frames.
    void Feed(const std::int16_t* samples, std::size_t frames);
    LiveReading Reading() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace keld::check
