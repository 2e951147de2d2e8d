/*
 * Builds interleaved 16-bit PCM test signals and writes whole commercial files around them. Sine,
 * Silence and Joined make sample vectors, and PcmBytes turns them into data bytes. WriteCommercial
 * puts the span between two equal silent leads and places the four marks at the edges of the
 * leads. It also fills a CM record whose CMLength comes from the span's duration, then hands
 * everything to KeldFileBuilder. The second WriteCommercial overload and PassingSpan feed the
 * first one with the Commercial defaults.
 */
#include "Signals.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace keld::test {

Pcm Sine(double hz, double dbfs, double seconds, unsigned channels, std::uint32_t rate, double phase)
{
    // The peak comes from dBFS over full scale 32768: -6 dBFS gives about 16422. At 0 dBFS the
    // positive peak is 32768, which the clamp below holds at 32767.
    const double amplitude = 32768.0 * std::pow(10.0, dbfs / 20.0);
    // The frame count is rounded: 2.6 s at 48000 Hz gives 124800 frames.
    const auto frames = static_cast<std::size_t>(std::llround(seconds * rate));
    Pcm pcm;
    pcm.reserve(frames * channels);
    for (std::size_t i = 0; i < frames; ++i) {
        const double value = amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate + phase);
        const auto sample = static_cast<std::int16_t>(std::clamp(std::lround(value), -32768L, 32767L));
        // Each channel gets the same sample, so frame i takes `channels` consecutive entries.
        pcm.insert(pcm.end(), channels, sample);
    }
    return pcm;
}

Pcm Silence(std::uint64_t frames, unsigned channels)
{
    // The product is formed in 64 bits before it is narrowed to size_t.
    return Pcm(static_cast<std::size_t>(frames * channels), 0);
}

Pcm Joined(std::initializer_list<Pcm> pieces)
{
    Pcm joined;
    for (const Pcm& piece : pieces) {
        joined.insert(joined.end(), piece.begin(), piece.end());
    }
    return joined;
}

Bytes PcmBytes(const Pcm& pcm)
{
    Bytes bytes;
    bytes.reserve(pcm.size() * 2);
    for (const std::int16_t sample : pcm) {
        // Casting to uint16 keeps the two's-complement bit pattern, so -1 is written as 0xFFFF.
        AppendU16(bytes, static_cast<std::uint16_t>(sample));
    }
    return bytes;
}

std::string WriteCommercial(const std::string& path, const Commercial& commercial)
{
    // For example, 249600 stereo samples give 124800 frames.
    const auto spanFrames = static_cast<std::uint32_t>(commercial.span.size() / commercial.channels);
    char length[32];
    // %g drops trailing zeros: 124800 frames at 48000 Hz give "2.6", and 48000 frames give "1".
    std::snprintf(length, sizeof length, "%g", static_cast<double>(spanFrames) / commercial.rate);
    std::map<std::string, std::string> fields = {{"ClientName", "ADVERTISER"},
                                                 {"CMTitle", "TITLE"},
                                                 {"CMLength", length},
                                                 {"CommonCode", "ABCD123456"},
                                                 {"Limitation", "2099/12/31"}};
    // Caller fields replace the defaults of the same name. Names that are not among the defaults
    // are added.
    for (const auto& [name, text] : commercial.fields) {
        fields[name] = text;
    }
    const Pcm lead = Silence(commercial.lead, commercial.channels);
    const std::uint32_t standby = commercial.lead;
    // With lead 24000 and the default PassingSpan of 144000 frames, the marks fall at 0, 24000,
    // 168000 and 192000. The stop mark is the total frame count of lead, span and lead.
    const std::uint32_t end = standby + spanFrames;
    KeldFileBuilder builder;
    builder.Fmt(static_cast<std::uint16_t>(commercial.channels), commercial.rate)
        .BextChunk("")
        .CmcdChunk(fields)
        .Marks(0, standby, end, end + commercial.lead)
        .DataBytes(PcmBytes(Joined({lead, commercial.span, lead})));
    return builder.WriteTo(path);
}

std::string WriteCommercial(const std::string& path, Pcm span, std::map<std::string, std::string> fields)
{
    Commercial commercial;
    commercial.span = std::move(span);
    commercial.fields = std::move(fields);
    return WriteCommercial(path, commercial);
}

Pcm PassingSpan(double seconds, unsigned channels)
{
    // 9600 frames make 0.2 s only at 48000 Hz, the rate Sine uses by default here.
    const Pcm gap = Silence(9600, channels);
    return Joined({gap, Sine(1000.0, -24.0, seconds, channels), gap});
}

}  // namespace keld::test
