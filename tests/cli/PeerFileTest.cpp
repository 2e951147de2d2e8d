// Files written by other programs (sox, ffmpeg), read through keld info --json.
#include "CliTestSupport.h"

namespace keld::test {
namespace {

class CliPeerFiles : public ::testing::Test {
protected:
    TempDir dir;
};

// sox synthesizes one second of a 440 Hz sine at 48000 frames per second, 2 channels and 16 bits,
// so the data is 48000 frames of 4 bytes each.
TEST_F(CliPeerFiles, shouldReadAPlainWaveWrittenBySox)
{
    const std::string path = dir.File("sox.wav");
    ASSERT_NO_FATAL_FAILURE(RunTool(
        "sox", "sox", {"-n", "-r", "48000", "-c", "2", "-b", "16", path, "synth", "1", "sine", "440", "vol", "0.5"}));

    const ProcessResult result = RunKeld({"info", path, "--json"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const Json info = Json::parse(result.out);
    EXPECT_EQ(info["kind"], 3);
    // avgBytesPerSec is 48000 × 4 = 192000, and blockAlign is 2 channels × 2 bytes = 4.
    EXPECT_EQ(info["format"], (Json{{"formatTag", 1},
                                    {"channels", 2},
                                    {"samplesPerSec", 48000},
                                    {"avgBytesPerSec", 192000},
                                    {"blockAlign", 4},
                                    {"bitsPerSample", 16}}));
    EXPECT_EQ(info["data"]["size"], 48000 * 4);
    // Nothing follows the samples in a file that sox writes.
    const Bytes bytes = ReadFileBytes(path);
    EXPECT_EQ(info["data"]["position"].get<std::size_t>() + 48000 * 4, bytes.size());
    // The RIFF size excludes the 8 bytes of the RIFF id and the size field itself.
    EXPECT_EQ(info["riff"]["size"], bytes.size() - 8);
    EXPECT_EQ(info["cues"], Json::array());
    EXPECT_EQ(info["remarks"], "");

    // 48000 frames: 125 blocks of 384.
    const std::string energy = dir.File("sox.energy");
    ASSERT_EQ(RunKeld({"energy", path, "-o", energy}).exitCode, 0);
    // The energy file is a fixed 568 bytes plus 4 bytes per block. 48000 / 384 = 125 blocks gives
    // 1068 bytes.
    EXPECT_EQ(ReadFileBytes(energy).size(), 568U + 125 * 4);
}

/// Descriptions that ffmpeg writes into bext; 256 characters fill the
/// Description with no NUL before the originator that follows it.
struct Description {
    std::string text;
};

// gtest prints parameters through PrintTo. Printing only the length keeps a 256-character
// description out of test names and failure messages.
void PrintTo(const Description& d, std::ostream* os)
{
    *os << d.text.size() << " characters";
}

class CliPeerBext : public CliPeerFiles, public ::testing::WithParamInterface<Description> {};

TEST_P(CliPeerBext, shouldReadTheDescriptionOfABroadcastWaveWrittenByFfmpegAsRemarks)
{
    const std::string path = dir.File("ffmpeg.wav");
    const std::string& description = GetParam().text;
    ASSERT_NO_FATAL_FAILURE(RunTool("ffmpeg", "ffmpeg", {"-nostdin",    "-hide_banner",
                                                         "-loglevel",   "error",
                                                         "-f",          "lavfi",
                                                         "-i",          "sine=frequency=440:duration=1",
                                                         "-ar",         "48000",
                                                         "-ac",         "2",
                                                         "-c:a",        "pcm_s16le",
                                                         "-write_bext", "1",
                                                         "-metadata",   "description=" + description,
                                                         "-metadata",   "originator=PEER",
                                                         "-y",          path}));

    const ProcessResult result = RunKeld({"info", path, "--json"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const Json info = Json::parse(result.out);
    EXPECT_EQ(info["kind"], 2);
    EXPECT_EQ(info["remarks"], description);
    EXPECT_EQ(info["format"]["formatTag"], 1);
    EXPECT_EQ(info["format"]["channels"], 2);
    EXPECT_EQ(info["format"]["samplesPerSec"], 48000);
    EXPECT_EQ(info["format"]["bitsPerSample"], 16);
    EXPECT_EQ(info["data"]["size"], 48000 * 4);
    const Bytes bytes = ReadFileBytes(path);
    const auto position = info["data"]["position"].get<std::size_t>();
    // Guards the read below: the whole data lies inside the file, and the position is past a chunk
    // header.
    ASSERT_LE(position + 48000 * 4, bytes.size());
    // The 32-bit value just before the samples must be the data chunk's size, 192000. This shows
    // that the position points at the samples themselves, not at the chunk header.
    EXPECT_EQ(U32At(bytes, position - 4), 48000U * 4);
}

// The name generator gives each instance a distinct, valid test name: "FullDescription" for the
// 256-character text, "Short" for the other.
INSTANTIATE_TEST_SUITE_P(Descriptions, CliPeerBext,
                         ::testing::Values(Description{"Spot 42, air from 12/15 (morning slot)"},
                                           Description{std::string(256, 'D')}),
                         [](const auto& info) { return info.param.text.size() == 256 ? "FullDescription" : "Short"; });

}  // namespace
}  // namespace keld::test
