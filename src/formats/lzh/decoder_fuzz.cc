// libFuzzer target: the LZH decoder on arbitrary bytes. The first byte is the
// mode, the next three the size the member claims (of which the first
// kMaxSize bytes are decoded), the packed data after them. Every input is
// decoded with the method kMethods[(mode & 7Fh) % its size]: only LzhError
// may come out, no more than the size may reach the sink, and a member that
// decodes gives exactly the size, with the CRC of its bytes; liblhasa, an
// independent decoder, must then decode the same member to the same bytes.
// (The encoder's round trips are encoder_fuzz.cc's: an encode costs
// milliseconds here, many times what a decode does.)
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/lzh/crc16.h"
#include "formats/lzh/decoder.h"
#include "formats/lzh/fuzz_support.h"
#include "formats/lzh/header.h"
#include "formats/lzh/lhasa_check.h"
#include "formats/lzh/lzh_error.h"

namespace {

const char* const kMethods[] = {"-lh0-", "-lh1-", "-lh4-", "-lh5-", "-lh6-", "-lh7-",
                                "-lzs-", "-lz5-", "-lz4-", "-pm0-", "-lhd-", "-lh2-"};
constexpr size_t kMethodCount = sizeof kMethods / sizeof kMethods[0];
// More than the largest window, so that every window turns over; a few bytes
// of a degenerate code tree can fill any size.
constexpr uint32_t kMaxSize = 72 << 10;

using lzh::fuzzing::fail;
using lzh::fuzzing::Sink;

// liblhasa's bytes for the member, given the CRC of ours so that a match
// passes its check; false when it refuses the member.
bool lhasa_decodes(const char* method, const uint8_t* packed, size_t packed_size, uint32_t size, uint16_t crc,
                   std::vector<uint8_t>& out) {
  std::vector<uint8_t> archive = lzh::make_level1_header({method, "F", packed_size, size, crc, {0x21, 0}});
  archive.insert(archive.end(), packed, packed + packed_size);
  archive.push_back(0);
  lzh::MemorySource source({archive.data(), archive.size()});
  try {
    auto members = lzh::check_with_lhasa(source, [&](const lzh::CheckedMember&, std::string_view piece) {
      out.insert(out.end(), piece.begin(), piece.end());
    });
    return members.size() == 1;
  } catch (const lzh::LzhError&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const char* method = kMethods[(data[0] & 0x7F) % kMethodCount];
  const uint32_t claimed = std::min(data[1] | uint32_t{data[2]} << 8 | uint32_t{data[3]} << 16, kMaxSize);
  lzh::MemorySource packed({data + 4, size - 4});
  Sink sink;
  lzh::DecodeResult r;
  try {
    r = lzh::decode_member(method, packed, claimed, sink);
  } catch (const lzh::LzhError&) {
    if (sink.out.size() > claimed) fail("wrote more than the size before refusing", method);
    return 0;
  }
  if (sink.out.size() != claimed) fail("decoded to another size", method);
  if (r.crc != lzh::crc16(0, sink.out.data(), sink.out.size())) fail("wrong CRC", method);
  if (r.packed_used > size - 4) fail("used more data than there is", method);
  if (std::strcmp(method, "-lhd-") != 0) {
    std::vector<uint8_t> theirs;
    if (!lhasa_decodes(method, data + 4, size - 4, claimed, r.crc, theirs)) fail("liblhasa refused what decoded", method);
    if (theirs != sink.out) fail("liblhasa decoded other bytes", method);
  }
  return 0;
}

