// libFuzzer target: the bzip2, LZMA, xz, zstd and PPMd decoders. Only ZipError may
// come out of a decoder, and what the libraries' own encoders make must decode
// to the bytes they were given; sanitizers catch the rest. bzip2 on several
// threads must give what it gives on one, bytes and refusal alike.
//
// Input: one byte picking the mode, then
//   modes 0-4 and 9 (decode): the size the member claims (3 bytes, little-endian,
//     capped at 1 MiB), then the member's bytes;
//   modes 5-8 and 10 (round trip): the bytes to compress and decode again; the
//     higher bits of the first byte choose the encoder's settings. PPMd (10)
//     goes through the encoder the tests build on our own model, with 1 MiB
//     of memory so that larger inputs fill it and restart or cut it off.
#include <bzlib.h>
#include <lzma.h>
#include <zstd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "formats/zip/decoders.h"
#include "formats/zip/ppmd_encoder.h"
#include "formats/zip/zip_error.h"

namespace {

constexpr uint64_t kMaxOutput = 1 << 20;  // keeps each run short

// Keeps what it is given, and fails the run when a decoder writes past the
// size it was told.
class CheckedSink : public formats::ByteSink {
 public:
  explicit CheckedSink(uint64_t limit) : limit_(limit) {}
  void write(const uint8_t* data, size_t size) override {
    if (size > limit_ - bytes.size()) std::abort();
    bytes.insert(bytes.end(), data, data + size);
  }
  std::vector<uint8_t> bytes;

 private:
  uint64_t limit_;
};

// bzip2 on one thread and on three: the same bytes, or the same refusal.
void bunzip2_both_ways(std::span<const uint8_t> member, uint64_t size, CheckedSink& sink) {
  std::string refusal;
  try {
    zip::bunzip2(member, size, sink, 1);
  } catch (const zip::ZipError& error) {
    refusal = error.what();
  }
  CheckedSink threaded(size);
  std::string threaded_refusal;
  try {
    zip::bunzip2(member, size, threaded, 3);
  } catch (const zip::ZipError& error) {
    threaded_refusal = error.what();
  }
  if (refusal != threaded_refusal) std::abort();
  if (refusal.empty() && threaded.bytes != sink.bytes) std::abort();
  if (!refusal.empty()) throw zip::ZipError(refusal);
}

void decode(uint8_t mode, std::span<const uint8_t> in) {
  if (in.size() < 3) return;
  uint64_t size = std::min<uint64_t>(uint64_t(in[0]) | uint64_t(in[1]) << 8 | uint64_t(in[2]) << 16,
                                     kMaxOutput);
  std::span<const uint8_t> member = in.subspan(3);
  CheckedSink sink(size);
  switch (mode) {
    case 0: bunzip2_both_ways(member, size, sink); break;
    case 1: zip::unlzma(member, size, true, sink); break;
    case 2: zip::unlzma(member, size, false, sink); break;
    case 3: zip::unxz(member, size, sink); break;
    case 4: zip::unzstd(member, size, sink); break;
    case 9: zip::unppmd(member, size, sink); break;
  }
}

std::vector<uint8_t> pack_bzip2(std::span<const uint8_t> in, int settings) {
  unsigned capacity = unsigned(in.size() + in.size() / 100 + 600);
  std::vector<uint8_t> out(capacity);
  int status = BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &capacity,
                                        const_cast<char*>(reinterpret_cast<const char*>(in.data())),
                                        unsigned(in.size()), 1 + settings % 9, 0, 0);
  if (status != BZ_OK) std::abort();
  out.resize(capacity);
  return out;
}

