// For tests: writes small ZIP archives byte by byte, so that a test can give a
// member any name, method, flags, sizes or CRC, damaged ones included.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dos/dos_stamp.h"

namespace zip::testing {

struct TestMember {
  std::string name{};
  std::string data{};                   // the member's bytes
  uint16_t method = 0;                  // 0 stores data, 8 deflates it; others need packed
  std::optional<std::string> packed{};  // the compressed bytes, when given
  uint16_t flags = 0;
  std::optional<uint32_t> crc{};        // default: the CRC-32 of data
  std::optional<uint32_t> size{};       // default: data.size()
  uint16_t made_by = 20;                // host in the high byte (3 = Unix)
  uint32_t attributes = 0;              // external attributes
  bool descriptor = false;              // sizes and CRC after the data (flag bit 3)
  std::string central_extra{};          // the directory entry's extra field
  dos::DosStamp modified{0x2821, 0x6000};  // 1-Jan-2000 12:00:00
};

inline std::string deflate_raw(const std::string& data, int level = 9,
                               int strategy = Z_DEFAULT_STRATEGY) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, strategy);
  std::string out(deflateBound(&z, uLong(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

inline void put16(std::string& s, uint32_t v) {
  s += char(v & 0xFF);
  s += char((v >> 8) & 0xFF);
}
inline void put32(std::string& s, uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

// An Info-ZIP Unicode Path extra field giving `text` as the name of a member
// stored as `stored_name`.
inline std::string unicode_path_field(const std::string& stored_name, const std::string& text) {
  std::string field;
  put16(field, 0x7075);
  put16(field, uint32_t(5 + text.size()));
  field += '\x01';
  put32(field, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(stored_name.data()),
                              uInt(stored_name.size()))));
  return field + text;
}

// The archive: local headers with data, the central directory, the end record
// with comment. prefix goes in front without moving the recorded offsets.
inline std::string make_zip(const std::vector<TestMember>& members, const std::string& comment = "",
                            const std::string& prefix = "") {
  std::string body, directory;
  for (const TestMember& m : members) {
    std::string packed = m.packed ? *m.packed : m.method == 8 ? deflate_raw(m.data) : m.data;
    uint32_t crc = m.crc ? *m.crc
                         : uint32_t(crc32(0, reinterpret_cast<const Bytef*>(m.data.data()),
                                          uInt(m.data.size())));
    uint32_t size = m.size ? *m.size : uint32_t(m.data.size());
    uint16_t flags = uint16_t(m.flags | (m.descriptor ? 8 : 0));
    uint32_t offset = uint32_t(body.size());
    auto common = [&](std::string& s, bool local) {
      put16(s, 20);
      put16(s, flags);
      put16(s, m.method);
      put16(s, m.modified.time);
      put16(s, m.modified.date);
      bool hide = local && m.descriptor;
      put32(s, hide ? 0 : crc);
      put32(s, hide ? 0 : uint32_t(packed.size()));
      put32(s, hide ? 0 : size);
      put16(s, uint32_t(m.name.size()));
      put16(s, local ? 0 : uint32_t(m.central_extra.size()));  // extra field
    };
    put32(body, 0x04034b50);
    common(body, true);
    body += m.name + packed;
    if (m.descriptor) {
      put32(body, 0x08074b50);
      put32(body, crc);
      put32(body, uint32_t(packed.size()));
      put32(body, size);
    }
    put32(directory, 0x02014b50);
    put16(directory, m.made_by);
    common(directory, false);
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    put32(directory, m.attributes);
    put32(directory, offset);
    directory += m.name + m.central_extra;
  }
  std::string end;
  put32(end, 0x06054b50);
  put16(end, 0);
  put16(end, 0);
  put16(end, uint32_t(members.size()));
  put16(end, uint32_t(members.size()));
  put32(end, uint32_t(directory.size()));
  put32(end, uint32_t(body.size()));
  put16(end, uint32_t(comment.size()));
  return prefix + body + directory + end + comment;
}

}  // namespace zip::testing
