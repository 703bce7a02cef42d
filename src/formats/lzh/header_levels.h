// Writing a member header at the level the user chose: 0, 1 or 2, each with
// the OS id and extended headers LHA writes for it. Level 0 is the generic
// header DOS LHA 2.x writes (no OS id, no extended header); level 1 is
// make_level1_header's (OS id 'M', no extended header; a name with folders
// keeps them in a folder extended header, 02h); level 2 carries the
// OS id 'U' and the Unix extended headers: the header's own CRC-16 (00h), the
// file name (01h), the folders when the name has any (02h), the mode (50h),
// the group and user ids (51h) and the Unix time (54h). Failures throw
// LzhError.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "dos/dos_stamp.h"

namespace lzh {

// What a new member's header says, whatever its level.
struct HeaderFields {
  std::string_view method;  // 5 bytes
  // The stored path: folders then the name, joined by '\'; a folder entry's
  // ends in '\'. Level 0 keeps it whole in the name field (1-230 bytes);
  // levels 1 and 2 split the folders off into their own extended header
  // (level 1's file name 0-230 bytes). No FFh byte.
  std::string_view name;
  uint64_t packed_size = 0;
  uint64_t original_size = 0;
  uint16_t crc = 0;           // CRC-16 of the original data
  dos::DosStamp dos_stamp;    // levels 0 and 1
  uint32_t unix_time = 0;     // level 2
  uint16_t unix_mode = 0;     // level 2: st_mode, type bits included
  // Level 2: the owner, when both ids fit in 16 bits; without them the
  // header has no 51h extended header.
  std::optional<uint16_t> uid, gid;
};

// The header levels make_header writes.
inline bool writable_level(int level) { return level >= 0 && level <= 2; }

// The header of `level` for these fields. Fails for a level make_header does
// not write, a bad method field, a name that is empty, too long or holds an
// FFh byte, and sizes beyond 32 bits.
std::vector<uint8_t> make_header(int level, const HeaderFields& fields);

// The size make_header gives at `level` for these fields. Only the name and,
// at level 2, whether the owner is there count, so a writer can leave room
// for the header before it knows the sizes and the CRC.
size_t header_size(int level, const HeaderFields& fields);

}  // namespace lzh
