#include "formats/lzh/huffman.h"

#include <algorithm>
#include <bit>
#include <cstddef>

namespace lzh {
namespace {

// Room for the used symbols and the tree over them, kept per thread: codes are
// built many times a block, and allocating or clearing for each cost more
// than the work. Grown to the largest alphabet seen, never shrunk.
struct Scratch {
  std::vector<uint64_t> keys;     // frequency above 32 bits of symbol
  std::vector<uint64_t> spare;    // the other half of sort_keys' passes
  std::vector<uint64_t> weight;   // leaves 0..n-1, then inner nodes
  std::vector<uint32_t> parent;
  std::vector<uint8_t> depth;     // deeper than 255 cannot happen: see below

  void reserve(size_t symbols) {
    if (keys.size() >= symbols) return;
    keys.resize(symbols);
    spare.resize(symbols);
    weight.resize(2 * symbols);
    parent.resize(2 * symbols);
    depth.resize(2 * symbols);
  }
};

// Depths in an unrestricted Huffman tree of the n leaves whose weights are in
// s.weight[0..n), ascending (two-queue construction; ties keep the leaf first).
void huffman_depths(Scratch& s, size_t n) {
  uint64_t* const weight = s.weight.data();
  uint32_t* const parent = s.parent.data();
  uint8_t* const depth = s.depth.data();
  size_t leaf = 0, inner = n, next = n;
  // The lighter of the next leaf and the next inner node, chosen without a
  // branch: which one it is follows the weights, as good as at random.
  auto take = [&]() {
    const bool from_leaf = leaf < n && (inner >= next || weight[leaf] <= weight[inner]);
    const size_t taken = from_leaf ? leaf : inner;
    leaf += from_leaf;
    inner += !from_leaf;
    return taken;
  };
  while (next < 2 * n - 1) {
    size_t a = take(), b = take();
    weight[next] = weight[a] + weight[b];
    parent[a] = parent[b] = static_cast<uint32_t>(next);
    ++next;
  }
  depth[2 * n - 2] = 0;
  for (size_t i = 2 * n - 2; i-- > 0;) depth[i] = static_cast<uint8_t>(depth[parent[i]] + 1);
}

// Sorts the n keys, each symbol once: by frequency, ties by symbol. Keys are
// unique, so every sort gives the same order. Few keys are sorted by
// insertion; many go through a counting sort a byte of frequency at a time
// from the lowest, each pass stable, so the ties keep their symbol order, at
// a fraction of a comparison sort's cost for a literal/length alphabet.
void sort_keys(Scratch& s, size_t n) {
  uint64_t* keys = s.keys.data();
  if (n < 64) {
    for (size_t i = 1; i < n; ++i) {
      const uint64_t k = keys[i];
      size_t j = i;
      for (; j > 0 && keys[j - 1] > k; --j) keys[j] = keys[j - 1];
      keys[j] = k;
    }
    return;
  }
  uint64_t all = 0;
  for (size_t i = 0; i < n; ++i) all |= keys[i];
  const int bytes = (static_cast<int>(std::bit_width(all >> 32)) + 7) / 8;
  uint64_t* spare = s.spare.data();
  for (int b = 0; b < bytes; ++b) {
    const int shift = 32 + 8 * b;
    size_t start[257] = {};
    for (size_t i = 0; i < n; ++i) ++start[((keys[i] >> shift) & 0xFF) + 1];
    for (int d = 0; d < 256; ++d) start[d + 1] += start[d];
    for (size_t i = 0; i < n; ++i) spare[start[(keys[i] >> shift) & 0xFF]++] = keys[i];
    std::swap(keys, spare);
  }
  if (keys != s.keys.data()) std::copy(keys, keys + n, s.keys.data());
}

}  // namespace

int build_lengths(std::span<const uint32_t> freq, uint8_t* lengths, int limit, int* single) {
  std::fill(lengths, lengths + freq.size(), uint8_t{0});
  thread_local Scratch s;
  s.reserve(freq.size());
  // Sorting frequency and symbol together orders by frequency, ties by
  // symbol. Every symbol's key is written and only the used ones counted:
  // no branch on which are, past the test for eight unused together.
  uint64_t* const keys = s.keys.data();
  size_t n = 0;
  size_t sym = 0;
  for (; sym + 8 <= freq.size(); sym += 8) {
    // Most of a literal/length alphabet is unused in most blocks.
    uint32_t any = 0;
    for (size_t j = 0; j < 8; ++j) any |= freq[sym + j];
    if (any == 0) continue;
    for (size_t j = sym; j < sym + 8; ++j) {
      keys[n] = uint64_t{freq[j]} << 32 | j;
      n += freq[j] != 0;
    }
  }
  for (; sym < freq.size(); ++sym) {
    keys[n] = uint64_t{freq[sym]} << 32 | sym;
    n += freq[sym] != 0;
  }
  if (n == 1 && single) *single = static_cast<int>(keys[0] & 0xFFFFFFFF);
  if (n <= 1) return static_cast<int>(n);
  sort_keys(s, n);
  for (size_t i = 0; i < n; ++i) s.weight[i] = keys[i] >> 32;
  huffman_depths(s, n);

  // Count codes per length; fold anything deeper than the limit back in while
  // keeping the code complete: two leaves at the deepest level become one at
  // the level above, and a leaf higher up is split to take the freed slot.
  // Deeper than 127 would take weights beyond 64 bits (Fibonacci ones grow slowest).
  int count[128] = {};
  // By runs: leaves of one depth come together in weight order, and adding
  // one at a time would wait on each count's previous store.
  const uint8_t* const depth = s.depth.data();
  int deepest = 0;
  for (size_t i = 0; i < n;) {
    const uint8_t d = depth[i];
    size_t j = i + 1;
    while (j < n && depth[j] == d) ++j;
    count[d] += static_cast<int>(j - i);
    deepest = std::max<int>(deepest, d);
    i = j;
  }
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
    for (int c = 0; c < count[len]; ++c) lengths[keys[--k] & 0xFFFFFFFF] = static_cast<uint8_t>(len);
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
