#include "formats/lzh/match_finder.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace lzh {

MatchFinder::MatchFinder(uint32_t max_dist, int depth)
    : max_dist_(max_dist),
      depth_(depth),
      // 2^16 heads whatever the window: against a table sized to an 8 KiB
      // window, fewer three-byte keys share a tree, so fewer nodes are
      // passed that cannot match: about 1.5 % less time packing, and no
      // larger output.
      hash_shift_(32 - 16),
      mask_(std::bit_ceil(max_dist + 1) - 1),
      // Zeroed, as every head starts empty.
      head_(static_cast<uint32_t*>(std::calloc(size_t{1} << (32 - hash_shift_), sizeof(uint32_t)))),
      // Left unset: insert() writes both links of a position before any
      // search can reach it, and a search reads links only of positions
      // within max_dist, whose slots no newer position has taken. So an
      // encode of a small file touches only the pages of its positions.
      son_(new uint32_t[2 * (size_t{mask_} + 1)]) {
  if (!head_) throw std::bad_alloc();
}

}  // namespace lzh
