// Two properties under arbitrary bytes: the header reader never misbehaves on
// them, and what the encoder makes of them decodes back, through liblhasa, to
// the very same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "formats/lzh/crc16.h"
#include "formats/lzh/encoder.h"
#include "formats/lzh/header.h"
#include "formats/lzh/lhasa_check.h"
#include "formats/lzh/lzh_error.h"

namespace {

struct Sink : lzh::ByteSink {
  void write(const uint8_t* d, size_t n) override { out.insert(out.end(), d, d + n); }
  std::vector<uint8_t> out;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    lzh::read_members({data, size});
  } catch (const lzh::LzhError&) {
  }
  if (size < 1) return 0;
  auto method = static_cast<lzh::Method>(data[0] % 3);
  // Stretch the input so long matches and several blocks occur too.
  std::vector<uint8_t> input(data + 1, data + size);
  if (data[0] & 0x80)
    for (int k = 0; k < 6 && input.size() < 300000; ++k) input.insert(input.end(), input.begin(), input.end());
  lzh::MemorySource src({input.data(), input.size()});
  Sink packed;
  lzh::EncodeResult r = lzh::encode(src, packed, method, UINT64_MAX);
  if (r.original_size != input.size() || r.packed_size != packed.out.size()) std::abort();
  if (input.empty()) return 0;
  std::vector<uint8_t> archive = lzh::make_level1_header(
      {lzh::method_info(method).id, "F", packed.out.size(), input.size(), r.crc, {0x21, 0}});
  archive.insert(archive.end(), packed.out.begin(), packed.out.end());
  archive.push_back(0);
  lzh::MemorySource back({archive.data(), archive.size()});
  std::vector<uint8_t> decoded;
  auto members = lzh::check_with_lhasa(back, [&](const lzh::CheckedMember&, std::string_view piece) {
    decoded.insert(decoded.end(), piece.begin(), piece.end());
  });
  if (members.size() != 1 || decoded != input) std::abort();
  return 0;
}
