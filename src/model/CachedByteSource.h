// A byte source that keeps the blocks it has read of another one, so that
// the many short reads of a chunk walk cost one read of the source per block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "model/ByteSource.h"

namespace keld {

/// Reads another byte source in blocks and keeps the last few of them. A read
/// that the kept blocks hold is served from them; otherwise one block is read
/// from the first byte they do not hold (at most `blockSize` bytes, up to the
/// end of the source). A read of `blockSize` bytes or more goes to the source
/// as it is. Every read returns what the same read of the source itself
/// returns: where a block cannot be read whole (the file shrank, a read
/// failed), the read goes to the source as it was asked.
class CachedByteSource final : public ByteSource {
public:
    static constexpr std::size_t kBlockSize = 8192;
    /// Blocks kept at most; the one used longest ago gives way to a new one.
    static constexpr std::size_t kMaxBlocks = 16;

    /// Takes over `source` (not null).
    explicit CachedByteSource(std::unique_ptr<ByteSource> source, std::size_t blockSize = kBlockSize);

    std::uint64_t Size() const override { return source_->Size(); }
    std::size_t ReadAt(std::uint64_t offset, void* destination, std::size_t count) override;
    int Descriptor() const override { return source_->Descriptor(); }

private:
    struct Block {
        std::uint64_t start = 0;
        std::size_t length = 0;
        std::uint64_t lastUse = 0;
        std::unique_ptr<std::uint8_t[]> bytes;
    };

    /// The kept block that holds the byte at `position`, or null.
    Block* BlockHolding(std::uint64_t position);
    /// Reads the block that starts at `position` and keeps it; null when the
    /// source gave fewer bytes than it claims to hold there.
    Block* LoadBlock(std::uint64_t position);

    std::unique_ptr<ByteSource> source_;
    std::size_t blockSize_;
    std::vector<Block> blocks_;
    std::uint64_t useClock_ = 0;
};

}  // namespace keld
