/*
 * Wraps a libebur128 meter held in a hidden State. Reset builds the meter in momentary and
 * short-term mode, but only for 1 to 8 channels at 8000 to 384000 Hz. Feed hands frames to it and
 * counts them. Reading reports each window only once the frames fed since the reset fill it, and
 * it reads nothing below the floor.
 */
#include "check/LiveLoudness.h"

#include <ebur128.h>

namespace keld::check {

namespace {

/// What `read` gives of `meter`; nothing below the floor.
std::optional<double> Loudness(ebur128_state* meter, int (*read)(ebur128_state*, double*))
{
    double value = 0.0;
    // Both a failed read and a value under kMeterFloorLkfs give nothing.
    return read(meter, &value) == EBUR128_SUCCESS && value >= kMeterFloorLkfs ? std::optional<double>(value)
                                                                              : std::nullopt;
}

}  // namespace

struct LiveLoudnessMeter::State {
    ebur128_state* meter = nullptr;
    std::uint64_t fed = 0;  ///< frames since the reset
    std::uint32_t rate = 0;
    unsigned channels = 0;

    ~State() { Destroy(); }
    void Destroy()
    {
        if (meter != nullptr) {
            ebur128_destroy(&meter);
        }
    }
};

LiveLoudnessMeter::LiveLoudnessMeter() : state_(std::make_unique<State>()) {}

LiveLoudnessMeter::~LiveLoudnessMeter() = default;

void LiveLoudnessMeter::Reset(std::uint32_t rate, unsigned channels)
{
    State& s = *state_;
    s.fed = 0;
    // The old meter is freed and left null, so a format refused below keeps Feed and Reading doing
    // nothing.
    s.Destroy();
    s.rate = rate;
    s.channels = channels;
    if (channels >= 1 && channels <= 8 && rate >= 8000 && rate <= 384000) {
        s.meter = ebur128_init(channels, rate, EBUR128_MODE_M | EBUR128_MODE_S);
    }
}

void LiveLoudnessMeter::Feed(const std::int16_t* samples, std::size_t frames)
{
    if (state_->meter != nullptr && frames > 0) {
        ebur128_add_frames_short(state_->meter, samples, frames);
        state_->fed += frames;
    }
}

LiveReading LiveLoudnessMeter::Reading() const
{
    const State& s = *state_;
    LiveReading reading;
    if (s.meter == nullptr) {
        return reading;
    }
    // This is 0.4 s in integers, fed ≥ 0.4 × rate: at 48000 Hz the momentary window appears after
    // 19200 frames.
    if (s.fed * 10 >= 4ULL * s.rate) {
        reading.momentary = Loudness(s.meter, ebur128_loudness_momentary);
    }
    // The short-term window needs 3 s, which is 144000 frames at 48000 Hz.
    if (s.fed >= 3ULL * s.rate) {
        reading.shortTerm = Loudness(s.meter, ebur128_loudness_shortterm);
    }
    return reading;
}

}  // namespace keld::check
