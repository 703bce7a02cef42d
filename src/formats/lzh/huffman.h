// Canonical Huffman codes as the -lh5- family sends them: lengths of at most
// 16 bits forming a complete code, codes assigned shortest first and, within
// one length, in symbol order.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace lzh {

constexpr int kMaxCodeBits = 16;

struct HuffmanCode {
  std::vector<uint8_t> lengths;  // 0 for an unused symbol
  std::vector<uint16_t> codes;
  int used = 0;                  // symbols with a non-zero frequency
  int single = -1;               // the only used symbol when used == 1 (sent in 0 bits)
};

// Optimal lengths for the frequencies, none longer than limit (when more than
// one symbol is used, the code is complete). With one used symbol its length
// is 0 and `single` names it; with none, every length is 0.
HuffmanCode build_code(std::span<const uint32_t> freq, int limit = kMaxCodeBits);

// The lengths build_code gives, into lengths (as many as freq, which it
// overwrites) without allocating; returns the count of used symbols and,
// when exactly one is used, names it in *single.
int build_lengths(std::span<const uint32_t> freq, uint8_t* lengths, int limit = kMaxCodeBits,
                  int* single = nullptr);

// Fills codes from lengths (canonical assignment).
void assign_codes(HuffmanCode& code);

}  // namespace lzh
