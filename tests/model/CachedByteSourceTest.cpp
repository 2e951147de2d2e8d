// The block cache over a byte source: what a read returns, and when it reads
// the source.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "model/ByteSource.h"
#include "model/CachedByteSource.h"

namespace keld {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Pattern(std::size_t size)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    return bytes;
}

/// A file as a source sees it: `Size()` claims `claimed` bytes, reads find
/// only the bytes held (the file shrank), and a read that touches
/// [`badFrom`, `badTo`) fails (returns 0). Counts its reads.
class FileLike final : public ByteSource {
public:
    FileLike(Bytes held, std::uint64_t claimed, std::uint64_t badFrom = 0, std::uint64_t badTo = 0)
        : held_(std::move(held)), claimed_(claimed), badFrom_(badFrom), badTo_(badTo)
    {
    }

    std::uint64_t Size() const override { return claimed_; }
    std::size_t ReadAt(std::uint64_t offset, void* destination, std::size_t count) override
    {
        ++reads;
        if (count == 0 || offset >= held_.size() || (offset < badTo_ && offset + count > badFrom_)) {
            return 0;
        }
        const std::size_t n = std::min<std::size_t>(count, held_.size() - static_cast<std::size_t>(offset));
        std::copy_n(held_.begin() + static_cast<std::ptrdiff_t>(offset), n, static_cast<std::uint8_t*>(destination));
        return n;
    }

    int reads = 0;

private:
    Bytes held_;
    std::uint64_t claimed_;
    std::uint64_t badFrom_;
    std::uint64_t badTo_;
};

/// What one read returned: the count and the bytes up to it.
Bytes ReadOf(ByteSource& source, std::uint64_t offset, std::size_t count)
{
    Bytes out(count + 1, 0xEE);
    const std::size_t got = source.ReadAt(offset, out.data(), count);
    out.resize(got);
    out.push_back(static_cast<std::uint8_t>(got));
    return out;
}

constexpr std::size_t kBlock = 16;

/// Every read of every offset and count up to three blocks, once through a
/// fresh cache and once through a cache that has served every read before.
void ExpectSameReadsAsTheSource(const Bytes& held, std::uint64_t claimed, std::uint64_t badFrom, std::uint64_t badTo,
                                const char* name)
{
    FileLike direct(held, claimed, badFrom, badTo);
    CachedByteSource warm(std::make_unique<FileLike>(held, claimed, badFrom, badTo), kBlock);
    ASSERT_EQ(warm.Size(), claimed) << name;
    for (std::uint64_t offset = 0; offset <= claimed + 2; ++offset) {
        for (std::size_t count = 0; count <= 3 * kBlock; ++count) {
            const Bytes expected =
                ReadOf(direct, offset, std::min<std::uint64_t>(count, claimed - std::min(claimed, offset)));
            CachedByteSource fresh(std::make_unique<FileLike>(held, claimed, badFrom, badTo), kBlock);
            ASSERT_EQ(ReadOf(fresh, offset, count), expected) << name << " fresh at " << offset << " +" << count;
            ASSERT_EQ(ReadOf(warm, offset, count), expected) << name << " warm at " << offset << " +" << count;
        }
    }
}

TEST(CachedByteSource, shouldReturnWhatTheSourceReturnsWhereverAReadStartsAndEnds)
{
    struct Case {
        const char* name;
        std::size_t size;
    };
    for (const Case& c : {Case{"empty", 0}, Case{"shorter than a block", 5}, Case{"one block", kBlock},
                          Case{"blocks and a part", 2 * kBlock + 9}}) {
        ExpectSameReadsAsTheSource(Pattern(c.size), c.size, 0, 0, c.name);
    }
}

TEST(CachedByteSource, shouldReturnWhatTheSourceReturnsWhenItShrankOrAReadFails)
{
    const Bytes bytes = Pattern(3 * kBlock);
    ExpectSameReadsAsTheSource(Bytes(bytes.begin(), bytes.begin() + 2 * kBlock - 3), 3 * kBlock, 0, 0, "shrank");
    ExpectSameReadsAsTheSource(bytes, 3 * kBlock, kBlock + 4, kBlock + 6, "bad bytes in the second block");
    ExpectSameReadsAsTheSource(bytes, 3 * kBlock, 0, 3 * kBlock, "every read fails");
}

TEST(CachedByteSource, shouldReadTheSourceOnlyForBytesItDoesNotHoldAndKeepFewBlocks)
{
    auto source = std::make_unique<FileLike>(Pattern(100 * kBlock), 100 * kBlock);
    FileLike& counted = *source;
    CachedByteSource cache(std::move(source), kBlock);
    std::uint8_t out[2 * kBlock];

    // A walk of short reads inside the first block, again and again.
    for (int round = 0; round < 3; ++round) {
        for (std::uint64_t offset = 0; offset + 4 <= kBlock; offset += 4) {
            cache.ReadAt(offset, out, 4);
        }
    }
    EXPECT_EQ(counted.reads, 1);
    // A read across the block's end reads one block from its first missing byte.
    cache.ReadAt(kBlock - 2, out, 6);
    cache.ReadAt(2 * kBlock - 5, out, 3);
    EXPECT_EQ(counted.reads, 2);
    // A read of a whole block or more goes to the source as it is.
    cache.ReadAt(0, out, kBlock);
    EXPECT_EQ(counted.reads, 3);

    // Blocks far apart: only the last kMaxBlocks are kept.
    const int before = counted.reads;
    for (std::size_t i = 0; i <= CachedByteSource::kMaxBlocks; ++i) {
        cache.ReadAt(40 * kBlock + i * 3 * kBlock, out, 1);
    }
    EXPECT_EQ(counted.reads, before + static_cast<int>(CachedByteSource::kMaxBlocks) + 1);
    cache.ReadAt(40 * kBlock + CachedByteSource::kMaxBlocks * 3 * kBlock, out, 1);
    EXPECT_EQ(counted.reads, before + static_cast<int>(CachedByteSource::kMaxBlocks) + 1) << "the newest is kept";
    cache.ReadAt(40 * kBlock, out, 1);
    EXPECT_EQ(counted.reads, before + static_cast<int>(CachedByteSource::kMaxBlocks) + 2) << "the oldest gave way";
}

}  // namespace
}  // namespace keld
