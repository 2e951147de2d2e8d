/*
 * Tests of RiffFile's chunk walks over in-memory RIFF images built by KeldFileBuilder. They cover
 * lookup by either-case identifier, how far walks go relative to the RIFF size and the file size,
 * reads clipped to a chunk and to the bytes present, refusal of other forms, and searches resumed
 * from a position. Walk bundles a MemoryByteSource, a RiffFile reading from it, and the WAVE form
 * looked up at construction.
 */
#include <gtest/gtest.h>

#include "KeldFileBuilder.h"
#include "model/ByteSource.h"
#include "model/RiffFile.h"

namespace keld {
namespace {

using test::Bytes;
using test::ChunkSpec;
using test::KeldFileBuilder;

// Members are initialised in declaration order, so source exists before riff is built from it.
struct Walk {
    explicit Walk(const Bytes& bytes) : source(bytes), riff(source)
    {
        // found records whether the bytes hold a RIFF header with the WAVE form; wave is only
        // meaningful when found is true.
        found = riff.FindRiffForm(MakeFourCC("WAVE"), wave);
    }
    MemoryByteSource source;
    RiffFile riff;
    RiffChunk wave;
    bool found = false;
};

TEST(RiffFile, shouldPreferTheLowerCaseIdentifierWhereverItLies)
{
    const Bytes bytes = KeldFileBuilder()
                            .Chunk({"BEXT", Bytes(10, 'U'), {}, true})
                            .Fmt()
                            .Chunk({"bext", Bytes(6, 'l'), {}, true})
                            .Build();
    Walk walk(bytes);
    ASSERT_TRUE(walk.found);
    RiffChunk chunk;
    ASSERT_TRUE(walk.riff.FindChunkEitherCase(walk.wave, MakeFourCC("bext"), MakeFourCC("BEXT"), chunk));
    EXPECT_EQ(chunk.Size, 6U);
    // The expected position is the 12-byte RIFF header, plus BEXT's 8-byte header and 10 bytes,
    // plus fmt's 8-byte header and 16 bytes: 54 in all. The lower-case chunk wins even though it
    // comes later.
    EXPECT_EQ(chunk.HeaderPos(), 12U + 8 + 10 + 8 + 16);
}

TEST(RiffFile, shouldFallBackToTheUpperCaseIdentifier)
{
    const Bytes bytes = KeldFileBuilder().Fmt().Chunk({"BEXT", Bytes(3, 'U'), {}, true}).Build();
    Walk walk(bytes);
    RiffChunk chunk;
    ASSERT_TRUE(walk.riff.FindChunkEitherCase(walk.wave, MakeFourCC("bext"), MakeFourCC("BEXT"), chunk));
    EXPECT_EQ(chunk.Id, MakeFourCC("BEXT"));
    // BEXT holds 3 bytes, so the file ends at its padded end, at an even position.
    EXPECT_EQ(chunk.NextPos(), bytes.size());  // the odd chunk's pad byte is skipped
}

TEST(RiffFile, shouldEndTopLevelWalksAtTheRiffEndButFindTheAdtlListBeyondIt)
{
    const Bytes bytes = KeldFileBuilder()
                            .Fmt()
                            .RiffSize(4 + 8 + 16)  // covers "WAVE" and "fmt " only
                            .Trailing({"cmcd", Bytes(4, 0), {}, true})
                            .Trailing({"LIST", test::ToBytes("adtl"), {}, true})
                            .Build();
    Walk walk(bytes);
    RiffChunk chunk;
    // The RIFF size covers "WAVE" and the 24-byte fmt chunk, so cmcd behind it lies outside the
    // form and a normal walk does not see it.
    EXPECT_TRUE(walk.riff.FindChunk(walk.wave, MakeFourCC("fmt "), chunk));
    EXPECT_FALSE(walk.riff.FindChunk(walk.wave, MakeFourCC("cmcd"), chunk));
    // FindListToFileEnd walks on to the file's end instead. The adtl list sits after the 12-byte
    // header, the 24-byte fmt chunk and the 12-byte cmcd chunk, at 48.
    ASSERT_TRUE(walk.riff.FindListToFileEnd(walk.wave.FirstSubChunkPos(), MakeFourCC("adtl"), chunk));
    EXPECT_EQ(chunk.HeaderPos(), 12U + 24 + 12);
}

TEST(RiffFile, shouldNeverReadPastTheChunkOrTheFileWhateverTheSizesClaim)
{
    // "data" claims 1000 bytes but the file ends after 6 of them.
    Bytes bytes = KeldFileBuilder().Fmt().Chunk({"data", Bytes(6, 0x55), 1000, false}).Build();
    Walk walk(bytes);
    RiffChunk data;
    ASSERT_TRUE(walk.riff.FindChunk(walk.wave, MakeFourCC("data"), data));
    std::uint8_t buffer[64] = {};
    // The read is clipped to the 6 bytes the file holds, not the 1000 the chunk claims.
    EXPECT_EQ(walk.riff.ReadData(data, 0, buffer, sizeof buffer), 6U);
    EXPECT_EQ(walk.riff.ReadData(data, 999, buffer, sizeof buffer), 0U);   // nothing left in the file
    EXPECT_EQ(walk.riff.ReadData(data, 1000, buffer, sizeof buffer), 0U);  // past the chunk

    RiffChunk fmt;
    ASSERT_TRUE(walk.riff.FindChunk(walk.wave, MakeFourCC("fmt "), fmt));
    // From offset 10 only 6 of fmt's 16 bytes remain, and the read stops there.
    EXPECT_EQ(walk.riff.ReadData(fmt, 10, buffer, sizeof buffer), 6U);  // 16-byte chunk, not the next header
}

TEST(RiffFile, shouldStopWalksOnChunksThatClaimMoreThanTheFileHolds)
{
    // A chunk of size 0xFFFFFFFF hides everything after it; the walk ends instead of wrapping around.
    const Bytes bytes =
        KeldFileBuilder().Chunk({"junk", Bytes(2, 0), 0xFFFFFFFFU, true}).Fmt().RiffSize(0xFFFFFFF0U).Build();
    Walk walk(bytes);
    RiffChunk chunk;
    // fmt lies inside the span junk claims, so the walk ends after junk and never reaches fmt.
    EXPECT_FALSE(walk.riff.FindChunk(walk.wave, MakeFourCC("fmt "), chunk));
    int visited = 0;
    // The callback allows up to 100 visits, so seeing only one shows that the walk stopped on its
    // own.
    walk.riff.ForEachSubChunk(walk.wave, [&](const RiffChunk&) { return ++visited < 100; });
    EXPECT_EQ(visited, 1);
}

TEST(RiffFile, shouldRefuseAnotherFormOrATruncatedHeader)
{
    // Another form type, or another RIFF identifier, does not count as a WAVE form.
    EXPECT_FALSE(Walk(KeldFileBuilder().Form("AVI ").Fmt().Build()).found);
    EXPECT_FALSE(Walk(KeldFileBuilder().RiffId("RIFX").Fmt().Build()).found);
    Bytes truncated = KeldFileBuilder().Build();
    // Ten bytes is less than the 12-byte RIFF header.
    truncated.resize(10);
    EXPECT_FALSE(Walk(truncated).found);
}

TEST(RiffFile, shouldSearchOnFromAGivenPosition)
{
    const Bytes bytes = KeldFileBuilder()
                            .Chunk({"plst", Bytes(4, 1), {}, true})
                            .Chunk({"cue ", Bytes(4, 0), {}, true})
                            .Chunk({"plst", Bytes(4, 2), {}, true})
                            .Build();
    Walk walk(bytes);
    RiffChunk cue;
    RiffChunk plst;
    ASSERT_TRUE(walk.riff.FindChunk(walk.wave, MakeFourCC("cue "), cue));
    // Starting from the end of the cue chunk skips the first plst and finds the second.
    ASSERT_TRUE(walk.riff.FindChunk(walk.wave, MakeFourCC("plst"), plst, cue.NextPos()));
    EXPECT_GT(plst.DataPos, cue.DataPos);
}

}  // namespace
}  // namespace keld
