// The -lh5- / -lh6- / -lh7- compressor. It streams: memory is a buffer of the
// window plus two parsing chunks, the match finder's trees, two chunks' match
// lists and parses and the codes of one block held back for joining, whatever
// the size of the input. It runs on the caller's thread
// unless given more; source and sink are used from the calling thread only.
#pragma once

#include <cstdint>

#include "formats/lzh/method.h"
#include "formats/lzh/stream.h"

namespace lzh {

struct EncodeResult {
  uint64_t original_size = 0;  // bytes read from the source
  uint64_t packed_size = 0;    // bytes written to the sink
  uint16_t crc = 0;            // CRC-16 of the bytes read
  // True when the whole source was compressed into fewer bytes than it has.
  // False when the packed data reached stop_at first (the source is then not
  // read to its end and the sink's bytes are of no use) or came out no smaller.
  bool compressed = false;
};

struct EncodeOptions {
  // Threads the encode may keep busy, the caller's included. With 2 or more,
  // one thread beside the caller's, kept for the whole encode, finds the next
  // chunk's matches and makes its first parses while the caller finishes and
  // writes the current one; more than 2 are not used. When the system refuses
  // that thread, the caller does its work too. The output is the same
  // whatever the count.
  unsigned threads = 1;
};

// Compresses the whole source into sink. Throws LzhError for a source of 4 GiB
// or more; failures of the source or sink pass through.
EncodeResult encode(ByteSource& source, ByteSink& sink, Method method, uint64_t stop_at,
                    const EncodeOptions& options = {});

}  // namespace lzh
