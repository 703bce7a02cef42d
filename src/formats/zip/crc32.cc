#include "formats/zip/crc32.h"

#include <immintrin.h>
#include <zlib.h>

namespace zip {
namespace {

// x^e mod P in the CRC's reflected form: the register that starts from x^0
// (its top bit) after e more zero bits.
constexpr uint64_t power(unsigned e) {
  uint32_t r = 0x80000000u;
  for (unsigned i = 0; i < e; ++i) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
  return r;
}

// Moving 128 bits d bits further along the message multiplies their low half
// by x^(d+31) and their high half by x^(d-33), both mod P: the carry-less
// products of the reflected halves then land where the bits belong.
struct Fold {
  uint64_t low, high;
};
constexpr Fold kFold128{power(128 + 31), power(128 - 33)};
constexpr Fold kFold256{power(256 + 31), power(256 - 33)};
constexpr Fold kFold384{power(384 + 31), power(384 - 33)};
constexpr Fold kFold512{power(512 + 31), power(512 - 33)};

__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i x, Fold k) {
  __m128i constants = _mm_set_epi64x(static_cast<long long>(k.high), static_cast<long long>(k.low));
  return _mm_xor_si128(_mm_clmulepi64_si128(x, constants, 0x00),
                       _mm_clmulepi64_si128(x, constants, 0x11));
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The CRC register (not inverted) after the blocks: size is a multiple of 64.
// What the folding leaves is 16 bytes that stand for everything read, whose
// CRC from a register of 0 is the register wanted.
__attribute__((target("pclmul,sse4.1"))) uint32_t folded(uint32_t reg, const uint8_t* p,
                                                         size_t size) {
  __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(reg)));
  __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
  for (size_t at = 64; at < size; at += 64) {
    x0 = _mm_xor_si128(fold(x0, kFold512), load(p + at));
    x1 = _mm_xor_si128(fold(x1, kFold512), load(p + at + 16));
    x2 = _mm_xor_si128(fold(x2, kFold512), load(p + at + 32));
    x3 = _mm_xor_si128(fold(x3, kFold512), load(p + at + 48));
  }
  __m128i x = _mm_xor_si128(_mm_xor_si128(fold(x0, kFold384), fold(x1, kFold256)),
                            _mm_xor_si128(fold(x2, kFold128), x3));
  alignas(16) uint8_t rest[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(rest), x);
  return ~uint32_t(crc32_z(0xFFFFFFFFu, rest, sizeof rest));
}

bool has_carryless_multiply() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
}

}  // namespace

uint32_t crc32(uint32_t crc, const uint8_t* data, size_t size) {
  if (size < 128 || !has_carryless_multiply()) return uint32_t(crc32_z(crc, data, size));
  size_t blocks = size & ~size_t(63);
  uint32_t reg = folded(~crc, data, blocks);
  return uint32_t(crc32_z(~reg, data + blocks, size - blocks));
}

}  // namespace zip
