// keld energy: the energy data of 16-bit PCM, and its refusal of other sample sizes.
#include <filesystem>

#include "CliTestSupport.h"

namespace keld::test {
namespace {

// The energy header is 568 bytes and holds the channel count as a u32 at offset 556. Records
// follow it.
constexpr std::size_t kHeaderSize = 568;

class CliEnergyOfSample : public ::testing::TestWithParam<int> {
protected:
    TempDir dir;
};

TEST_P(CliEnergyOfSample, shouldWriteTheHeaderAndOneRecordPerBlockOf384Frames)
{
    const int channels = GetParam();
    // "--seconds 1" gives a file 2 s long, as the size check below counts.
    const std::string path =
        MakeSample(dir.File("jingle.wav"), {"--seconds", "1", "--channels", std::to_string(channels)});
    const std::string output = dir.File("jingle.energy");
    const ProcessResult result = RunKeld({"energy", path, "-o", output});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");

    const Bytes energy = ReadFileBytes(output);
    // 2 s at 48 kHz: 96000 frames, 250 blocks of 2 bytes per channel.
    ASSERT_EQ(energy.size(), kHeaderSize + 250U * 2 * static_cast<unsigned>(channels));
    EXPECT_EQ(std::string(energy.begin(), energy.begin() + 12), std::string("ENERGY FILE\0", 12));
    // The source is named without its folder.
    EXPECT_EQ(std::string(energy.begin() + 32, energy.begin() + 43), std::string("jingle.wav\0", 11));
    // The channel count stored in the header must match the sample's.
    EXPECT_EQ(U32At(energy, 556), static_cast<std::uint32_t>(channels));
    // The half second of lead-in is silent; the jingle is not.
    EXPECT_EQ(energy[kHeaderSize] | energy[kHeaderSize + 1], 0);
    // Block 125 starts at 125 * 384 = 48000 frames, 1.0 s in, which lies within the jingle.
    const auto middle = kHeaderSize + 125U * 2 * static_cast<unsigned>(channels);
    EXPECT_NE(energy[middle] | energy[middle + 1], 0);
}

// Test names end in Mono or Stereo, not in the raw parameter.
INSTANTIATE_TEST_SUITE_P(Channels, CliEnergyOfSample, ::testing::Values(1, 2), [](const auto& info) {
    return info.param == 1 ? std::string("Mono") : std::string("Stereo");
});

class CliEnergy : public ::testing::Test {
protected:
    TempDir dir;
};

// Writes count frames of left then right. Each signed sample is stored through a cast to u16 with
// AppendU16.
Bytes StereoFrames(std::size_t count, std::int16_t left, std::int16_t right)
{
    Bytes bytes;
    for (std::size_t i = 0; i < count; ++i) {
        AppendU16(bytes, static_cast<std::uint16_t>(left));
        AppendU16(bytes, static_cast<std::uint16_t>(right));
    }
    return bytes;
}

TEST_F(CliEnergy, shouldAverageTheAbsoluteSamplesOfEachChannelOverWholeBlocks)
{
    // Two whole blocks of 384 frames plus 100 frames that make no whole block.
    Bytes samples = StereoFrames(384, -1000, 500);
    Bytes loudest = StereoFrames(384, 300, -32768);
    Bytes partial = StereoFrames(100, 20000, 20000);
    samples.insert(samples.end(), loudest.begin(), loudest.end());
    samples.insert(samples.end(), partial.begin(), partial.end());
    // The data follows other chunks, as in a delivered file.
    const std::string path = KeldFileBuilder()
                                 .BextChunk("remarks")
                                 .Fmt()
                                 .CmcdChunk({{"CMTitle", "energy"}})
                                 .DataBytes(samples)
                                 .Marks(0, 0, 868, 868)
                                 .WriteTo(dir.File("blocks.wav"));
    const std::string output = dir.File("blocks.energy");
    const ProcessResult result = RunKeld({"energy", path, "-o", output});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    const Bytes energy = ReadFileBytes(output);
    // Only two records of two channels at two bytes each: the 100-frame remainder adds nothing.
    ASSERT_EQ(energy.size(), kHeaderSize + 2 * 4);
    Bytes expected;
    // One value per channel per block, in channel order. The absolute values are 1000 and 500,
    // then 300 and 32768. 32768 fits in u16 but not in i16.
    for (const std::uint16_t value : std::initializer_list<std::uint16_t>{1000, 500, 300, 32768}) {
        AppendU16(expected, value);
    }
    EXPECT_EQ(Bytes(energy.begin() + kHeaderSize, energy.end()), expected);
}

TEST_F(CliEnergy, shouldRefuseSamplesOfOtherThan16BitsWithoutWritingAnything)
{
    for (const std::uint16_t bits : std::initializer_list<std::uint16_t>{8, 24}) {
        // Two channels at bits / 8 bytes give 2 bytes per frame at 8 bits and 6 at 24. Four blocks
        // of 0x40 bytes follow.
        const std::size_t frameBytes = 2U * bits / 8;
        const std::string path = KeldFileBuilder()
                                     .Fmt(2, 48000, bits)
                                     .DataBytes(Bytes(frameBytes * 384 * 4, 0x40))
                                     .WriteTo(dir.File(std::to_string(bits) + "-bit.wav"));
        const std::string output = dir.File(std::to_string(bits) + "-bit.energy");
        const ProcessResult result = RunKeld({"energy", path, "-o", output});
        EXPECT_EQ(result.exitCode, 1) << bits;
        const std::vector<std::string> lines = result.ErrLines();
        ASSERT_EQ(lines.size(), 1U) << result.err;
        // Only the start of the message is fixed, and the rest of the line is free.
        EXPECT_EQ(lines[0].rfind("error: " + path + " is not 16-bit PCM", 0), 0U) << lines[0];
        // A refused file must leave no output file behind.
        EXPECT_FALSE(std::filesystem::exists(output)) << bits;
    }
}

TEST_F(CliEnergy, shouldFailWhenTheOutputCannotBeWritten)
{
    const std::string path = MakeSample(dir.File("jingle.wav"), {"--seconds", "1"});
    // The parent folder does not exist, so the output cannot be created. The run exits with 1 and
    // one error line.
    const std::string output = dir.File("no-such-folder/jingle.energy");
    const ProcessResult result = RunKeld({"energy", path, "-o", output});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.ErrLines(), std::vector<std::string>{"error: cannot write " + output});
}

}  // namespace
}  // namespace keld::test
