#include "formats/zip/archive.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "dos/cp437.h"
#include "formats/zip/crc32.h"
#include "formats/zip/decoders.h"
#include "formats/zip/end_record.h"
#include "formats/zip/zip_error.h"

namespace zip {
namespace {

constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kArchiveExtraDataSignature = 0x08064b50;  // before an encrypted directory
constexpr uint32_t kDescriptorSignature = 0x08074b50;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;
constexpr size_t kZip64LocatorSize = 20;
constexpr size_t kZip64EndSize = 56;
constexpr uint32_t kSaturated32 = 0xFFFFFFFF;  // "see the ZIP64 field"
constexpr uint16_t kSaturated16 = 0xFFFF;

constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagDescriptor = 0x0008;
constexpr uint16_t kFlagPatch = 0x0020;
constexpr uint16_t kFlagStrongEncryption = 0x0040;
constexpr uint16_t kFlagLzmaEndMarker = 0x0002;  // method 14: the stream ends in an end marker

constexpr uint16_t kFlagUtf8Name = 0x0800;

constexpr uint8_t kHostUnix = 3;
constexpr uint8_t kHostNtfs = 10;
constexpr uint8_t kHostMacOs = 19;  // Unix attributes as well

constexpr uint16_t kZip64FieldId = 0x0001;
constexpr uint16_t kUnicodePathFieldId = 0x7075;

uint16_t u16(std::span<const uint8_t> b, size_t at) {
  return uint16_t(b[at] | b[at + 1] << 8);
}
uint32_t u32(std::span<const uint8_t> b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}
uint64_t u64(std::span<const uint8_t> b, size_t at) {
  return uint64_t(u32(b, at)) | uint64_t(u32(b, at + 4)) << 32;
}

std::string hex32(uint32_t v) {
  char text[12];
  std::snprintf(text, sizeof text, "%08X", v);
  return text;
}

// Counts and checks what a decoder produces.
class CheckingSink : public formats::ByteSink {
 public:
  CheckingSink(formats::ByteSink& out, uint64_t expected) : out_(out), expected_(expected) {}
  void write(const uint8_t* data, size_t size) override {
    total_ += size;
    if (total_ > expected_) throw ZipError("data longer than the stated size");
    crc_ = crc32(crc_, data, size);
    out_.write(data, size);
  }
  uint64_t total() const { return total_; }
  uint32_t crc() const { return crc_; }

 private:
  formats::ByteSink& out_;
  uint64_t expected_;
  uint64_t total_ = 0;
  uint32_t crc_ = 0;
};

// The data of the first field of an extra field block with the id, or
// nullopt when there is none.
std::optional<std::span<const uint8_t>> extra_field(std::span<const uint8_t> extra, uint16_t id) {
  size_t at = 0;
  while (extra.size() - at >= 4) {
    uint16_t field_id = u16(extra, at);
    size_t size = std::min<size_t>(u16(extra, at + 2), extra.size() - at - 4);
    if (field_id == id) return extra.subspan(at + 4, size);
    at += 4 + size;
  }
  return std::nullopt;
}

// The ZIP64 extended information field (0x0001).
std::optional<std::span<const uint8_t>> zip64_field(std::span<const uint8_t> extra) {
  return extra_field(extra, kZip64FieldId);
}

// The name an Info-ZIP Unicode Path field holds: version 1, the CRC-32 of the
// stored name, the UTF-8 name. Empty when the field is absent, of another
// version, or was written for another name (a tool renamed the member and left
// the field as it was).
std::string unicode_path(std::span<const uint8_t> extra, std::string_view stored) {
  auto field = extra_field(extra, kUnicodePathFieldId);
  if (!field || field->size() <= 5 || (*field)[0] != 1) return {};
  if (u32(*field, 1) != crc32(0, reinterpret_cast<const uint8_t*>(stored.data()), stored.size()))
    return {};
  return std::string(reinterpret_cast<const char*>(field->data() + 5), field->size() - 5);
}

// Valid UTF-8, shortest forms of Unicode scalar values only, with at least one
// byte of 80h or above: plain ASCII is the same in every code page.
bool is_utf8_beyond_ascii(std::string_view text) {
  bool beyond = false;
  for (size_t at = 0; at < text.size();) {
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    beyond = true;
    const std::optional<dos::Utf8Char> c = dos::decode_utf8(text.substr(at));
    if (!c) return false;
    at += c->length;
  }
  return beyond;
}

// Takes the 64-bit values a ZIP64 field holds for the values marked as too
// large, in the field's order. Fails when the field is missing or too short.
class Zip64Values {
 public:
  Zip64Values(std::optional<std::span<const uint8_t>> field, const std::string& who)
      : field_(field), who_(who) {}
  void take(uint64_t& value) {
    if (!field_ || field_->size() - at_ < 8)
      throw ZipError("damaged ZIP archive (ZIP64 sizes of " + who_ + " missing)");
    value = u64(*field_, at_);
    at_ += 8;
  }
  size_t left() const { return field_ ? field_->size() - at_ : 0; }
  // The disk number, which follows the 64-bit values; left() must be 4 or more.
  uint32_t take32() {
    uint32_t value = u32(*field_, at_);
    at_ += 4;
    return value;
  }

