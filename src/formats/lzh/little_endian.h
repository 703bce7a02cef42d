// Little-endian fields of LZH headers, written in place into a header being
// built. `at` and the field's bytes must lie inside `out`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lzh {

inline void put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}

inline void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  put16(out, at, v & 0xFFFF);
  put16(out, at + 2, v >> 16);
}

}  // namespace lzh
