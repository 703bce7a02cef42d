// Method 12 through libbz2. A member holds one bzip2 stream or several one
// after another, as parallel compressors such as pbzip2 write them: each is
// decoded in turn, as `bzip2 -d` does. Anything after the last stream that
// does not start another is refused, since a member's compressed size is exact.
#include <bzlib.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>

#include "formats/zip/decoder_limits.h"
#include "formats/zip/decoders.h"
#include "formats/zip/zip_error.h"

namespace zip {
namespace {

class Bunzipper {
 public:
  Bunzipper() { start(); }
  ~Bunzipper() { BZ2_bzDecompressEnd(&stream_); }
  Bunzipper(const Bunzipper&) = delete;
  Bunzipper& operator=(const Bunzipper&) = delete;

  // Ready for the next stream of a concatenation.
  void restart() {
    BZ2_bzDecompressEnd(&stream_);
    start();
  }
  bz_stream* operator->() { return &stream_; }
  bz_stream* get() { return &stream_; }

 private:
  void start() {
    stream_ = bz_stream{};
    // small = 0: the faster decoder; its memory (about 3.7 MB) is bounded by
    // the format's largest block, never by the data.
    int status = BZ2_bzDecompressInit(&stream_, 0, 0);
    if (status == BZ_MEM_ERROR) throw ZipError("out of memory for bzip2 decoding");
    if (status != BZ_OK) throw ZipError("cannot start bzip2 decoding");
  }

  bz_stream stream_{};
};

}  // namespace

void bunzip2(std::span<const uint8_t> in, uint64_t out_size, Sink& out) {
  std::unique_ptr<char[]> buffer(new char[kDecodeChunk]);
  Bunzipper bz;
  size_t used = 0;            // input handed to libbz2 so far
  bool after_stream = false;  // at least one stream has ended
  uint64_t total = 0;
  for (;;) {
    if (bz->avail_in == 0 && used < in.size()) {
      // avail_in is an unsigned int: hand over large members in slices.
      size_t slice = std::min<size_t>(in.size() - used, UINT_MAX);
      bz->next_in = const_cast<char*>(reinterpret_cast<const char*>(in.data() + used));
      bz->avail_in = unsigned(slice);
      used += slice;
    }
    bz->next_out = buffer.get();
    bz->avail_out = unsigned(kDecodeChunk);
    int status = BZ2_bzDecompress(bz.get());
    size_t produced = kDecodeChunk - bz->avail_out;
    switch (status) {
      case BZ_OK:
      case BZ_STREAM_END:
        break;
      case BZ_DATA_ERROR_MAGIC:  // no "BZh" where a stream should start
        throw ZipError(after_stream ? "bzip2 data has trailing bytes after its end"
                                    : "not bzip2 data");
      case BZ_DATA_ERROR:
        throw ZipError("damaged bzip2 data");
      case BZ_MEM_ERROR:
        throw ZipError("out of memory for bzip2 decoding");
      default:
        throw ZipError("bzip2 decoding failed (status " + std::to_string(status) + ")");
    }
    if (produced > out_size - total) throw ZipError("bzip2 data is longer than its stated size");
    total += produced;
    if (produced > 0) out.write(reinterpret_cast<const uint8_t*>(buffer.get()), produced);
    bool input_left = bz->avail_in > 0 || used < in.size();
    if (status == BZ_STREAM_END) {
      if (!input_left) return;
      after_stream = true;
      // restart() drops the input pointers with the old state; keep them.
      char* next = bz->next_in;
      unsigned avail = bz->avail_in;
      bz.restart();
      bz->next_in = next;
      bz->avail_in = avail;
      continue;
    }
    // libbz2 fills the chunk while it has output; a partial chunk with no
    // input left means the stream stopped before its end marker.
    if (produced < kDecodeChunk && !input_left) throw ZipError("bzip2 data ends early");
  }
}

}  // namespace zip