 private:
  std::optional<std::span<const uint8_t>> field_;
  const std::string& who_;
  size_t at_ = 0;
};

}  // namespace

Kind Entry::kind() const {
  // The name decides first: writers that store a folder with a Unix mode of
  // FFFFh (or any other nonsense) still mean a folder.
  if (!name.empty() && (name.back() == '/' || name.back() == '\\')) return Kind::kFolder;
  uint32_t mode = external_attributes >> 16;
  uint8_t host = uint8_t(version_made_by >> 8);
  if ((host == kHostUnix || host == kHostMacOs) && mode != 0) {
    switch (mode & 0170000) {
      case 0120000: return Kind::kLink;
      case 0040000: return Kind::kFolder;
      case 0100000:
      case 0: break;  // a regular file, or permissions alone
      case 0010000:
        // A pipe with data is a stream a writer read from its standard input
        // ("zip - -" names it "-"): the data is a file's.
        if (uncompressed_size > 0 || name == "-") break;
        return Kind::kSpecial;
      default: return Kind::kSpecial;
    }
  }
  if (uncompressed_size == 0 && (external_attributes & 0x10)) return Kind::kFolder;
  if (uncompressed_size == 0 && (external_attributes & 0x08)) return Kind::kLabel;
  return Kind::kFile;
}

bool Entry::meant_utf8() const { return !unicode_path.empty() || name_utf8(); }

bool Entry::name_utf8() const {
  if (flags & kFlagUtf8Name) return true;
  const uint8_t host = uint8_t(version_made_by >> 8);
  return (host == kHostUnix || host == kHostNtfs || host == kHostMacOs) &&
         is_utf8_beyond_ascii(name);
}

std::string Entry::shown_name() const {
  return name_utf8() ? formats::printable_utf8(name) : formats::printable(name);
}

Archive::Archive(std::span<const uint8_t> bytes) : bytes_(bytes) {
  size_t cd_start, cd_size, count;
  read_end_record(cd_start, cd_size, count);
  read_central_directory(cd_start, cd_size, count);
  check_layout(cd_start);
}

void Archive::read_end_record(size_t& cd_start, size_t& cd_size, size_t& count) {
  bool looks_like_zip = bytes_.size() >= 4 && u32(bytes_, 0) == kLocalSignature;
  std::optional<size_t> found = find_end_record(bytes_);
  if (!found) {
    throw ZipError(looks_like_zip ? "truncated ZIP archive (no end of central directory)"
                                  : "not a ZIP archive");
  }
  const size_t p = *found;
  comment_ = end_record_comment(bytes_, p);
  // The disk numbers: this one, the directory's, and the entries on this disk
  // against all of them. Some writers number a single file as a later disk:
  // when every number names this one disk, it holds everything there is.
  const uint16_t this_disk = u16(bytes_, p + 4);
  const bool one_disk =
      u16(bytes_, p + 6) == this_disk && u16(bytes_, p + 8) == u16(bytes_, p + 10);
  count = u16(bytes_, p + 10);
  cd_size = u32(bytes_, p + 12);
  size_t cd_offset = u32(bytes_, p + 16);
  if (p >= kZip64LocatorSize && u32(bytes_, p - kZip64LocatorSize) == kZip64LocatorSignature) {
    if (read_zip64_end_record(p - kZip64LocatorSize, cd_start, cd_size, count)) return;
    // No ZIP64 record where the locator points. When the end record needs
    // none and the directory it describes starts with an entry, the locator's
    // signature is bytes of the last entry (a name, an extra field, a comment).
    const bool saturated = this_disk == kSaturated16 || count == kSaturated16 ||
                           cd_size == kSaturated32 || cd_offset == kSaturated32;
    if (saturated || cd_size < kZip64LocatorSize || cd_size > p ||
        u32(bytes_, p - cd_size) != kCentralSignature)
      throw ZipError("damaged ZIP archive (no ZIP64 end of central directory)");
  }
  if (!one_disk) throw ZipError("archives spanning several disks are not supported");
  disk_ = this_disk;
  // Some streaming writers mark a field as ZIP64 without writing the ZIP64
  // record: the directory then ends at the end record, and its entries are
  // counted by reading them.
  if (count == kSaturated16) count = SIZE_MAX;
  if (cd_offset == kSaturated32 && cd_size <= p) cd_offset = p - cd_size;
  // The directory sits right before the end record. When it is not where the
  // record says, bytes were put in front of the archive (a self-extractor's
  // code, say) and every offset moves by the same amount.
  if (cd_size > p || p - cd_size < cd_offset)
    throw ZipError("damaged ZIP archive (central directory out of place)");
  cd_start = p - cd_size;
  bias_ = cd_start - cd_offset;
}

bool Archive::read_zip64_end_record(size_t locator, size_t& cd_start, size_t& cd_size,
                                    size_t& count) {
  uint64_t recorded = u64(bytes_, locator + 8);
  // The record ends where the locator starts; it is found at its offset, or
  // right before the locator when bytes were put in front of the archive.
  size_t record = SIZE_MAX;
  if (recorded <= locator && locator - recorded >= kZip64EndSize &&
      u32(bytes_, size_t(recorded)) == kZip64EndSignature)
    record = size_t(recorded);
  else if (locator >= kZip64EndSize && u32(bytes_, locator - kZip64EndSize) == kZip64EndSignature)
    record = locator - kZip64EndSize;
  if (record == SIZE_MAX) return false;
  uint64_t record_size = u64(bytes_, record + 4);
  if (record_size < kZip64EndSize - 12 || record_size > locator - record - 12)
    throw ZipError("damaged ZIP archive (ZIP64 end of central directory)");
  // The locator: the disk of the ZIP64 end record and the disk count; the
  // record: this disk, the directory's, the entries on this disk and in all.
  // One file numbered as a later disk holds everything when all of them agree.
  const uint32_t this_disk = u32(bytes_, record + 16);
  const uint32_t disks = u32(bytes_, locator + 16);
  if (u32(bytes_, locator + 4) != this_disk || u32(bytes_, record + 20) != this_disk ||
      (disks > 1 && disks != uint64_t(this_disk) + 1) ||
      u64(bytes_, record + 24) != u64(bytes_, record + 32))
    throw ZipError("archives spanning several disks are not supported");
  disk_ = this_disk;
  // Version 2 of the record (version needed 6.2) describes an encrypted
  // central directory.
  if ((u16(bytes_, record + 14) & 0xFF) >= 62)
    throw ZipError("the central directory is encrypted, which is not supported");
  uint64_t entries = u64(bytes_, record + 32);
  uint64_t size = u64(bytes_, record + 40);
  uint64_t offset = u64(bytes_, record + 48);
  if (size > record || record - size < offset || entries > size / kCentralSize)
    throw ZipError("damaged ZIP archive (central directory out of place)");
  count = size_t(entries);
  cd_size = size_t(size);
  cd_start = record - cd_size;
  bias_ = cd_start - size_t(offset);
  return true;
}

void Archive::read_central_directory(size_t cd_start, size_t cd_size, size_t count) {
  const size_t end = cd_start + cd_size;
  size_t at = cd_start;
  if (count > 0 && cd_size >= 4 && u32(bytes_, at) == kArchiveExtraDataSignature)
    throw ZipError("the central directory is encrypted, which is not supported");
  entries_.reserve(std::min<size_t>(count, cd_size / kCentralSize));
  for (size_t i = 0; i < count && (count != SIZE_MAX || at < end); ++i) {
    if (end - at < kCentralSize || u32(bytes_, at) != kCentralSignature)
      throw ZipError("damaged ZIP archive (central directory entry " + std::to_string(i + 1) +
                     (count == SIZE_MAX ? "" : " of " + std::to_string(count)) + ")");
    size_t name_size = u16(bytes_, at + 28);
    size_t extra_size = u16(bytes_, at + 30);
    size_t comment_size = u16(bytes_, at + 32);
    if (end - at - kCentralSize < name_size + extra_size + comment_size)
      throw ZipError("damaged ZIP archive (central directory entry " + std::to_string(i + 1) +
                     " runs past the directory)");
    Entry e;
    e.version_made_by = u16(bytes_, at + 4);
    e.flags = u16(bytes_, at + 8);
    e.method = u16(bytes_, at + 10);
    e.modified = {u16(bytes_, at + 14), u16(bytes_, at + 12)};  // stored time first
    e.crc32 = u32(bytes_, at + 16);
    e.compressed_size = u32(bytes_, at + 20);
    e.uncompressed_size = u32(bytes_, at + 24);
    e.external_attributes = u32(bytes_, at + 38);
    uint64_t local = u32(bytes_, at + 42);
    e.name.assign(reinterpret_cast<const char*>(bytes_.data() + at + kCentralSize), name_size);
    // Values too large for their fields are in the ZIP64 field, in this order.
    const std::string who = e.shown_name();
    const auto extra = bytes_.subspan(at + kCentralSize + name_size, extra_size);
    e.unicode_path = unicode_path(extra, e.name);
    auto field = zip64_field(extra);
    Zip64Values wide(field, who);
    if (e.uncompressed_size == kSaturated32) wide.take(e.uncompressed_size);
    if (e.compressed_size == kSaturated32) wide.take(e.compressed_size);
    if (local == kSaturated32) wide.take(local);
    uint32_t disk = u16(bytes_, at + 34);
    if (disk == kSaturated16 && wide.left() >= 4) disk = wide.take32();
    if (disk != disk_) throw ZipError("archives spanning several disks are not supported");
    e.zip64 = field.has_value();
    if (local > bytes_.size()) throw ZipError("damaged ZIP archive (no local header for " + who + ")");
    e.local_header = local + bias_;
    entries_.push_back(std::move(e));
    at += kCentralSize + name_size + extra_size + comment_size;
  }
  if (at != end) throw ZipError("damaged ZIP archive (central directory size)");
}

// Reads the member's local header, checks it against the directory entry and
// returns where the member's bytes (with a data descriptor) end.
size_t Archive::check_local(Entry& e, size_t limit) {
  const std::string who = e.shown_name();
  size_t at = e.local_header;
  if (at >= limit || limit - at < kLocalSize || u32(bytes_, at) != kLocalSignature)
    throw ZipError("damaged ZIP archive (no local header for " + who + ")");
  uint16_t flags = u16(bytes_, at + 6);
  size_t name_size = u16(bytes_, at + 26);
  size_t extra_size = u16(bytes_, at + 28);
  if (limit - at - kLocalSize < name_size + extra_size)
    throw ZipError("damaged ZIP archive (local header of " + who + " runs into the directory)");
  std::string_view local_name(reinterpret_cast<const char*>(bytes_.data() + at + kLocalSize),
                              name_size);
  bool descriptor = ((flags | e.flags) & kFlagDescriptor) != 0;
  // A local ZIP64 field holds both sizes when either is too large, and some
  // writers give it (and 64-bit descriptor sizes) to every member. Others
  // give only the sizes too large for their fields, or a field too short for
  // them where a data descriptor follows: sizes it cannot give stay as they
  // are, and only matter when they are compared below.
  uint64_t compressed = u32(bytes_, at + 18), uncompressed = u32(bytes_, at + 22);
  const auto extra = bytes_.subspan(at + kLocalSize + name_size, extra_size);
  auto field = zip64_field(extra);
  if (field && field->size() >= 16 && (compressed == kSaturated32 || uncompressed == kSaturated32)) {
    uncompressed = u64(*field, 0);
    compressed = u64(*field, 8);
  } else if (field && field->size() >= 8) {
    if (uncompressed == kSaturated32) uncompressed = u64(*field, 0);
    else if (compressed == kSaturated32) compressed = u64(*field, 0);
  }
  e.zip64 = e.zip64 || field.has_value();
  // The local name is not the one extracted: where either header has a
  // Unicode Path field, writers are known to store the name in one code page
  // in one header and in another (or UTF-8) in the other.
  const bool names_agree = local_name == e.name || !e.unicode_path.empty() ||
                           extra_field(extra, kUnicodePathFieldId).has_value();
  if (!names_agree || u16(bytes_, at + 8) != e.method ||
      (!descriptor && (u32(bytes_, at + 14) != e.crc32 || compressed != e.compressed_size ||
                       uncompressed != e.uncompressed_size)))
    throw ZipError("damaged ZIP archive (local header of " + who +
                   " disagrees with the central directory)");
  e.flags |= flags & (kFlagEncrypted | kFlagStrongEncryption);
  e.data = at + kLocalSize + name_size + extra_size;
  if (limit - e.data < e.compressed_size)
    throw ZipError("damaged ZIP archive (" + who + " runs into the central directory)");
  size_t end = e.data + e.compressed_size;
  if (descriptor) {
    // Optional signature, then CRC-32, compressed and uncompressed size, the
    // sizes in 8 bytes each for a ZIP64 member (and for some writers' others).
    auto matches = [&](size_t p, size_t width) {
      if (limit - p < 4 + 2 * width || u32(bytes_, p) != e.crc32) return false;
      uint64_t c = width == 8 ? u64(bytes_, p + 4) : u32(bytes_, p + 4);
      uint64_t u = width == 8 ? u64(bytes_, p + 4 + width) : u32(bytes_, p + 4 + width);
      return c == e.compressed_size && u == e.uncompressed_size;
    };
    bool signed_ = limit - end >= 4 && u32(bytes_, end) == kDescriptorSignature;
    size_t found = 0;
    for (size_t width : {e.zip64 ? size_t{8} : size_t{4}, e.zip64 ? size_t{4} : size_t{8}}) {
      if (signed_ && matches(end + 4, width)) found = 8 + 2 * width;
      else if (matches(end, width)) found = 4 + 2 * width;
      if (found) break;
    }
    if (!found)
      throw ZipError("damaged ZIP archive (data descriptor of " + who +
                     " disagrees with the central directory)");
    end += found;
  }
  return end;
}

void Archive::check_layout(size_t cd_start) {
  // Members lie between the archive's start and its directory without
  // overlapping: two entries sharing bytes are damage (or a decompression bomb).
  std::vector<std::pair<size_t, size_t>> spans;
  spans.reserve(entries_.size());
  for (Entry& e : entries_) spans.emplace_back(e.local_header, check_local(e, cd_start));
  std::sort(spans.begin(), spans.end());
  for (size_t i = 1; i < spans.size(); ++i)
    if (spans[i].first < spans[i - 1].second)
      throw ZipError("damaged ZIP archive (members overlap)");
}

std::string method_name(uint16_t method) {
  switch (method) {
    case 0: return "Stored";
    case 1: return "Shrunk";
    case 2: case 3: case 4: case 5: return "Reduced" + std::to_string(method - 1);
    case 6: return "Imploded";
    case 7: return "Tokenized";
    case 8: return "Deflated";
    case 9: return "Deflate64";
    case 10: return "DCL Imploded";
    case 12: return "BZip2";
    case 14: return "LZMA";
    case 18: return "TERSE";
    case 19: return "LZ77";
    case 93: return "Zstandard";
    case 95: return "XZ";
    case 96: return "JPEG";
    case 97: return "WavPack";
    case 98: return "PPMd";
    case 99: return "AES";
    default: return "method " + std::to_string(method);
  }
}

namespace {

// Whether extract() can decode the method.
bool method_supported(uint16_t method) {
  switch (method) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 8:  // what PKZIP 2.04g wrote
    case 9: case 12: case 14: case 93: case 95: case 98:              // modern writers
      return true;
    default:
      return false;
  }
}

}  // namespace

