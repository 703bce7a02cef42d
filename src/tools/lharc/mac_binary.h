// MacLHA's members: a Macintosh file packed as MacBinary, a 128-byte header
// before the data fork. Extraction writes the data fork alone, so the file is
// what the Macintosh held.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/byte_sink.h"

namespace lharc {

// Passes a member's decoded bytes to `out`, the MacBinary header and the
// padding after the data fork left out when the member is a MacBinary file
// of the shape MacLHA writes: a member of OS 'm' whose 128 first bytes are a
// MacBinary header naming the member's own file (name byte for byte, the rest
// of the name field zeros), with bytes 0, 74, 82 and 99 to 127 zero, no
// resource fork, the data fork, padded to a multiple of 128 bytes, all that
// follows, and a modification time within 14 hours of the member's own
// (`when`, seconds since 1970 of the member's clock: the Macintosh keeps
// local time, so time zones apart the two agree). Anything else passes
// through whole. `out` must outlive it.
class MacBinaryDataFork : public formats::ByteSink {
 public:
  MacBinaryDataFork(formats::ByteSink& out, uint8_t os_id, std::string base_name, uint64_t size, int64_t when);
  void write(const uint8_t* data, size_t size) override;

 private:
  enum class State { kHeader, kDataFork, kWhole };
  void decide();

  formats::ByteSink& out_;
  std::string name_;
  uint64_t size_;
  int64_t when_;
  State state_;
  std::vector<uint8_t> header_;
  uint64_t fork_left_ = 0;  // data-fork bytes still to pass on
};

}  // namespace lharc
