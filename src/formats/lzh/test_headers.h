// Member headers written byte by byte for the tests, in the layouts other
// archivers use: level-1 names holding any bytes (NULs, separators), level-2
// headers with their header CRC, padding and chosen extended headers.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "formats/lzh/crc16.h"
#include "formats/lzh/header.h"

namespace lzh::testing {

using Bytes = std::vector<uint8_t>;

inline void put_le(Bytes& b, size_t at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + size_t(i)] = static_cast<uint8_t>(v >> (8 * i));
}

inline Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// A level-1 stored member named `name` (any bytes, NULs included) with OS id os.
inline Bytes level1_member(std::string_view name, const Bytes& data, char os = 'M') {
  Bytes h = make_level1_header({"-lh0-", std::string(name.size(), 'A'), data.size(), data.size(),
                                crc16(0, data.data(), data.size()), {0x5821, 0x6000}});
  std::memcpy(&h[22], name.data(), name.size());
  h[24 + name.size()] = static_cast<uint8_t>(os);
  unsigned sum = 0;
  for (size_t i = 2; i < h.size(); ++i) sum += h[i];
  h[1] = static_cast<uint8_t>(sum);
  h.insert(h.end(), data.begin(), data.end());
  return h;
}

// An extended header's type and data, without its next-size field.
inline Bytes extended(uint8_t type, const Bytes& data) {
  Bytes e = {type};
  e.insert(e.end(), data.begin(), data.end());
  return e;
}
inline Bytes name_header(std::string_view name) { return extended(0x01, bytes_of(name)); }
inline Bytes unix_mode_header(uint16_t mode) {
  return extended(0x50, {static_cast<uint8_t>(mode), static_cast<uint8_t>(mode >> 8)});
}

// The Unix time of every level2_member.
inline constexpr uint32_t kLevel2Time = 0x5F000000;

// A level-2 header of a stored member holding data: a header-CRC extended
// header (00h) first, then `ext`, padded by `pad` bytes, its CRC right unless
// right_crc is false.
inline Bytes level2_member(const std::vector<Bytes>& ext, const Bytes& data, size_t pad = 0,
                           bool right_crc = true, const char* method = "-lh0-", char os = 'U') {
  std::vector<Bytes> all = {{0x00, 0, 0}};
  all.insert(all.end(), ext.begin(), ext.end());
  Bytes h(26, 0);
  std::memcpy(&h[2], method, 5);
  put_le(h, 7, static_cast<uint32_t>(data.size()), 4);
  put_le(h, 11, static_cast<uint32_t>(data.size()), 4);
  put_le(h, 15, kLevel2Time, 4);
  h[19] = 0x20;
  h[20] = 2;
  put_le(h, 21, crc16(0, data.data(), data.size()), 2);
  h[23] = static_cast<uint8_t>(os);
  put_le(h, 24, static_cast<uint32_t>(all[0].size() + 2), 2);
  for (size_t i = 0; i < all.size(); ++i) {
    h.insert(h.end(), all[i].begin(), all[i].end());
    const size_t next = i + 1 < all.size() ? all[i + 1].size() + 2 : 0;
    h.push_back(static_cast<uint8_t>(next));
    h.push_back(static_cast<uint8_t>(next >> 8));
  }
  h.resize(h.size() + pad, 0);
  put_le(h, 0, static_cast<uint32_t>(h.size()), 2);
  const uint16_t crc = crc16(0, h.data(), h.size());
  put_le(h, 27, right_crc ? crc : crc ^ 0x1234u, 2);
  h.insert(h.end(), data.begin(), data.end());
  return h;
}

}  // namespace lzh::testing
