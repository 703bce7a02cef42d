// Matches over a sliding window by binary trees: every position is inserted
// under the hash of its first three bytes into a tree sorted by the bytes that
// follow, and the search on the way down yields the nearest match of every
// length that improves on the ones before it. Memory: two links per window
// position plus a fixed hash table; the links cost only as many pages as the
// positions inserted reach.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace lzh {

struct Match {
  uint16_t len;
  uint32_t dist;
};

class MatchFinder {
 public:
  // max_dist: the largest distance reported; depth: tree nodes visited per
  // position at most (bounds the work on repetitive data).
  MatchFinder(uint32_t max_dist, int depth);

  // Inserts the position `pos` whose bytes start at data (the max_dist bytes
  // before it must be readable too) and writes its matches, longer ones
  // later, to out, which has room for kMaxMatches; returns how many. avail:
  // bytes that may take part in a match (at most the longest match);
  // positions with avail < 3 must not be inserted.
  static constexpr size_t kMaxMatches = 256;  // each longer than the one before
  size_t insert(const uint8_t* data, uint32_t pos, uint32_t avail, Match* out);

  // Asks the processor to fetch the hash entry a later insert() of the
  // position whose bytes start at data will read; changes nothing else.
  void prefetch(const uint8_t* data) const { __builtin_prefetch(&head_[hash(data)]); }

 private:
  static constexpr uint32_t kNil = 0xFFFFFFFF;
  static constexpr uint32_t kMinLen = 3;
  uint32_t hash(const uint8_t* data) const {
    const uint32_t key = data[0] | (uint32_t{data[1]} << 8) | (uint32_t{data[2]} << 16);
    return (key * 2654435761u) >> hash_shift_;
  }
  uint32_t max_dist_;
  int depth_;
  int hash_shift_;  // 32 minus the hash table's bits
  uint32_t mask_;
  struct Free {
    void operator()(uint32_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint32_t[], Free> head_;  // per hash: the newest position plus one, 0 for none
  std::unique_ptr<uint32_t[]> son_;  // two links per position: smaller, greater
};

// Defined here, as it runs once for every byte packed: the encoder's loop
// over positions takes it in without a call.
namespace match_finder_detail {

// How far the common prefix of a and b, known to be `len` bytes, runs (at most
// avail), eight bytes at a time.
inline uint32_t common_prefix(const uint8_t* a, const uint8_t* b, uint32_t len, uint32_t avail) {
  while (std::endian::native == std::endian::little && len + 8 <= avail) {
    uint64_t x, y;
    std::memcpy(&x, a + len, 8);
    std::memcpy(&y, b + len, 8);
    if (uint64_t d = x ^ y) return len + static_cast<uint32_t>(std::countr_zero(d) >> 3);
    len += 8;
  }
  while (len < avail && a[len] == b[len]) ++len;
  return len;
}

}  // namespace match_finder_detail

[[gnu::always_inline]] inline size_t MatchFinder::insert(const uint8_t* data, uint32_t pos, uint32_t avail,
                                                        Match* out) {
  // In locals: the stores through the links below could otherwise be taken
  // to change them.
  uint32_t* const son = son_.get();
  const uint32_t mask = mask_, max_dist = max_dist_;
  const uint32_t h = hash(data);
  // The head holds the newest position plus one, so that zero, as calloc
  // leaves it, is kNil.
  uint32_t cur = head_[h] - 1;
  head_[h] = pos + 1;

  // Links still to be filled: the place for the next node smaller than pos
  // and the place for the next node greater than it.
  uint32_t* smaller = &son[2 * (pos & mask)];
  uint32_t* greater = smaller + 1;
  uint32_t len_smaller = 0, len_greater = 0;
  uint32_t best = kMinLen - 1;
  size_t found = 0;
  for (int depth = depth_;; --depth) {
    if (cur == kNil || depth == 0 || pos - cur > max_dist) {
      *smaller = *greater = kNil;
      return found;
    }
    uint32_t* pair = &son[2 * (cur & mask)];
    const uint8_t* other = data - (pos - cur);
    uint32_t len = len_smaller < len_greater ? len_smaller : len_greater;
    len = match_finder_detail::common_prefix(other, data, len, avail);
    if (len > best) {
      best = len;
      out[found++] = {static_cast<uint16_t>(len), pos - cur};
      if (len == avail) {
        // pos takes cur's place in the tree: same prefix, newer.
        *smaller = pair[0];
        *greater = pair[1];
        return found;
      }
    }
    if (other[len] < data[len]) {
      *smaller = cur;
      smaller = &pair[1];
      cur = pair[1];
      len_smaller = len;
    } else {
      *greater = cur;
      greater = &pair[0];
      cur = pair[0];
      len_greater = len;
    }
  }
}

}  // namespace lzh
