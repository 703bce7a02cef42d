// Where the blocks of bzip2 data lie, so that they can be decoded side by side.
// A bzip2 block starts at any bit, behind a 48-bit mark, and carries its own
// CRC; each can be copied into a stream of its own ("BZh" and the level, the
// block, the end mark and the block's CRC as the stream's), which any bzip2
// decoder takes. The mark may also turn up by chance inside a block's data, so
// a plan is made only when the marks found account for the whole input: every
// stream has its header and its end mark, its blocks' CRCs combine to the one
// at its end, and nothing follows the last stream but its padding. Anything
// else gives no plan, and the data is decoded one stream after another.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "formats/byte_sink.h"

namespace zip {

struct Bzip2Block {
  uint64_t begin = 0;  // bit offset of its mark in the input, from the first byte's top bit
  uint64_t end = 0;    // bit offset just after its last bit
  uint32_t crc = 0;    // as stored after the mark
  char level = '9';    // its stream's block size digit, '1' to '9'
};

// The blocks of every stream in order, or nothing when the input is not laid
// out as described above (damaged, truncated, trailing bytes, a chance mark).
std::optional<std::vector<Bzip2Block>> plan_bzip2_blocks(std::span<const uint8_t> in);

// The block as a whole bzip2 stream of its own.
std::vector<uint8_t> standalone_bzip2_block(std::span<const uint8_t> in, const Bzip2Block& block);

// The most the blocks decoded side by side hold at once, whatever the thread
// count: their output not yet written and what each block at work needs to
// make it (libbz2's state, its copy, a chunk). A block can decode to some
// 46 MB, so no count of blocks ahead would bound it.
constexpr uint64_t kBzip2BytesInFlight = uint64_t(64) << 20;

// The planned blocks of `in` decoded on up to `threads` threads, the caller's
// among them (fewer when the system refuses one), and written to `out` in
// order from the caller's thread, at most out_size bytes. Memory stays within
// bytes_in_flight but for a few chunks of 128 KiB (one for each block at
// work, a few kept for use again, those of the block being written, which
// goes on whatever the others hold). Fails with ZipError as bunzip2() does,
// for the first block in order that fails; what `out` throws passes through.
void decode_bzip2_blocks(std::span<const uint8_t> in, const std::vector<Bzip2Block>& blocks,
                         uint64_t out_size, formats::ByteSink& out, unsigned threads,
                         uint64_t bytes_in_flight = kBzip2BytesInFlight);

}  // namespace zip
