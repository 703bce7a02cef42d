// Reading a ZIP archive held in memory: the end record (found even with a
// comment after it, and its ZIP64 record where there is one), the central
// directory, and each member's local header, which must agree with its
// directory entry; ZIP64 sizes and offsets are read wherever a writer put
// them. Construction fails with ZipError for anything damaged or unsupported
// (archives spanning several disks, an encrypted central directory); the
// archive bytes must outlive the Archive.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos_stamp.h"
#include "formats/byte_sink.h"

namespace zip {

enum class Kind {
  kFile,
  kFolder,   // a name ending in '/' or '\', or the directory attribute
  kLabel,    // a DOS volume label
  kLink,     // a Unix symbolic link
  kSpecial,  // a Unix device, pipe or socket
};

struct Entry {
  std::string name;  // the stored bytes, not converted
  // The UTF-8 name of an Info-ZIP Unicode Path field (0x7075) in the central
  // directory whose CRC-32 is the stored name's; empty when there is none.
  std::string unicode_path;
  uint16_t version_made_by = 0;
  uint16_t flags = 0;
  uint16_t method = 0;
  dos::DosStamp modified;
  uint32_t crc32 = 0;
  uint64_t compressed_size = 0;    // ZIP64 sizes where the archive gives them
  uint64_t uncompressed_size = 0;
  uint32_t external_attributes = 0;
  uint64_t local_header = 0;  // where its local header starts in the archive bytes
  uint64_t data = 0;          // where its compressed bytes start
  bool zip64 = false;         // a ZIP64 extra field gave sizes: a data descriptor has 64-bit ones

  bool encrypted() const { return (flags & 0x0041) != 0; }  // bit 0, or bit 6 (strong)
  Kind kind() const;

  // The name its writer meant: unicode_path when there is one, else the
  // stored bytes.
  const std::string& meant_name() const { return unicode_path.empty() ? name : unicode_path; }
  // Whether meant_name() is UTF-8: a Unicode Path field, a name flagged as
  // UTF-8 (bit 11), or an unflagged one made on a Unix, NTFS or macOS host
  // that is valid UTF-8 with a byte of 80h or above (as Info-ZIP's zip and
  // most Unix tools write them). Any other name is in a DOS code page.
  bool meant_utf8() const;
  // Whether the stored bytes themselves are UTF-8: flagged so (bit 11), or
  // made on such a host and valid UTF-8 beyond ASCII, as above.
  bool name_utf8() const;
  // The stored name made printable (formats/printable), as UTF-8 text or as
  // code page bytes, whichever name_utf8() says it is.
  std::string shown_name() const;
};

class Archive {
 public:
  explicit Archive(std::span<const uint8_t> bytes);

  const std::vector<Entry>& entries() const { return entries_; }
  std::string_view comment() const { return comment_; }

  // Decodes one member into the sink and checks its size and CRC-32. Fails for
  // an encrypted member or a method it cannot decode, and for bad data. A
  // decoder that can use more threads than the caller's uses up to `threads`.
  void extract(const Entry& entry, formats::ByteSink& out, unsigned threads = 1) const;

 private:
  void read_end_record(size_t& cd_start, size_t& cd_size, size_t& count);
  // The ZIP64 end record the locator at `locator` points to; false when there
  // is no record there.
  bool read_zip64_end_record(size_t locator, size_t& cd_start, size_t& cd_size, size_t& count);
  void read_central_directory(size_t cd_start, size_t cd_size, size_t count);
  size_t check_local(Entry& entry, size_t limit);
  void check_layout(size_t cd_start);

  std::span<const uint8_t> bytes_;
  size_t bias_ = 0;  // bytes in front of the archive proper
  uint32_t disk_ = 0;  // the number of the disk the archive's one file is
  std::vector<Entry> entries_;
  std::string comment_;
};

// "Stored", "Shrunk", "Reduced1".."Reduced4", "Imploded", "Deflated", or the
// name of a method this reader cannot decode ("BZip2") or "method N".
std::string method_name(uint16_t method);

// Fails, naming the member and the cause, when extract() would refuse the
// member before reading any data: encryption or an unsupported method.
void check_decodable(const Entry& entry);

}  // namespace zip