void check_decodable(const Entry& e) {
  if (e.encrypted())
    throw ZipError(e.shown_name() + " is encrypted; encrypted members are not supported");
  if (e.flags & kFlagPatch)
    throw ZipError(e.shown_name() + " holds patch data, which is not supported");
  if (!method_supported(e.method)) {
    std::string name = method_name(e.method);
    std::string number = "method " + std::to_string(e.method);
    throw ZipError(e.shown_name() + " uses " +
                   (name == number ? number : number + " (" + name + ")") +
                   ", which cannot be unpacked");
  }
}

void Archive::extract(const Entry& e, formats::ByteSink& out, unsigned threads) const {
  check_decodable(e);
  std::span<const uint8_t> data = bytes_.subspan(e.data, e.compressed_size);
  CheckingSink checked(out, e.uncompressed_size);
  try {
    switch (e.method) {
      case 0:
        if (e.compressed_size != e.uncompressed_size)
          throw ZipError("stored sizes differ");
        for (size_t at = 0; at < data.size(); at += 1 << 20)
          checked.write(data.data() + at, std::min<size_t>(1 << 20, data.size() - at));
        break;
      case 1: unshrink(data, e.uncompressed_size, checked); break;
      case 2: case 3: case 4: case 5:
        unreduce(data, e.uncompressed_size, e.method - 1, checked);
        break;
      case 6:
        explode(data, e.uncompressed_size, (e.flags & 2) != 0, (e.flags & 4) != 0, checked);
        break;
      case 8: inflate(data, e.uncompressed_size, checked); break;
      case 9: inflate64(data, e.uncompressed_size, checked); break;
      case 12: bunzip2(data, e.uncompressed_size, checked, threads); break;
      case 14: unlzma(data, e.uncompressed_size, (e.flags & kFlagLzmaEndMarker) != 0, checked); break;
      case 93: unzstd(data, e.uncompressed_size, checked); break;
      case 95: unxz(data, e.uncompressed_size, checked); break;
      case 98: unppmd(data, e.uncompressed_size, checked); break;
    }
    if (checked.total() != e.uncompressed_size)
      throw ZipError("data ends after " + std::to_string(checked.total()) + " of " +
                     std::to_string(e.uncompressed_size) + " bytes");
    if (checked.crc() != e.crc32)
      throw ZipError("bad CRC-32 (" + hex32(checked.crc()) + ", stored " + hex32(e.crc32) + ")");
  } catch (const ZipError& error) {
    throw ZipError(e.shown_name() + ": " + error.what());
  }
}

}  // namespace zip
