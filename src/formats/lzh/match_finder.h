// Matches over a sliding window by binary trees: every position is inserted
// under the hash of its first three bytes into a tree sorted by the bytes that
// follow, and the search on the way down yields the nearest match of every
// length that improves on the ones before it. Memory: two links per window
// position plus a fixed hash table; the links cost only as many pages as the
// positions inserted reach.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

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

 private:
  static constexpr uint32_t kNil = 0xFFFFFFFF;
  static constexpr uint32_t kMinLen = 3;
  uint32_t max_dist_;
  int depth_;
  int hash_shift_;  // 32 minus the hash table's bits, which follow the window size
  uint32_t mask_;
  struct Free {
    void operator()(uint32_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint32_t[], Free> head_;  // per hash: the newest position plus one, 0 for none
  std::unique_ptr<uint32_t[]> son_;  // two links per position: smaller, greater
};

}  // namespace lzh
