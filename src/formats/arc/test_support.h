// Helpers shared by the ARC tests: files, archives built byte by byte, and
// running the installed arc as an oracle.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dos/dos_stamp.h"
#include "formats/arc/crc16.h"

namespace arc::test {

using Bytes = std::vector<uint8_t>;

inline Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline Bytes read_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::string& path, const Bytes& data) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

inline uint16_t crc_of(const Bytes& data) { return crc16(0, data.data(), data.size()); }

inline void put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void put32(Bytes& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

struct RawMember {
  RawMember(uint8_t method_id, std::string stored_name, Bytes packed_bytes, Bytes original_bytes)
      : method(method_id), name(std::move(stored_name)), packed(std::move(packed_bytes)),
        original(std::move(original_bytes)) {}
  uint8_t method;
  std::string name;  // 13 characters leave no room for the NUL
  Bytes packed;
  Bytes original;              // for the CRC and the size
  int64_t original_size = -1;  // overrides original.size() when >= 0
  dos::DosStamp modified{0x5821, 0x6000};
  std::string leftovers;       // bytes after the name's NUL
};

// An archive of the given members and the end marker, as a writer lays it out.
inline Bytes make_archive(const std::vector<RawMember>& members) {
  Bytes b;
  for (const RawMember& m : members) {
    b.push_back(0x1A);
    b.push_back(m.method);
    std::string field = m.name + std::string(1, '\0') + m.leftovers;
    field.resize(13, '\0');
    b.insert(b.end(), field.begin(), field.end());
    put32(b, static_cast<uint32_t>(m.packed.size()));
    put16(b, m.modified.date);
    put16(b, m.modified.time);
    put16(b, crc_of(m.original));
    if (m.method != 1)
      put32(b, static_cast<uint32_t>(m.original_size >= 0 ? m.original_size : m.original.size()));
    b.insert(b.end(), m.packed.begin(), m.packed.end());
  }
  b.push_back(0x1A);
  b.push_back(0x00);
  return b;
}

// Standard output of a command run through the shell; empty when it fails.
inline std::string run_output(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  int s = ::pclose(p);
  if (status) *status = s;
  return out;
}

inline bool have_program(const std::string& name) {
  int status = -1;
  run_output("command -v " + name + " >/dev/null 2>&1", &status);
  return status == 0;
}

}  // namespace arc::test
