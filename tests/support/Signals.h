// Test signals of 16-bit PCM and commercials built around them: tones at a
// given level, silence, and a KELD file whose span between the standby and
// end marks holds a given signal.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "KeldFileBuilder.h"

namespace keld::test {

/// Interleaved 16-bit samples.
using Pcm = std::vector<std::int16_t>;

/// A sine of `hz` whose peak is `dbfs` (full scale 32768), on every one of
/// `channels` channels alike, starting at `phase` radians.
Pcm Sine(double hz, double dbfs, double seconds, unsigned channels = 2, std::uint32_t rate = 48000, double phase = 0.0);
/// `frames` frames of digital silence.
Pcm Silence(std::uint64_t frames, unsigned channels = 2);
/// `a` followed by the pieces of `rest`.
Pcm Joined(std::initializer_list<Pcm> pieces);
/// The little-endian bytes of `pcm`.
Bytes PcmBytes(const Pcm& pcm);

/// A commercial: `lead` frames before the standby mark and after the end
/// mark (silence, with the start and stop marks at the data's ends), the
/// span `span` between them, a CM record with every field the rules ask
/// for (CMLength matching the span, Limitation 2099/12/31) overridden by
/// `fields`.
struct Commercial {
    Pcm span;
    unsigned channels = 2;
    std::uint32_t rate = 48000;
    std::uint32_t lead = 24000;
    std::map<std::string, std::string> fields;
};

/// The file of `commercial`, written to `path`; returns `path`.
std::string WriteCommercial(const std::string& path, const Commercial& commercial);
/// The same with the span and fields given, the rest as `Commercial` has it.
std::string WriteCommercial(const std::string& path, Pcm span, std::map<std::string, std::string> fields = {});

/// A span that passes every default rule: 0.2 s of silence, `seconds` of a
/// 1 kHz sine at -24 dBFS (stereo: -24 LKFS), 0.2 s of silence.
Pcm PassingSpan(double seconds = 2.6, unsigned channels = 2);

}  // namespace keld::test
