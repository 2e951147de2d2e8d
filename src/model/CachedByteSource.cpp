/*
 * Speeds up many short reads of another byte source by keeping up to kMaxBlocks blocks read from
 * it. ReadAt first looks for a kept block holding each byte through BlockHolding, reads a new one
 * through LoadBlock when none does, and copies from the blocks. useClock_ is shared by both
 * lookups so the block used longest ago can be replaced. Any block that cannot be read whole sends
 * the whole request straight to the source.
 */
#include "model/CachedByteSource.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace keld {

// The block size is held to at least 1; with 1, every read of one byte or more goes straight to
// the source.
CachedByteSource::CachedByteSource(std::unique_ptr<ByteSource> source, std::size_t blockSize)
    : source_(std::move(source)), blockSize_(std::max<std::size_t>(blockSize, 1))
{
}

std::size_t CachedByteSource::ReadAt(std::uint64_t offset, void* destination, std::size_t count)
{
    const std::uint64_t size = Size();
    if (offset >= size || count == 0) {
        return 0;
    }
    // The request is cut to the bytes left, so every block loaded below starts before the end:
    // size 100, offset 95, count 10 gives 5.
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, size - offset));
    if (count >= blockSize_) {
        return source_->ReadAt(offset, destination, count);
    }
    auto* out = static_cast<std::uint8_t*>(destination);
    std::size_t done = 0;
    while (done < count) {
        const std::uint64_t position = offset + done;
        const Block* block = BlockHolding(position);
        // On a failed load the bytes copied so far are dropped and the whole request is read from
        // the source, so the result matches the source's own read.
        if (block == nullptr && (block = LoadBlock(position)) == nullptr) {
            return source_->ReadAt(offset, destination, count);
        }
        // Example: a block at 8192 of length 8192 and position 8200 give inBlock 8 and at most
        // 8184 bytes copied from it.
        const auto inBlock = static_cast<std::size_t>(position - block->start);
        const std::size_t n = std::min(count - done, block->length - inBlock);
        std::memcpy(out + done, block->bytes.get() + inBlock, n);
        done += n;
    }
    return done;
}

CachedByteSource::Block* CachedByteSource::BlockHolding(std::uint64_t position)
{
    for (Block& block : blocks_) {
        // Subtracting instead of comparing with start + length cannot overflow near the top of the
        // 64-bit range.
        if (position >= block.start && position - block.start < block.length) {
            block.lastUse = ++useClock_;
            return &block;
        }
    }
    return nullptr;
}

CachedByteSource::Block* CachedByteSource::LoadBlock(std::uint64_t position)
{
    Block block;
    block.start = position;
    // The last block of a source is shorter: size 10000 and position 8192 give a length of 1808.
    block.length = static_cast<std::size_t>(std::min<std::uint64_t>(blockSize_, Size() - position));
    block.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(block.length);
    if (source_->ReadAt(position, block.bytes.get(), block.length) != block.length) {
        return nullptr;
    }
    block.lastUse = ++useClock_;
    if (blocks_.size() < kMaxBlocks) {
        // A new block is appended while fewer than kMaxBlocks are kept; the pointer returned is
        // used only until the next lookup.
        return &blocks_.emplace_back(std::move(block));
    }
    // When full, the block with the smallest lastUse is overwritten in place by the new one.
    Block& oldest = *std::min_element(blocks_.begin(), blocks_.end(),
                                      [](const Block& a, const Block& b) { return a.lastUse < b.lastUse; });
    oldest = std::move(block);
    return &oldest;
}

}  // namespace keld
