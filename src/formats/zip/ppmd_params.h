// The parameters a PPMd member (method 98, PPMd variant I revision 1) opens
// with, before its range-coded stream: one little-endian 16-bit word holding
// the model order less one (bits 0-3), the memory the model may take in MiB
// less one (bits 4-11) and how the model is restored when that memory runs out
// (bits 12-15).
#pragma once

#include <cstdint>
#include <span>

namespace zip {

// What the model does when its memory is used up.
enum class PpmdRestoration : uint8_t {
  kRestart = 0,  // starts again from an empty model
  kCutOff = 1,   // drops the oldest contexts and goes on
  kFreeze = 2,   // stops growing and goes on with the contexts it has
};

struct PpmdParams {
  unsigned order = 0;       // 2 to 16
  unsigned memory_mib = 0;  // 1 to 256
  PpmdRestoration restoration = PpmdRestoration::kRestart;

  uint64_t memory_bytes() const { return uint64_t(memory_mib) << 20; }
};

inline constexpr size_t kPpmdParamsSize = 2;  // the bytes before the stream
inline constexpr unsigned kPpmdMinOrder = 2;
inline constexpr unsigned kPpmdMaxOrder = 16;
inline constexpr unsigned kPpmdMaxMemoryMib = 256;

// The parameters at the start of a member's compressed bytes. Fails with
// ZipError, naming the field, for fewer than two bytes, an order of 1 and a
// restoration method other than the three above. The word cannot ask for more
// than 256 MiB, the most a model of this variant is given.
PpmdParams read_ppmd_params(std::span<const uint8_t> in);

}  // namespace zip
