// The decoders of the ZIP methods. Each reads one member's compressed bytes and
// writes its decoded bytes to the sink, at most out_size of them (the size the
// member claims; never used to size a buffer). They throw ZipError for data
// that cannot be decoded, for a stream that ends early and for one that would
// give more than out_size bytes; the caller checks the size reached and the
// CRC-32. All run on the caller's thread, bzip2 on more when it is given them.
#pragma once

#include <cstdint>
#include <span>

#include "formats/byte_sink.h"

namespace zip {

// Method 1: LZW of 9 to 13 bits with partial clearing.
void unshrink(std::span<const uint8_t> in, uint64_t out_size, formats::ByteSink& out);

// Methods 2-5: follower sets, then the repeat expansion of factor 1-4.
void unreduce(std::span<const uint8_t> in, uint64_t out_size, int factor, formats::ByteSink& out);

// Method 6: Shannon-Fano coded sliding dictionary of 4K or 8K, with or
// without a literal tree (general purpose flag bits 1 and 2).
void explode(std::span<const uint8_t> in, uint64_t out_size, bool window_8k,
             bool literal_tree, formats::ByteSink& out);

// Method 8: raw deflate through zlib. Fails when the stream ends early or
// would produce more than out_size bytes.
void inflate(std::span<const uint8_t> in, uint64_t out_size, formats::ByteSink& out);

// Method 9: Deflate64, our own decoder: deflate with a 64 KiB window, length
// code 285 taking 16 extra bits (lengths 3 to 65538) and distance codes 30
// and 31. Fails like inflate().
void inflate64(std::span<const uint8_t> in, uint64_t out_size, formats::ByteSink& out);

// Method 12: bzip2 through libbz2, on up to `threads` threads (the caller's
// among them) for data of several blocks. The bytes written are the same
// whatever the count.
void bunzip2(std::span<const uint8_t> in, uint64_t out_size, formats::ByteSink& out,
             unsigned threads = 1);

// Method 14: LZMA through liblzma: a 2-byte version, a 2-byte size of the
// properties, the properties (5 bytes), then the raw LZMA stream, which ends in
// an end marker when the member says so (general purpose flag bit 1) and at
// out_size bytes otherwise.
void unlzma(std::span<const uint8_t> in, uint64_t out_size, bool end_marker,
            formats::ByteSink& out);

// Method 95: an xz stream through liblzma.
void unxz(std::span<const uint8_t> in, uint64_t out_size, formats::ByteSink& out);

// Method 98: PPMd variant I revision 1, our own decoder: the parameter word
// (order, memory, restoration method), then the range-coded stream. The model
// takes the memory the word asks for, up to 256 MiB, and restarts or is cut
// off when it is full; members whose model is frozen then are refused by name.
void unppmd(std::span<const uint8_t> in, uint64_t out_size, formats::ByteSink& out);

// Method 93: a Zstandard stream through libzstd.
void unzstd(std::span<const uint8_t> in, uint64_t out_size, formats::ByteSink& out);

}  // namespace zip
