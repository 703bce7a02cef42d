// What the library-backed decoders (bzip2, LZMA, xz, zstd) may spend: the size
// of the chunks they decode into and the most memory a stream may make them
// allocate, shared so that the methods agree on them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zip {

// Output goes to the sink in pieces of this size, whatever the member claims.
constexpr size_t kDecodeChunk = size_t(1) << 17;

// A stream that needs more than this (an LZMA dictionary, an xz block's
// filters, a zstd window) is refused before the library allocates it. 1 GiB
// covers every preset of the tools (xz -9e: 64 MiB, zstd --ultra -22:
// 128 MiB) and zstd --long up to 30; only hand-tuned streams go beyond it.
constexpr uint64_t kDecodeMemoryLimit = uint64_t(1) << 30;
constexpr int kDecodeWindowLogMax = 30;  // log2 of kDecodeMemoryLimit
static_assert(uint64_t(1) << kDecodeWindowLogMax == kDecodeMemoryLimit);

}  // namespace zip
