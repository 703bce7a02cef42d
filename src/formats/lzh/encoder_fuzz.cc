// libFuzzer target: the encoder's round trips. The first byte is the mode,
// the next ones (at most kMaxInput of them) the input, which is encoded with
// -lh5-, -lh6- or -lh7- ((mode & 3Fh) % 3); twice over when mode bit 7 is set,
// so that matches run as long as a match may and reach back as far as the
// input is long; and, when bit 6 is set, with the encode told to stop once
// it is no smaller than the input, as LHARC encodes. The result must give the
// sizes and CRC of what was read and written, and a stream the encode made
// whole must decode back to the input: through our decoder, which must use
// every packed byte, and through liblhasa, an independent decoder.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "formats/lzh/crc16.h"
#include "formats/lzh/decoder.h"
#include "formats/lzh/encoder.h"
#include "formats/lzh/fuzz_support.h"
#include "formats/lzh/header.h"
#include "formats/lzh/lhasa_check.h"
#include "formats/lzh/lzh_error.h"

namespace {

// An encode costs some milliseconds under the sanitizers before it reads a
// byte, and some more for each kilobyte; this keeps a run to tens of them.
// It is larger than the 8 KiB window, so matches also fall outside -lh5-'s.
constexpr size_t kMaxInput = 12 << 10;

using lzh::fuzzing::fail;
using lzh::fuzzing::Sink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  const auto method = static_cast<lzh::Method>((mode & 0x3F) % 3);
  const char* id = lzh::method_info(method).id;
  std::vector<uint8_t> input(data + 1, data + 1 + std::min(size - 1, kMaxInput));
  if (mode & 0x80) input.insert(input.end(), input.begin(), input.end());
  const bool stop_early = (mode & 0x40) != 0;

  lzh::MemorySource source({input.data(), input.size()});
  Sink packed;
  const lzh::EncodeResult r = lzh::encode(source, packed, method, stop_early ? input.size() : UINT64_MAX);
  if (r.packed_size != packed.out.size()) fail("packed size is not what was written", id);
  if (r.original_size > input.size()) fail("read more than the input", id);
  if (r.compressed && r.packed_size >= input.size()) fail("compressed to no fewer bytes", id);
  if (stop_early && !r.compressed) return 0;  // LHARC stores such a file
  if (r.original_size != input.size()) fail("did not read the whole input", id);
  if (r.crc != lzh::crc16(0, input.data(), input.size())) fail("wrong CRC", id);

  Sink ours;
  lzh::DecodeResult back;
  try {
    back = lzh::decode_member(id, std::span<const uint8_t>(packed.out), static_cast<uint32_t>(input.size()),
                              ours);
  } catch (const lzh::LzhError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    fail("our decoder refused what our encoder wrote", id);
  }
  if (ours.out != input) fail("our decoder gave other bytes", id);
  if (back.packed_used != packed.out.size()) fail("our decoder left packed bytes unused", id);

  if (input.empty()) return 0;
  std::vector<uint8_t> archive =
      lzh::make_level1_header({id, "F", packed.out.size(), input.size(), r.crc, {0x21, 0}});
  archive.insert(archive.end(), packed.out.begin(), packed.out.end());
  archive.push_back(0);
  lzh::MemorySource member({archive.data(), archive.size()});
  std::vector<uint8_t> theirs;
  const auto members = lzh::check_with_lhasa(member, [&](const lzh::CheckedMember&, std::string_view piece) {
    theirs.insert(theirs.end(), piece.begin(), piece.end());
  });
  if (members.size() != 1 || theirs != input) fail("liblhasa gave other bytes", id);
  return 0;
}
