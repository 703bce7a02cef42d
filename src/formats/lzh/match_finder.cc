#include "formats/lzh/match_finder.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

namespace lzh {
namespace {

// How far the common prefix of a and b, known to be `len` bytes, runs (at most
// avail), eight bytes at a time.
inline uint32_t extend(const uint8_t* a, const uint8_t* b, uint32_t len, uint32_t avail) {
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

}  // namespace

MatchFinder::MatchFinder(uint32_t max_dist, int depth)
    : max_dist_(max_dist),
      depth_(depth),
      hash_shift_(32 - std::min(16, static_cast<int>(std::bit_width(max_dist)))),
      mask_(std::bit_ceil(max_dist + 1) - 1),
      // Zeroed pages from the system, which a small file mostly never touches.
      head_(static_cast<uint32_t*>(std::calloc(size_t{1} << (32 - hash_shift_), sizeof(uint32_t)))),
      // Left unset: insert() writes both links of a position before any
      // search can reach it, and a search reads links only of positions
      // within max_dist, whose slots no newer position has taken. So an
      // encode of a small file touches only the pages of its positions.
      son_(new uint32_t[2 * (size_t{mask_} + 1)]) {
  if (!head_) throw std::bad_alloc();
}

size_t MatchFinder::insert(const uint8_t* data, uint32_t pos, uint32_t avail, Match* out) {
  // In locals: the stores through the links below could otherwise be taken
  // to change them.
  uint32_t* const son = son_.get();
  const uint32_t mask = mask_, max_dist = max_dist_;
  uint32_t key = data[0] | (uint32_t{data[1]} << 8) | (uint32_t{data[2]} << 16);
  uint32_t h = (key * 2654435761u) >> hash_shift_;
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
    len = extend(other, data, len, avail);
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
