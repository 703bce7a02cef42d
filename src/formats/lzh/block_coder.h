// One block of an -lh5-/-lh6-/-lh7- stream: the statistics of its codes, the
// trees built from them with their exact size in bits, and the writer that
// sends the code count, the three trees and the codes.
#pragma once

#include <bit>
#include <cstdint>
#include <span>
#include <vector>

#include "formats/lzh/bit_writer.h"
#include "formats/lzh/huffman.h"
#include "formats/lzh/method.h"

namespace lzh {

constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 256;
constexpr int kLiteralLengthSymbols = 256 + kMaxMatch - kMinMatch + 1;  // 510
constexpr int kMaxPositionSymbols = 17;
constexpr int kPreTreeSymbols = 19;
constexpr uint32_t kMaxBlockCodes = 65535;

// A literal (len == 0) or a match of len bytes at distance dist (1 = the byte before).
struct Token {
  uint32_t dist = 0;
  uint16_t len = 0;
  uint8_t literal = 0;
};

// The position code of a distance: 0 for 1, else the bit width of dist - 1.
inline int position_code(uint32_t dist) { return static_cast<int>(std::bit_width(dist - 1)); }

struct BlockStats {
  uint32_t c[kLiteralLengthSymbols] = {};
  uint32_t p[kMaxPositionSymbols] = {};
  uint64_t extra_bits = 0;  // the position codes' extra bits
  uint32_t codes = 0;

  void add(const Token& t) {
    ++codes;
    if (t.len == 0) {
      ++c[t.literal];
    } else {
      ++c[256 + t.len - kMinMatch];
      int pc = position_code(t.dist);
      ++p[pc];
      if (pc > 1) extra_bits += pc - 1;
    }
  }
};

struct BlockPlan {
  HuffmanCode c, p, t;
  // The literal/length tree's lengths as pre-tree symbols, each with its extra
  // bits (for symbols 1 and 2).
  std::vector<uint16_t> c_symbols, c_extra;
  uint64_t bits = 0;  // the whole block: count, trees and codes
};

BlockPlan plan_block(const BlockStats& stats, const MethodInfo& method);

// The same block with the literal/length code chosen among a few
// candidates (rare symbols weighed as if more frequent, which makes the
// code cheaper to send) for the smallest size in all; `reshaped` then also
// moves code lengths around while that makes the block smaller (slower).
BlockPlan plan_block_smallest(const BlockStats& stats, const MethodInfo& method,
                              bool reshaped = false);

// plan_block(stats, method).bits and plan_block_smallest(stats, method).bits,
// found without building the plans.
uint64_t block_bits(const BlockStats& stats, const MethodInfo& method);
uint64_t smallest_block_bits(const BlockStats& stats, const MethodInfo& method);

// Sends the block: tokens must be the ones the stats were taken from.
void write_block(BitWriter& out, const BlockPlan& plan, std::span<const Token> tokens,
                 const MethodInfo& method);

}  // namespace lzh
