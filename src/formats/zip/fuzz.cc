// libFuzzer target: the archive reader on whole archives, and each decoder on
// raw member data. Only ZipError may come out; sanitizers catch the rest.
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/zip/archive.h"
#include "formats/zip/decoders.h"
#include "formats/zip/zip_error.h"

namespace {

constexpr uint64_t kMaxOutput = 1 << 20;  // keeps each run short

void decode_raw(std::span<const uint8_t> in) {
  // First byte: decoder and its options; next two: the size to produce.
  if (in.size() < 3) return;
  uint8_t choice = in[0];
  uint64_t size = uint64_t(in[1]) | uint64_t(in[2]) << 8;
  std::span<const uint8_t> data = in.subspan(3);
  formats::NullSink sink;
  switch (choice % 4) {
    case 0: zip::unshrink(data, size, sink); break;
    case 1: zip::unreduce(data, size, 1 + (choice >> 2) % 4, sink); break;
    case 2: zip::explode(data, size, (choice & 4) != 0, (choice & 8) != 0, sink); break;
    case 3: zip::inflate(data, size, sink); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> in(data, size);
  try {
    if (size >= 2 && data[0] == 'P' && data[1] == 'K') {
      zip::Archive archive(in);
      for (const zip::Entry& e : archive.entries()) {
        // Which bytes the name is: the Unicode Path field and the UTF-8 check.
        volatile bool utf8 = e.meant_utf8();
        (void)utf8;
        if (e.uncompressed_size > kMaxOutput) continue;
        try {
          formats::NullSink sink;
          archive.extract(e, sink);
        } catch (const zip::ZipError&) {
        }
      }
    } else {
      decode_raw(in);
    }
  } catch (const zip::ZipError&) {
  }
  return 0;
}
