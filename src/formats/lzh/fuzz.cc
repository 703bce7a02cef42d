// libFuzzer target: arbitrary bytes as an LZH archive, as LHARC's test and
// extraction and the conversion's read-back meet one. The header reader
// walks it; every member it finds whose method we decode is decoded from the
// packed data its header places, its first kMaxMember bytes at most (a
// header may claim up to 4 GiB, which a few bytes of a degenerate code tree
// can fill), until kBudget bytes have been decoded. Only LzhError may come
// out, and the decoder keeps its word: pieces of at most 64 KiB, never more
// than the size, exactly the size when it succeeds, and the CRC of what it
// wrote.
// The encoder's round trips have a target of their own (encoder_fuzz.cc):
// an encode costs milliseconds here whatever its size, which would hold this
// one to a few hundred inputs a second.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "formats/lzh/crc16.h"
#include "formats/lzh/decoder.h"
#include "formats/lzh/header.h"
#include "formats/lzh/lzh_error.h"

namespace {

// More than the largest window, so that every window turns over.
constexpr uint32_t kMaxMember = 72 << 10;
constexpr uint64_t kBudget = 256 << 10;

struct CheckingSink : formats::ByteSink {
  void write(const uint8_t* data, size_t size) override {
    if (size > 65536) std::abort();
    crc = lzh::crc16(crc, data, size);
    written += size;
  }
  uint16_t crc = 0;
  uint64_t written = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> archive(data, size);
  std::vector<lzh::MemberHeader> members;
  try {
    const lzh::MemoryAccess in(archive);
    members = lzh::read_members(in, size, lzh::find_first_member(in, size));
  } catch (const lzh::LzhError&) {
    return 0;
  }
  uint64_t decoded = 0;
  for (const lzh::MemberHeader& m : members) {
    if (m.offset + m.member_size() > size) std::abort();
    if (!lzh::method_decodable(m.method)) continue;
    const uint32_t wanted = std::min(m.original_size, kMaxMember);
    if ((decoded += wanted) > kBudget) break;
    CheckingSink sink;
    try {
      const auto packed = archive.subspan(m.offset + m.header_size, m.packed_size);
      const lzh::DecodeResult r = lzh::decode_member(m.method, packed, wanted, sink);
      if (sink.written != wanted) std::abort();
      if (r.crc != sink.crc || r.packed_used > m.packed_size) std::abort();
    } catch (const lzh::LzhError&) {
      if (sink.written > wanted) std::abort();
    }
  }
  return 0;
}
