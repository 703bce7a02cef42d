#include "formats/lzh/huffman.h"

#include <algorithm>
#include <bit>
#include <cstddef>

namespace lzh {
namespace {

// Room for the used symbols and the tree over them, kept per thread: codes are
// built many times a block, and allocating for each cost more than the work.
struct Scratch {
  std::vector<uint64_t> keys;     // frequency above 32 bits of symbol
  std::vector<uint64_t> spare;    // the other half of sort_keys' passes
  std::vector<uint64_t> weight;   // leaves 0..n-1, then inner nodes
  std::vector<uint32_t> parent;
  std::vector<int> depth;
};

// Depths in an unrestricted Huffman tree of the n leaves whose weights are in
// s.weight[0..n), ascending (two-queue construction; ties keep the leaf first).
void huffman_depths(Scratch& s, size_t n) {
  s.parent.assign(2 * n - 1, 0);
  s.depth.assign(2 * n - 1, 0);
  size_t leaf = 0, inner = n, next = n;
  auto take = [&]() {
    if (leaf < n && (inner >= next || s.weight[leaf] <= s.weight[inner])) return leaf++;
    return inner++;
  };
  while (next < 2 * n - 1) {
    size_t a = take(), b = take();
    s.weight[next] = s.weight[a] + s.weight[b];
    s.parent[a] = s.parent[b] = static_cast<uint32_t>(next);
    ++next;
  }
  for (size_t i = 2 * n - 2; i-- > 0;) s.depth[i] = s.depth[s.parent[i]] + 1;
}

// Sorts s.keys, which hold each symbol once and in symbol order: by
// frequency, ties by symbol. Many keys go through a counting sort a byte of
// frequency at a time from the lowest, each pass stable, so the ties keep
// their symbol order; that is the order std::sort gives, at a fraction of its
// cost for a literal/length alphabet.
void sort_keys(Scratch& s) {
  const size_t n = s.keys.size();
  if (n < 64) return std::sort(s.keys.begin(), s.keys.end());
  uint64_t all = 0;
  for (uint64_t k : s.keys) all |= k;
  const int bytes = (static_cast<int>(std::bit_width(all >> 32)) + 7) / 8;
  s.spare.resize(n);
  for (int b = 0; b < bytes; ++b) {
    const int shift = 32 + 8 * b;
    size_t start[257] = {};
    for (uint64_t k : s.keys) ++start[((k >> shift) & 0xFF) + 1];
    for (int d = 0; d < 256; ++d) start[d + 1] += start[d];
    for (uint64_t k : s.keys) s.spare[start[(k >> shift) & 0xFF]++] = k;
    s.keys.swap(s.spare);
  }
}

}  // namespace

int build_lengths(std::span<const uint32_t> freq, uint8_t* lengths, int limit, int* single) {
  std::fill(lengths, lengths + freq.size(), uint8_t{0});
  thread_local Scratch s;
  // Sorting frequency and symbol together orders by frequency, ties by symbol.
  s.keys.clear();
  for (size_t i = 0; i < freq.size(); ++i)
    if (freq[i] != 0) s.keys.push_back(uint64_t{freq[i]} << 32 | i);
  const size_t n = s.keys.size();
  if (n == 1 && single) *single = static_cast<int>(s.keys[0] & 0xFFFFFFFF);
  if (n <= 1) return static_cast<int>(n);
  sort_keys(s);
  s.weight.resize(2 * n - 1);
  for (size_t i = 0; i < n; ++i) s.weight[i] = s.keys[i] >> 32;
  huffman_depths(s, n);

  // Count codes per length; fold anything deeper than the limit back in while
  // keeping the code complete: two leaves at the deepest level become one at
  // the level above, and a leaf higher up is split to take the freed slot.
  int deepest = *std::max_element(s.depth.begin(), s.depth.begin() + static_cast<ptrdiff_t>(n));
  // Deeper than 127 would take weights beyond 64 bits (Fibonacci ones grow slowest).
  int count[128] = {};
  for (size_t i = 0; i < n; ++i) ++count[s.depth[i]];
  for (int i = deepest; i > limit; --i) {
    while (count[i] > 0) {
      int j = i - 2;
      while (count[j] == 0) --j;
      count[i] -= 2;
      count[i - 1] += 1;
      count[j + 1] += 2;
      count[j] -= 1;
    }
  }
  // The most frequent symbols (at the end of the order) take the shortest codes.
  size_t k = n;
  for (int len = 1; len <= limit; ++len)
    for (int c = 0; c < count[len]; ++c) lengths[s.keys[--k] & 0xFFFFFFFF] = static_cast<uint8_t>(len);
  return static_cast<int>(n);
}

HuffmanCode build_code(std::span<const uint32_t> freq, int limit) {
  HuffmanCode code;
  code.lengths.resize(freq.size());
  code.codes.assign(freq.size(), 0);
  code.used = build_lengths(freq, code.lengths.data(), limit, &code.single);
  if (code.used > 1) assign_codes(code);
  return code;
}

void assign_codes(HuffmanCode& code) {
  int count[kMaxCodeBits + 2] = {};
  for (uint8_t len : code.lengths) ++count[len];
  count[0] = 0;
  uint32_t next[kMaxCodeBits + 2] = {};
  uint32_t c = 0;
  for (int len = 1; len <= kMaxCodeBits; ++len) {
    c = (c + count[len - 1]) << 1;
    next[len] = c;
  }
  for (size_t s = 0; s < code.lengths.size(); ++s)
    if (code.lengths[s] != 0) code.codes[s] = static_cast<uint16_t>(next[code.lengths[s]]++);
}

}  // namespace lzh
