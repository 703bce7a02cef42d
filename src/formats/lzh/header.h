// LZH member headers: reading levels 0, 1 and 2 (enough to list a member and
// copy it through untouched) and writing level 1. Damaged or unsupported
// headers throw LzhError.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos_stamp.h"
#include "formats/lzh/stream.h"

namespace lzh {

// Bytes of an archive by offset.
class RandomAccess {
 public:
  virtual ~RandomAccess() = default;
  // Fills up to size bytes from offset; fewer only at the end of the archive.
  virtual size_t read_at(uint64_t offset, uint8_t* data, size_t size) const = 0;
};

// The bytes [offset, offset + size) of an archive as a stream: a member's
// packed data for the decoder. Stops early only where the archive does.
class RangeSource : public ByteSource {
 public:
  RangeSource(const RandomAccess& in, uint64_t offset, uint64_t size)
      : in_(in), at_(offset), left_(size) {}
  size_t read(uint8_t* data, size_t size) override {
    size_t n = in_.read_at(at_, data, static_cast<size_t>(std::min<uint64_t>(size, left_)));
    at_ += n;
    left_ -= n;
    return n;
  }

 private:
  const RandomAccess& in_;
  uint64_t at_, left_;
};

class MemoryAccess : public RandomAccess {
 public:
  explicit MemoryAccess(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  size_t read_at(uint64_t offset, uint8_t* data, size_t size) const override;

 private:
  std::span<const uint8_t> bytes_;
};

struct MemberHeader {
  int level = 0;
  std::string method;           // the 5-byte method field, "-lh5-"
  std::string name;             // stored path: directories then the name, joined by '\'
  // The file's own name, its bytes as stored: a level-2 or level-3 name
  // header whole (a 5Ch byte there is part of a Shift-JIS character, never a
  // separator); in a level-0 or level-1 name field, what follows the last
  // separator that is no Shift-JIS trail byte.
  std::string base_name;
  uint64_t offset = 0;          // where the member starts in the archive
  uint64_t header_size = 0;     // bytes before the packed data, extended headers included
  uint64_t packed_size = 0;
  uint32_t original_size = 0;
  uint16_t crc = 0;             // CRC-16 of the original data
  uint8_t os_id = 0;            // 0 when the header has none (level 0)
  dos::DosStamp dos_stamp;      // levels 0 and 1
  uint32_t unix_time = 0;       // level 2
  // A folder entry: -lhd-, or an -lh0- member whose name ends in a separator
  // (Amiga LhA stores folders so).
  bool directory = false;
  // What followed a NUL in the name (Amiga and MorphOS LhA keep a file
  // comment there); name and base_name stop before that NUL.
  std::string comment;
  // The Unix mode of a 50h extended header (type bits included), when there is one.
  std::optional<uint16_t> unix_mode;

  // True when the Unix mode names something other than a regular file or a
  // folder: a symbolic link, a device, a pipe or a socket.
  bool is_link() const { return unix_mode && (*unix_mode & 0xF000) == 0xA000; }
  bool is_special() const {
    if (!unix_mode) return false;
    const unsigned type = *unix_mode & 0xF000;
    return type != 0 && type != 0x8000 && type != 0x4000 && type != 0xA000;
  }

  uint64_t member_size() const { return header_size + packed_size; }
};

// The member starting at offset, or nullopt at the end of the archive (its
// 00h byte, or the end of the bytes). Fails for a header that is damaged,
// truncated or of an unsupported level, and when the member's data runs past
// the end of the archive (archive_size).
std::optional<MemberHeader> read_member_header(const RandomAccess& in, uint64_t offset,
                                               uint64_t archive_size);

// Every member of an archive of archive_size bytes, in order: the one walk
// from member to member, from `start` up to the end mark or the end of the
// bytes. Fails as read_member_header does; an archive with no member at all is
// no failure here (the caller decides what that means). Failures of `in` pass
// through.
std::vector<MemberHeader> read_members(const RandomAccess& in, uint64_t archive_size, uint64_t start = 0);

// Where the archive's first member starts: 0 unless the bytes start with a
// program (a self-extracting archive), then the first offset after it where
// a header with a method field of the form "-lh?-", "-lz?-" or "-pm?-" reads
// whole (its checksum or CRC right, its data within the bytes). Fails for a
// program with no such header in it. The one reader of the archive inside a
// program: writers never take a self-extracting archive for their own.
uint64_t find_first_member(const RandomAccess& in, uint64_t archive_size);

// Whether the bytes start as a member header does: a method field of five
// printable bytes "-...-" after the header's first two. Bytes that neither do
// this nor start with a program (find_first_member) are no LZH archive at all,
// rather than a damaged one.
bool starts_like_member_header(const RandomAccess& in);

// The same for a whole archive in memory.
std::vector<MemberHeader> read_members(std::span<const uint8_t> archive);

struct Level1Fields {
  std::string_view method;  // 5 bytes
  std::string_view name;    // 1-230 bytes, no FFh
  uint64_t packed_size = 0;
  uint64_t original_size = 0;
  uint16_t crc = 0;
  dos::DosStamp dos_stamp;
};

// A level-1 header with OS id 'M' (27 + name bytes), followed by one extended
// header when `extended` holds its type byte and data (counted in the packed
// size, as level 1 does). The name field may be empty only with an extended
// header. Fails for a bad name or a size beyond 32 bits.
std::vector<uint8_t> make_level1_header(const Level1Fields& fields,
                                        std::span<const uint8_t> extended = {});

// The size make_level1_header gives for a name of that length.
inline size_t level1_header_size(size_t name_length) { return 27 + name_length; }

}  // namespace lzh
