// The decoders behind decode_member, one for each family of methods. Each
// reads the codes of one member from `in`, writes exactly size bytes to `out`
// and fails as decode_member says, through in.damaged(); the caller checks
// the end of the data (BitReader::check_end) and finishes the window.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "formats/lzh/bit_reader.h"
#include "formats/lzh/sliding_window.h"

namespace lzh::detail {

// The parameters of -lh4- to -lh7-.
struct BlockMethod {
  const char* id;
  int window_bits;       // 12, 13, 15, 16
  int position_symbols;  // 14, 14, 16, 17
  int position_bits;     // the width of the position tree's count: 4 or 5
};

void decode_blocks(BitReader& in, SlidingWindow& out, uint32_t size, const BlockMethod& method);

// -lh1-. Its window starts as kLh1Spaces spaces.
constexpr uint32_t kLh1Window = 4096;
constexpr uint32_t kLh1Spaces = 4096 - 60;
void decode_lh1(BitReader& in, SlidingWindow& out, uint32_t size);

// LArc's -lzs- and -lz5-: their rings, where writing starts (kLzsStart,
// kLz5Start: the ring's size less the longest copy) and the ring's whole
// initial contents as the history before the first byte, oldest first: the
// places from the start to the ring's end, then those from 0 up to the start.
constexpr uint32_t kLzsRing = 2048;
constexpr uint32_t kLzsStart = 2048 - 17;
constexpr uint32_t kLz5Ring = 4096;
constexpr uint32_t kLz5Start = 4096 - 18;
const std::array<uint8_t, kLzsRing>& lzs_preset();
const std::array<uint8_t, kLz5Ring>& lz5_preset();
void decode_lzs(BitReader& in, SlidingWindow& out, uint32_t size);
void decode_lz5(BitReader& in, SlidingWindow& out, uint32_t size);

}  // namespace lzh::detail
