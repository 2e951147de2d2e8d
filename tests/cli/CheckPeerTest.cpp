// keld check against a peer meter: ffmpeg's ebur128 filter measures the same
// signals (whole files without marks, so both see the same samples).
#include <cmath>
#include <numbers>

#include "CliTestSupport.h"
#include "Signals.h"

namespace keld::test {
namespace {

struct PeerFigures {
    double integrated = NAN;
    double truePeak = NAN;  // dBTP
};

/// The last integrated loudness and true peak that ffmpeg reports in its
/// frames' metadata (full precision, unlike its summary).
PeerFigures PeerMeasure(const std::string& path)
{
    ProcessResult result;
    RunTool("ffmpeg", "ffmpeg",
            {"-nostdin", "-hide_banner", "-nostats", "-i", path, "-af",
             "ebur128=metadata=1:peak=true,ametadata=mode=print:file=-", "-f", "null", "-"},
            &result);
    PeerFigures figures;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("lavfi.r128.I=", 0) == 0) {
            figures.integrated = std::stod(line.substr(13));
        } else if (line.rfind("lavfi.r128.true_peak=", 0) == 0) {
            figures.truePeak = 20.0 * std::log10(std::stod(line.substr(21)));
        }
    }
    return figures;
}

std::string PlainWave(const std::string& path, const Pcm& pcm, unsigned channels = 2)
{
    return KeldFileBuilder().Fmt(static_cast<std::uint16_t>(channels)).DataBytes(PcmBytes(pcm)).WriteTo(path);
}

TEST(CheckPeer, shouldAgreeWithFfmpegOnIntegratedLoudnessAndTruePeak)
{
    TempDir dir;
    const std::string sample = dir.File("jingle.wav");
    MakeSample(sample, {"--seconds", "12", "--kind", "3"});
    // Tones whose levels change every second, with a quiet stretch the gate drops.
    Pcm steps;
    for (int i = 0; i < 10; ++i) {
        const Pcm tone = Sine(200.0 + 450.0 * i, -30.0 + 2.5 * (i % 5), 1.0);
        steps.insert(steps.end(), tone.begin(), tone.end());
    }
    steps = Joined({steps, Sine(500.0, -55.0, 4.0)});
    const std::string files[] = {
        sample,
        PlainWave(dir.File("steps.wav"), steps),
        // Its peak lies between the samples, 0.2 dB above them.
        PlainWave(dir.File("between.wav"), Sine(3000.0, -2.0, 5.0, 2, 48000, std::numbers::pi / 16)),
        PlainWave(dir.File("mono.wav"), Sine(997.0, -20.0, 5.0, 1), 1),
    };
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        PeerFigures peer;
        ASSERT_NO_FATAL_FAILURE(peer = PeerMeasure(file));
        const ProcessResult result = RunKeld({"check", "--json", file});
        ASSERT_TRUE(result.started);
        const Json loudness = Json::parse(result.out)[0]["loudness"];
        ASSERT_TRUE(loudness["integrated"].is_number()) << result.out;
        EXPECT_NEAR(loudness["integrated"].get<double>(), peer.integrated, 0.1);
        EXPECT_NEAR(loudness["truePeak"].get<double>(), peer.truePeak, 0.3);
    }
}

}  // namespace
}  // namespace keld::test
