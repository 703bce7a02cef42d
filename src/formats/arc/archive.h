// ARC archives: the member headers and the walk over them. Every failure
// (not an ARC, truncated, damaged, unknown method, bad data, bad CRC) throws
// arc::ArcError with a message fit for a user; a member's name in it is made
// printable (formats::printable), so control bytes show as \xNN.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "dos/dos_stamp.h"

namespace arc {

class ArcError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Method bytes. 1 is the oldest stored form, whose header lacks the original size.
enum Method : uint8_t {
  kStoredOld = 1,
  kStored = 2,
  kPacked = 3,
  kSqueezed = 4,
  kCrunchedOld = 5,     // LZW, fixed 12-bit codes, no run-length
  kCrunchedOldRle = 6,  // the same after run-length
  kCrunchedFastHash = 7,
  kCrunched = 8,        // run-length, then LZW of 9 to 12 bits with clearing
  kSquashed = 9,        // LZW of 9 to 13 bits, no run-length
  kCrushed = 10,
  kDistilled = 11,
};

struct MemberHeader {
  uint8_t method = 0;
  std::string name;            // the bytes of the name field before its NUL
  uint32_t packed_size = 0;
  dos::DosStamp modified;
  uint16_t crc = 0;            // CRC-16 of the original data
  uint32_t original_size = 0;  // for method 1, the packed size
  size_t data_offset = 0;      // where the packed data starts in the archive
};

// Every member up to the end marker (1Ah 00h); bytes after the marker are not
// read. Fails when the archive does not start with a member header, a header or
// its data runs past the end, or the end marker is missing. Methods are not
// judged here, so a listing can show members it cannot extract.
std::vector<MemberHeader> read_members(std::span<const uint8_t> archive);

// "Stored", "Packed", "Squeezed", "Crunched", "Squashed", "Crushed", "Distill",
// or "Unknown".
const char* method_name(uint8_t method);

// The member's packed data inside the archive read_members walked.
std::span<const uint8_t> packed_data(const MemberHeader& member, std::span<const uint8_t> archive);

bool is_supported_method(uint8_t method);

// Fails, naming the member and the method, unless the method can be decoded.
void check_method(const MemberHeader& member);

}  // namespace arc