// A method 14 member: LZMA SDK version, properties size and properties, then
// the raw stream, with an end marker or without.
std::vector<uint8_t> pack_lzma(std::span<const uint8_t> in, bool end_marker, int settings) {
  lzma_options_lzma options;
  if (lzma_lzma_preset(&options, uint32_t(settings % 2))) std::abort();
  options.dict_size = LZMA_DICT_SIZE_MIN << (settings / 2 % 8);
  options.ext_flags = end_marker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  std::vector<uint8_t> out = {9, 20, 5, 0, 0, 0, 0, 0, 0};
  if (lzma_properties_encode(&filters[0], out.data() + 4) != LZMA_OK) std::abort();
  size_t at = out.size();
  out.resize(at + in.size() + in.size() / 2 + 1024);
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_raw_encoder(&stream, filters) != LZMA_OK) std::abort();
  stream.next_in = in.data();
  stream.avail_in = in.size();
  stream.next_out = out.data() + at;
  stream.avail_out = out.size() - at;
  lzma_ret status = lzma_code(&stream, LZMA_FINISH);
  if (status != LZMA_STREAM_END) std::abort();
  out.resize(out.size() - stream.avail_out);
  lzma_end(&stream);
  return out;
}

std::vector<uint8_t> pack_xz(std::span<const uint8_t> in, int settings) {
  static const lzma_check kChecks[] = {LZMA_CHECK_NONE, LZMA_CHECK_CRC32, LZMA_CHECK_CRC64,
                                       LZMA_CHECK_SHA256};
  std::vector<uint8_t> out(lzma_stream_buffer_bound(in.size()));
  size_t size = 0;
  if (lzma_easy_buffer_encode(uint32_t(settings % 2), kChecks[settings / 2 % 4], nullptr, in.data(),
                              in.size(), out.data(), &size, out.size()) != LZMA_OK)
    std::abort();
  out.resize(size);
  return out;
}

std::vector<uint8_t> pack_zstd(std::span<const uint8_t> in, int settings) {
  std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx*)> context(ZSTD_createCCtx(), ZSTD_freeCCtx);
  ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, 1 + settings % 3);
  ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, settings / 3 % 2);
  ZSTD_CCtx_setParameter(context.get(), ZSTD_c_contentSizeFlag, settings / 6 % 2);
  std::vector<uint8_t> out(ZSTD_compressBound(in.size()));
  size_t size = ZSTD_compress2(context.get(), out.data(), out.size(), in.data(), in.size());
  if (ZSTD_isError(size)) std::abort();
  out.resize(size);
  return out;
}

void round_trip(uint8_t mode, int settings, std::span<const uint8_t> in) {
  if (in.size() > kMaxOutput) return;
  std::vector<uint8_t> packed;
  CheckedSink sink(in.size());
  switch (mode) {
    case 5:
      packed = pack_bzip2(in, settings);
      bunzip2_both_ways(packed, in.size(), sink);
      break;
    case 6: {
      bool end_marker = settings % 2 != 0;
      packed = pack_lzma(in, end_marker, settings / 2);
      zip::unlzma(packed, in.size(), end_marker, sink);
      break;
    }
    case 7:
      packed = pack_xz(in, settings);
      zip::unxz(packed, in.size(), sink);
      break;
    case 8:
      packed = pack_zstd(in, settings);
      zip::unzstd(packed, in.size(), sink);
      break;
    case 10: {
      const std::string ppmd = zip::ppmd_pack(in, 2 + unsigned(settings) % 15, 1,
                                              settings / 15 % 2 ? zip::PpmdRestoration::kCutOff
                                                                : zip::PpmdRestoration::kRestart);
      packed.assign(ppmd.begin(), ppmd.end());
      zip::unppmd(packed, in.size(), sink);
      break;
    }
  }
  if (sink.bytes.size() != in.size() || !std::equal(in.begin(), in.end(), sink.bytes.begin()))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint8_t mode = data[0] % 11;
  int settings = data[0] / 11;
  std::span<const uint8_t> rest(data + 1, size - 1);
  if ((mode >= 5 && mode <= 8) || mode == 10) {
    // The encoders' own output is valid: a ZipError here is a decoder fault,
    // and round_trip() lets it out to end the run.
    round_trip(mode, settings, rest);
    return 0;
  }
  try {
    decode(mode, rest);
  } catch (const zip::ZipError&) {
  }
  return 0;
}
