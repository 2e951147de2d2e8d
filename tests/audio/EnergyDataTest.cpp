/*
 * Checks how energy data is built from interleaved 16-bit samples: a fixed header, then one record
 * per whole block of 384 frames, holding each channel's mean absolute value as a little-endian
 * 16-bit number. Pcm makes the sample bytes, and U32At and U16At read header fields and records
 * back. The whole-buffer BuildEnergyData is the reference: the piecewise EnergyBuilder and the
 * file and descriptor readers must match it byte for byte, with the same progress reports.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

#include "KeldFileBuilder.h"
#include "TestSupport.h"
#include "audio/EnergyData.h"
#include "model/FileSystem.h"

namespace keld {
namespace {

using test::Bytes;

/// Interleaved 16-bit samples of `frames` frames; `value(frame, channel)`.
template <typename F>
Bytes Pcm(std::uint32_t frames, unsigned channels, F value)
{
    Bytes bytes;
    for (std::uint32_t f = 0; f < frames; ++f) {
        for (unsigned c = 0; c < channels; ++c) {
            // Going through int16_t keeps a negative value as its two's-complement bit pattern, so
            // -1 is stored as 0xFFFF; a frame's channels lie next to each other.
            test::AppendU16(bytes, static_cast<std::uint16_t>(static_cast<std::int16_t>(value(f, c))));
        }
    }
    return bytes;
}

std::uint32_t U32At(const std::vector<std::uint8_t>& data, std::size_t offset)
{
    // Little-endian; the top byte is widened before the 24-bit shift so a byte of 0x80 or more is
    // not shifted into a signed int's sign bit.
    return data[offset] | data[offset + 1] << 8 | data[offset + 2] << 16
           | static_cast<std::uint32_t>(data[offset + 3]) << 24;
}

std::uint16_t U16At(const std::vector<std::uint8_t>& data, std::size_t offset)
{
    return static_cast<std::uint16_t>(data[offset] | data[offset + 1] << 8);
}

TEST(EnergyData, shouldWriteTheHeaderByteForByte)
{
    // Zero frames and no samples give the header alone.
    const auto data = BuildEnergyData("/some/folder/spot.wav", 2, 0, {});
    ASSERT_EQ(data.size(), kEnergyHeaderSize);
    Bytes expected(kEnergyHeaderSize, 0);
    const std::string magic = "ENERGY FILE";
    std::copy(magic.begin(), magic.end(), expected.begin());
    const std::string name = "spot.wav";
    // Only the file name is stored, without its folder.
    std::copy(name.begin(), name.end(), expected.begin() + 32);
    expected[544] = 1;
    expected[548] = 'l';
    expected[549] = 'i';
    expected[550] = 'n';
    expected[551] = 'e';
    expected[556] = 2;
    expected[560] = 2;
    // 384 as two little-endian bytes, 0x80 then 0x01.
    expected[564] = 384 & 0xFF;
    expected[565] = 384 >> 8;
    EXPECT_EQ(data, expected);
}

TEST(EnergyData, shouldGiveOneStereoRecordPerWholeBlockOfMeanAbsoluteValues)
{
    // Block 0: left alternates +-1000, right is -32768 (whose magnitude is 32768).
    // Block 1: left 0..383, right silence. 383 more frames make no record.
    const Bytes pcm = Pcm(384 * 2 + 383, 2, [](std::uint32_t f, unsigned c) -> int {
        if (f < 384) {
            return c == 0 ? (f % 2 == 0 ? 1000 : -1000) : -32768;
        }
        return c == 0 ? static_cast<int>(f - 384) : 0;
    });
    const auto data = BuildEnergyData("a.wav", 2, 384 * 2 + 383, pcm);
    // 1151 frames make two whole blocks, and each stereo record takes 4 bytes; the 383 frames left
    // over are dropped.
    ASSERT_EQ(data.size(), kEnergyHeaderSize + 2 * 4);
    EXPECT_EQ(U32At(data, 556), 2U);
    EXPECT_EQ(U16At(data, 568), 1000);
    EXPECT_EQ(U16At(data, 570), 32768);
    // The sum of 0..383 is 73536, and 73536 / 384 is 191.5, stored as 191.
    EXPECT_EQ(U16At(data, 572), (383 * 384 / 2) / 384);  // mean of 0..383, rounded down
    EXPECT_EQ(U16At(data, 574), 0);
}

TEST(EnergyData, shouldGiveTwoByteRecordsForMono)
{
    const Bytes pcm = Pcm(384 * 3, 1, [](std::uint32_t f, unsigned) { return f < 384 ? -7 : 300; });
    const auto data = BuildEnergyData("m.wav", 1, 384 * 3, pcm);
    // Three blocks give three 2-byte records: 7 for the block of -7, then 300 twice.
    ASSERT_EQ(data.size(), kEnergyHeaderSize + 3 * 2);
    EXPECT_EQ(U32At(data, 556), 1U);
    EXPECT_EQ(U16At(data, 568), 7);
    EXPECT_EQ(U16At(data, 570), 300);
    EXPECT_EQ(U16At(data, 572), 300);
}

TEST(EnergyData, shouldWriteOnlyTheHeaderForOtherChannelCountsAndShortAudio)
{
    const Bytes pcm(384 * 6 * 4, 0x11);
    // Three channels give no records even when the samples hold enough, yet the header still
    // states the channel count.
    EXPECT_EQ(BuildEnergyData("x.wav", 3, 384 * 4, pcm).size(), kEnergyHeaderSize);
    EXPECT_EQ(U32At(BuildEnergyData("x.wav", 3, 384 * 4, pcm), 556), 3U);
    EXPECT_EQ(BuildEnergyData("x.wav", 2, 383, pcm).size(), kEnergyHeaderSize);
}

TEST(EnergyData, shouldNeverReadPastTheSamplesGiven)
{
    // The frame count claims four blocks but the samples hold one and a half.
    const Bytes pcm = Pcm(384 + 192, 2, [](std::uint32_t, unsigned) { return 5; });
    const auto data = BuildEnergyData("short.wav", 2, 384 * 4, pcm);
    // 576 frames hold one whole block, so exactly one 4-byte record follows the header.
    EXPECT_EQ(data.size(), kEnergyHeaderSize + 4);
}

TEST(EnergyData, shouldReportProgressFromFiftyToBelowNinetyExceptEveryTwentiethBlock)
{
    constexpr std::uint32_t kBlocks = 100;
    const Bytes pcm(std::size_t{kBlocks} * 384 * 4, 0);
    std::vector<int> reports;
    BuildEnergyData("p.wav", 2, kBlocks * 384, pcm, [&](int percent) { reports.push_back(percent); });
    std::vector<int> expected;
    for (std::uint32_t j = 0; j < kBlocks; ++j) {
        if (j % 20 != 0) {
            // Block 1 reports 50 and block 99 reports 50 + 3960 / 100 = 89; blocks 0, 20, 40, 60
            // and 80 report nothing, so 95 reports are expected.
            expected.push_back(static_cast<int>(50 + j * 40 / kBlocks));
        }
    }
    EXPECT_EQ(reports, expected);
}

TEST(EnergyData, shouldBuildTheSameDataFromPiecesSplitAnywhere)
{
    constexpr std::uint32_t kFrames = 384 * 45 + 100;
    const Bytes pcm = Pcm(
        kFrames, 2, [](std::uint32_t f, unsigned c) { return static_cast<int>((f * 7919 + c * 31) % 65536) - 32768; });
    std::vector<int> wholeReports;
    const auto whole = BuildEnergyData("p.wav", 2, kFrames, pcm, [&](int p) { wholeReports.push_back(p); });
    // Pieces of 1 and 3 bytes split samples, and 1535 and 4000 bytes split frames, so the builder
    // must carry partial samples and frames across Feed calls.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{1535}, std::size_t{4000}}) {
        std::vector<int> reports;
        EnergyBuilder builder("p.wav", 2, kFrames, [&](int p) { reports.push_back(p); });
        for (std::size_t at = 0; at < pcm.size(); at += piece) {
            // The last piece is cut to the bytes that remain.
            builder.Feed(std::span(pcm).subspan(at, std::min(piece, pcm.size() - at)));
        }
        EXPECT_EQ(builder.Finish(), whole) << piece;
        EXPECT_EQ(reports, wholeReports) << piece;
    }
}

TEST(EnergyData, shouldReadTheDataChunkOfAFileWithinTheFile)
{
    test::TempDir dir;
    const Bytes pcm = Pcm(384 * 10, 1, [](std::uint32_t f, unsigned) { return static_cast<int>(f % 1000); });
    Bytes file(100 + pcm.size(), 0xAA);  // something before the samples
    std::copy(pcm.begin(), pcm.end(), file.begin() + 100);
    test::WriteFileBytes(dir.File("f.wav"), file);
    std::vector<std::uint8_t> energy;
    // The size claims more than the file holds: only what is there is read.
    ASSERT_TRUE(BuildEnergyDataFromFile(dir.File("f.wav"), 100, 1U << 30, "f.wav", 1, energy));
    EXPECT_EQ(energy, BuildEnergyData("f.wav", 1, 384 * 10, pcm));
    // A file that cannot be opened makes the call return false.
    EXPECT_FALSE(BuildEnergyDataFromFile(dir.File("missing.wav"), 0, 10, "m.wav", 1, energy));
}

TEST(EnergyData, shouldStreamAnOpenFileAndEndWhereAFileCutShortMeanwhileEnds)
{
    test::TempDir dir;
    constexpr std::uint32_t kFrames = 384 * 200 + 50;  // more than two pieces of the read
    const Bytes pcm = Pcm(kFrames, 2, [](std::uint32_t f, unsigned c) { return static_cast<int>(f * 13 + c) % 9000; });
    Bytes file(40 + pcm.size(), 0x55);  // something before the samples
    std::copy(pcm.begin(), pcm.end(), file.begin() + 40);
    test::WriteFileBytes(dir.File("f.wav"), file);
    const UniqueFd fd(::open(dir.File("f.wav").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd);

    std::vector<std::uint64_t> done;
    std::vector<std::uint8_t> energy;
    // The callback gets the bytes read so far and the total passed in; the total must equal the
    // size given, and the reads must rise and end at that size.
    ASSERT_TRUE(BuildEnergyDataFromDescriptor(fd.Get(), 40, pcm.size(), "f.wav", 2, energy,
                                              [&](std::uint64_t read, std::uint64_t total) {
                                                  EXPECT_EQ(total, pcm.size());
                                                  done.push_back(read);
                                              }));
    EXPECT_EQ(energy, BuildEnergyData("f.wav", 2, kFrames, pcm));
    ASSERT_GT(done.size(), 1U);
    EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
    EXPECT_EQ(done.back(), pcm.size());

    // Someone cuts the file short after the first piece: what remains is read, and no more.
    constexpr std::size_t kKept = 150000;
    // Each call of the callback truncates the file to 150000 sample bytes. That is 37500 frames,
    // so 97 whole blocks are expected, although the frame count still claims 76850.
    ASSERT_TRUE(BuildEnergyDataFromDescriptor(
        fd.Get(), 40, pcm.size(), "f.wav", 2, energy,
        [&](std::uint64_t, std::uint64_t) { ASSERT_EQ(::truncate(dir.File("f.wav").c_str(), 40 + kKept), 0); }));
    EXPECT_EQ(energy, BuildEnergyData("f.wav", 2, kFrames, std::span(pcm).first(kKept)));
}

}  // namespace
}  // namespace keld
