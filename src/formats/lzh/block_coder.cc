#include "formats/lzh/block_coder.h"

#include <algorithm>

namespace lzh {
namespace {

int last_used(const std::vector<uint8_t>& lengths) {
  int n = static_cast<int>(lengths.size());
  while (n > 0 && lengths[n - 1] == 0) --n;
  return n;
}

// Bits of one length in the pre-tree / position-tree form: 3 bits up to 6,
// beyond that (length - 4) one-bits and a zero-bit after 111.
int small_length_bits(int len) { return len <= 6 ? 3 : len - 3; }

void put_small_length(BitWriter& out, int len) {
  if (len <= 6)
    out.put(3, len);
  else
    out.put(len - 3, (1u << (len - 3)) - 2);
}

// Size of a tree sent as lengths in the small form; skip_after (3 for the
// pre-tree, 0 for none) adds the 2-bit count of zeros skipped after that many.
uint64_t small_tree_bits(const uint8_t* lengths, int size, int used, int count_bits, int skip_after) {
  if (used <= 1) return 2 * count_bits;
  int n = size;
  while (n > 0 && lengths[n - 1] == 0) --n;
  uint64_t bits = count_bits;
  for (int i = 0; i < n;) {
    bits += small_length_bits(lengths[i++]);
    if (i == skip_after) {
      while (i < 6 && i < n && lengths[i] == 0) ++i;
      bits += 2;
    }
  }
  return bits;
}

uint64_t small_tree_bits(const HuffmanCode& code, int count_bits, int skip_after) {
  return small_tree_bits(code.lengths.data(), static_cast<int>(code.lengths.size()), code.used, count_bits,
                         skip_after);
}

void put_small_tree(BitWriter& out, const HuffmanCode& code, int count_bits, int skip_after) {
  if (code.used <= 1) {
    out.put(count_bits, 0);
    out.put(count_bits, code.used == 1 ? code.single : 0);
    return;
  }
  int n = last_used(code.lengths);
  out.put(count_bits, n);
  for (int i = 0; i < n;) {
    put_small_length(out, code.lengths[i++]);
    if (i == skip_after) {
      int from = i;
      while (i < 6 && i < n && code.lengths[i] == 0) ++i;
      out.put(2, i - from);
    }
  }
}

// The literal/length tree's lengths as pre-tree symbols: 0 is one zero, 1 with
// 4 bits is 3-18 zeros, 2 with 9 bits is 20 or more, k >= 3 is length k - 2.
void c_length_symbols(const HuffmanCode& c, BlockPlan& plan) {
  int n = last_used(c.lengths);
  // At most one symbol a length: room at once rather than growing.
  plan.c_symbols.reserve(static_cast<size_t>(n));
  plan.c_extra.reserve(static_cast<size_t>(n));
  auto emit = [&](uint16_t sym, uint16_t extra) {
    plan.c_symbols.push_back(sym);
    plan.c_extra.push_back(extra);
  };
  for (int i = 0; i < n;) {
    int len = c.lengths[i++];
    if (len != 0) {
      emit(static_cast<uint16_t>(len + 2), 0);
      continue;
    }
    int run = 1;
    while (i < n && c.lengths[i] == 0) ++i, ++run;
    if (run <= 2) {
      for (int k = 0; k < run; ++k) emit(0, 0);
    } else if (run <= 18) {
      emit(1, static_cast<uint16_t>(run - 3));
    } else if (run == 19) {
      emit(0, 0);
      emit(1, 15);
    } else {
      emit(2, static_cast<uint16_t>(run - 20));
    }
  }
}

// The floors plan_block_smallest raises rare literal/length frequencies to,
// one candidate code each.
constexpr uint32_t kFloors[] = {2, 3, 4, 6};

int extra_width(uint16_t pre_symbol) { return pre_symbol == 1 ? 4 : pre_symbol == 2 ? 9 : 0; }

// Completes a plan whose literal/length and position codes are chosen: the
// pre-tree and the exact size of the block under those codes.
void finish_plan(BlockPlan& plan, const BlockStats& stats, const MethodInfo& method) {
  plan.c_symbols.clear();
  plan.c_extra.clear();
  plan.t = HuffmanCode();
  uint64_t bits = 16;
  if (plan.c.used <= 1) {
    bits += 5 + 5 + 9 + 9;
  } else {
    c_length_symbols(plan.c, plan);
    uint32_t tf[kPreTreeSymbols] = {};
    for (uint16_t s : plan.c_symbols) ++tf[s];
    plan.t = build_code(tf);
    bits += small_tree_bits(plan.t, 5, 3) + 9;
    for (size_t i = 0; i < plan.c_symbols.size(); ++i)
      bits += plan.t.lengths[plan.c_symbols[i]] + extra_width(plan.c_symbols[i]);
  }
  bits += small_tree_bits(plan.p, method.position_bits, 0);
  for (int s = 0; s < kLiteralLengthSymbols; ++s) bits += uint64_t{stats.c[s]} * plan.c.lengths[s];
  for (int s = 0; s < method.position_codes; ++s) bits += uint64_t{stats.p[s]} * plan.p.lengths[s];
  plan.bits = bits + stats.extra_bits;
}

// What finish_plan finds for plan.bits, from the two codes' lengths alone
// and without allocating: the pre-tree's frequencies are counted from the
// runs of the literal/length lengths as c_length_symbols makes them.
uint64_t block_bits(const uint8_t* c_len, int c_used, const uint8_t* p_len, int p_used, const BlockStats& stats,
                    const MethodInfo& method) {
  uint64_t bits = 16;
  if (c_used <= 1) {
    bits += 5 + 5 + 9 + 9;
  } else {
    uint32_t tf[kPreTreeSymbols] = {};
    int n = kLiteralLengthSymbols;
    while (n > 0 && c_len[n - 1] == 0) --n;
    for (int i = 0; i < n;) {
      int len = c_len[i++];
      if (len != 0) {
        ++tf[len + 2];
        continue;
      }
      int run = 1;
      while (i < n && c_len[i] == 0) ++i, ++run;
      if (run <= 2) {
        tf[0] += static_cast<uint32_t>(run);
      } else if (run <= 18) {
        ++tf[1];
      } else if (run == 19) {
        ++tf[0];
        ++tf[1];
      } else {
        ++tf[2];
      }
    }
    uint8_t t_len[kPreTreeSymbols];
    const int t_used = build_lengths(tf, t_len);
    bits += small_tree_bits(t_len, kPreTreeSymbols, t_used, 5, 3) + 9;
    for (int sym = 0; sym < kPreTreeSymbols; ++sym)
      bits += uint64_t{tf[sym]} * (t_len[sym] + extra_width(static_cast<uint16_t>(sym)));
  }
  bits += small_tree_bits(p_len, method.position_codes, p_used, method.position_bits, 0);
  for (int s = 0; s < kLiteralLengthSymbols; ++s) bits += uint64_t{stats.c[s]} * c_len[s];
  for (int s = 0; s < method.position_codes; ++s) bits += uint64_t{stats.p[s]} * p_len[s];
  return bits + stats.extra_bits;
}

// Reshapes the literal/length code by moves that keep it complete but
// change how many codes have each length, which changes what the pre-tree
// costs: the rarest code of length a one bit longer while the two most
// frequent of length a + 2 take a + 1, or the reverse (the most frequent of
// length a + 1 one bit shorter, the two rarest others one bit longer). A
// move is kept when the whole block gets smaller.
void reshape(BlockPlan& best, const BlockStats& stats, const MethodInfo& method) {
  for (int round = 0; round < 32; ++round) {
    // The used symbols of each length, most frequent first.
    std::vector<int> by_length[kMaxCodeBits + 1];
    for (int s = 0; s < kLiteralLengthSymbols; ++s)
      if (best.c.lengths[s]) by_length[best.c.lengths[s]].push_back(s);
    for (auto& v : by_length)
      std::stable_sort(v.begin(), v.end(), [&](int x, int y) { return stats.c[x] > stats.c[y]; });
    bool better = false;
    for (int a = 1; a + 2 <= kMaxCodeBits; ++a) {
      for (bool shorten : {false, true}) {
        const std::vector<int>& from = by_length[shorten ? a + 1 : a];
        const std::vector<int>& pair = by_length[a + (shorten ? 1 : 2)];
        if (from.empty() || pair.size() < (shorten ? 3u : 2u)) continue;
        int x = shorten ? from.front() : from.back();
        int y = shorten ? pair[pair.size() - 1] : pair[0];
        int z = shorten ? pair[pair.size() - 2] : pair[1];
        // Weighed by its size alone; only a move kept gets its plan made.
        uint8_t trial[kLiteralLengthSymbols];
        std::copy(best.c.lengths.begin(), best.c.lengths.end(), trial);
        trial[x] = static_cast<uint8_t>(shorten ? a : a + 1);
        trial[y] = trial[z] = static_cast<uint8_t>(shorten ? a + 2 : a + 1);
        if (block_bits(trial, best.c.used, best.p.lengths.data(), best.p.used, stats, method) < best.bits) {
          std::copy(trial, trial + kLiteralLengthSymbols, best.c.lengths.begin());
          assign_codes(best.c);
          finish_plan(best, stats, method);
          better = true;
          break;  // the lists no longer match the code
        }
      }
      if (better) break;
    }
    if (!better) break;
  }
}

}  // namespace

BlockPlan plan_block(const BlockStats& stats, const MethodInfo& method) {
  BlockPlan plan;
  plan.c = build_code(stats.c);
  plan.p = build_code(std::span<const uint32_t>(stats.p, method.position_codes));
  finish_plan(plan, stats, method);
  return plan;
}

BlockPlan plan_block_smallest(const BlockStats& stats, const MethodInfo& method, bool reshaped) {
  BlockPlan best = plan_block(stats, method);
  if (best.c.used <= 2) return best;
  for (uint32_t floor : kFloors) {
    uint32_t f[kLiteralLengthSymbols];
    for (int s = 0; s < kLiteralLengthSymbols; ++s) f[s] = stats.c[s] ? std::max(stats.c[s], floor) : 0;
    BlockPlan plan;
    plan.c = build_code(f);
    plan.p = best.p;
    finish_plan(plan, stats, method);
    if (plan.bits < best.bits) best = std::move(plan);
  }
  if (reshaped) reshape(best, stats, method);
  return best;
}

uint64_t block_bits(const BlockStats& stats, const MethodInfo& method) {
  uint8_t c_len[kLiteralLengthSymbols], p_len[kMaxPositionSymbols];
  const int c_used = build_lengths(stats.c, c_len);
  const int p_used = build_lengths(std::span<const uint32_t>(stats.p, method.position_codes), p_len);
  return block_bits(c_len, c_used, p_len, p_used, stats, method);
}

uint64_t smallest_block_bits(const BlockStats& stats, const MethodInfo& method) {
  uint8_t c_len[kLiteralLengthSymbols], p_len[kMaxPositionSymbols];
  const int c_used = build_lengths(stats.c, c_len);
  const int p_used = build_lengths(std::span<const uint32_t>(stats.p, method.position_codes), p_len);
  uint64_t best = block_bits(c_len, c_used, p_len, p_used, stats, method);
  if (c_used <= 2) return best;
  for (uint32_t floor : kFloors) {
    uint32_t f[kLiteralLengthSymbols];
    for (int s = 0; s < kLiteralLengthSymbols; ++s) f[s] = stats.c[s] ? std::max(stats.c[s], floor) : 0;
    const int used = build_lengths(f, c_len);
    best = std::min(best, block_bits(c_len, used, p_len, p_used, stats, method));
  }
  return best;
}

void write_block(BitWriter& out, const BlockPlan& plan, std::span<const Token> tokens,
                 const MethodInfo& method) {
  out.put(16, static_cast<uint32_t>(tokens.size()));
  if (plan.c.used <= 1) {
    // One literal/length symbol: the pre-tree is sent unused in its one-symbol form.
    out.put(5, 0);
    out.put(5, 0);
    out.put(9, 0);
    out.put(9, plan.c.used == 1 ? plan.c.single : 0);
  } else {
    put_small_tree(out, plan.t, 5, 3);
    out.put(9, last_used(plan.c.lengths));
    for (size_t i = 0; i < plan.c_symbols.size(); ++i) {
      uint16_t s = plan.c_symbols[i];
      out.put(plan.t.lengths[s], plan.t.codes[s]);
      out.put(extra_width(s), plan.c_extra[i]);
    }
  }
  put_small_tree(out, plan.p, method.position_bits, 0);
  for (const Token& t : tokens) {
    if (t.len == 0) {
      out.put(plan.c.lengths[t.literal], plan.c.codes[t.literal]);
      continue;
    }
    int s = 256 + t.len - kMinMatch;
    out.put(plan.c.lengths[s], plan.c.codes[s]);
    int pc = position_code(t.dist);
    out.put(plan.p.lengths[pc], plan.p.codes[pc]);
    if (pc > 1) out.put(pc - 1, (t.dist - 1) & ((1u << (pc - 1)) - 1));
  }
}

}  // namespace lzh
