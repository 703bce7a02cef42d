#include "formats/lzh/header.h"

#include <cstring>

#include "formats/lzh/crc16.h"
#include "formats/lzh/little_endian.h"
#include "formats/lzh/lzh_error.h"
#include "formats/printable/printable.h"

namespace lzh {
namespace {

uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t u32(const uint8_t* p) { return u16(p) | static_cast<uint32_t>(u16(p + 2)) << 16; }

// The method ids of the archivers whose archives sit inside their
// self-extracting programs: "-lh?-", "-lz?-" and "-pm?-".
bool looks_like_known_method(const uint8_t* p) {
  return p[0] == '-' && p[4] == '-' &&
         ((p[1] == 'l' && (p[2] == 'h' || p[2] == 'z')) || (p[1] == 'p' && p[2] == 'm'));
}

bool looks_like_method(const uint8_t* p) {
  return p[0] == '-' && p[4] == '-' && p[1] >= 0x20 && p[1] < 0x7F && p[2] >= 0x20 && p[2] < 0x7F &&
         p[3] >= 0x20 && p[3] < 0x7F;
}

// The start of a program: DOS and Windows (MZ), ELF, Amiga (a hunk file),
// Human68k (HU) and Atari TOS (601Ah). Self-extracting archives are these.
bool is_program(const uint8_t* p) {
  return (p[0] == 'M' && p[1] == 'Z') || (p[0] == 0x7F && p[1] == 'E' && p[2] == 'L' && p[3] == 'F') ||
         (p[0] == 0 && p[1] == 0 && p[2] == 0x03 && p[3] == 0xF3) || (p[0] == 'H' && p[1] == 'U') ||
         (p[0] == 0x60 && p[1] == 0x1A);
}

[[noreturn]] void damaged(uint64_t offset, const char* what) {
  throw LzhError("damaged archive: " + std::string(what) + " at offset " + std::to_string(offset));
}

std::vector<uint8_t> read_exact(const RandomAccess& in, uint64_t offset, size_t size) {
  std::vector<uint8_t> bytes(size);
  if (in.read_at(offset, bytes.data(), size) != size) damaged(offset, "truncated header");
  return bytes;
}

// Directory bytes of an extended header: FFh separates the parts.
std::string directory_part(const uint8_t* p, size_t n) {
  std::string dir(reinterpret_cast<const char*>(p), n);
  for (char& c : dir)
    if (static_cast<uint8_t>(c) == 0xFF || c == '/') c = '\\';
  if (!dir.empty() && dir.back() != '\\') dir += '\\';
  return dir;
}

// What the extended headers say that the base header does not.
struct Extended {
  std::string name, dir;
  std::optional<uint64_t> packed_size, original_size;  // 42h: 64-bit sizes
  std::optional<uint16_t> unix_mode;                   // 50h
  // 00h: the header's CRC-16, and where it stands, counted from the offset
  // the walk started at.
  std::optional<uint16_t> header_crc;
  uint64_t header_crc_at = 0;
};

// Walks the chain of extended headers starting at offset with the size of the
// first (each ends in the size of the next: 2 bytes, or 4 in level 3).
// Returns the bytes they take, or nullopt when the chain leaves the limit.
std::optional<uint64_t> walk_extended(const RandomAccess& in, uint64_t offset, uint64_t limit,
                                      uint32_t size, bool wide_sizes, Extended& out) {
  uint64_t total = 0;
  const size_t size_field = wide_sizes ? 4 : 2;
  while (size != 0) {
    if (size < 1 + size_field || total + size > limit) return std::nullopt;
    std::vector<uint8_t> ext = read_exact(in, offset + total, size);
    size_t data = size - 1 - size_field;
    if (ext[0] == 0x01) out.name.assign(reinterpret_cast<const char*>(&ext[1]), data);
    if (ext[0] == 0x02) out.dir = directory_part(&ext[1], data);
    if (ext[0] == 0x00 && data >= 2) {
      out.header_crc = u16(&ext[1]);
      out.header_crc_at = total + 1;
    }
    if (ext[0] == 0x50 && data >= 2) out.unix_mode = u16(&ext[1]);
    if (ext[0] == 0x42 && data >= 16) {
      out.packed_size = u32(&ext[1]) | uint64_t(u32(&ext[5])) << 32;
      out.original_size = u32(&ext[9]) | uint64_t(u32(&ext[13])) << 32;
    }
    total += size;
    size = wide_sizes ? u32(&ext[size - size_field]) : u16(&ext[size - size_field]);
  }
  return total;
}

uint64_t read_extended(const RandomAccess& in, uint64_t offset, uint64_t limit, uint32_t size,
                       bool wide_sizes, Extended& out) {
  std::optional<uint64_t> used = walk_extended(in, offset, limit, size, wide_sizes, out);
  if (!used) damaged(offset, "bad extended header");
  return *used;
}

// The base fields levels 2 and 3 share: a Unix time where levels 0 and 1
// have the DOS one, the CRC and OS id after the level byte.
void unix_fields(MemberHeader& h, const std::vector<uint8_t>& b, uint64_t header_size) {
  h.packed_size = u32(&b[7]);
  h.unix_time = u32(&b[15]);
  h.crc = u16(&b[21]);
  h.os_id = b[23];
  h.header_size = header_size;
}

void read_dos_stamp(MemberHeader& h, const uint8_t* p) {
  h.dos_stamp = {u16(p + 2), u16(p)};  // the time first, then the date
}

bool sjis_lead(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
bool sjis_trail(uint8_t c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }

// What follows the last separator ('\', '/' or FFh) of a name field; a
// Shift-JIS character's trail byte is no separator.
std::string base_of_field(const uint8_t* p, size_t n) {
  size_t start = 0;
  for (size_t i = 0; i < n; ++i) {
    if (sjis_lead(p[i]) && i + 1 < n && sjis_trail(p[i + 1])) {
      ++i;
    } else if (p[i] == '\\' || p[i] == '/' || p[i] == 0xFF) {
      start = i + 1;
    }
  }
  return std::string(reinterpret_cast<const char*>(p + start), n - start);
}

std::string name_field(const uint8_t* p, size_t n) {
  std::string name(reinterpret_cast<const char*>(p), n);
  for (char& c : name)
    if (static_cast<uint8_t>(c) == 0xFF || c == '/') c = '\\';
  return name;
}

}  // namespace

size_t MemoryAccess::read_at(uint64_t offset, uint8_t* data, size_t size) const {
  if (offset >= bytes_.size()) return 0;
  size_t n = std::min<uint64_t>(size, bytes_.size() - offset);
  std::memcpy(data, bytes_.data() + offset, n);
  return n;
}

std::optional<MemberHeader> read_member_header(const RandomAccess& in, uint64_t offset,
                                               uint64_t archive_size) {
  uint8_t first[22];
  size_t got = in.read_at(offset, first, sizeof first);
  if (got == 0) return std::nullopt;
  // A level-2 header of 256*k bytes starts with 00h too; only its level byte
  // and method field tell it from the end mark.
  bool level2_at_zero = got == sizeof first && first[0] == 0 && first[20] == 2 && looks_like_method(first + 2);
  if (first[0] == 0 && !level2_at_zero) return std::nullopt;
  if (offset == 0 && got >= 4 && !(got >= 7 && looks_like_method(first + 2)) && is_program(first))
    throw LzhError("a self-extracting archive (a program with the LZH archive inside), which "
                   "is not read as an archive");
  if (got < sizeof first) damaged(offset, "truncated header");
  if (!looks_like_method(first + 2)) damaged(offset, "no member header");

  MemberHeader h;
  h.offset = offset;
  h.level = first[20];
  h.method.assign(reinterpret_cast<const char*>(first + 2), 5);
  h.original_size = u32(first + 11);
  Extended ext_fields;

  if (h.level == 0 || h.level == 1) {
    // Hold the size byte to the fixed fields (with an empty name; level 1
    // adds the OS id and the first extended size) before reading the name
    // length among them, then to the name once its length is known.
    const size_t fixed = h.level == 1 ? 27 : 24;
    size_t base = size_t{first[0]} + 2;
    if (base < fixed) damaged(offset, "bad header size");
    std::vector<uint8_t> b = read_exact(in, offset, base);
    unsigned sum = 0;
    for (size_t i = 2; i < base; ++i) sum += b[i];
    if ((sum & 0xFF) != b[1]) damaged(offset, "header checksum mismatch");
    size_t n = b[21];
    if (base < fixed + n) damaged(offset, "bad header size");
    h.name = name_field(&b[22], n);
    h.base_name = base_of_field(&b[22], n);
    h.crc = u16(&b[22 + n]);
    read_dos_stamp(h, &b[15]);
    uint64_t skip = u32(&b[7]);
    if (h.level == 0) {
      h.header_size = base;
      h.packed_size = skip;
    } else {
      h.os_id = b[24 + n];
      // The size field counts the extended headers too; read_extended keeps
      // them within it, so the subtraction cannot wrap.
      uint64_t ext = read_extended(in, offset + base, skip, u16(&b[base - 2]), false, ext_fields);
      h.header_size = base + ext;
      h.packed_size = skip - ext;
    }
  } else if (h.level == 2) {
    size_t total = u16(first);
    if (total < 26) damaged(offset, "bad header size");
    std::vector<uint8_t> b = read_exact(in, offset, total);
    unix_fields(h, b, total);
    MemoryAccess local(b);
    std::optional<uint64_t> used = walk_extended(local, 26, total - 26, u16(&b[24]), false, ext_fields);
    if (!used) {
      // OSK LHa records the size 2 bytes short of its headers: taken when
      // the chain then ends exactly at the larger size.
      std::vector<uint8_t> longer(total + 2);
      if (in.read_at(offset, longer.data(), longer.size()) != longer.size())
        damaged(offset, "bad extended header");
      MemoryAccess wider(longer);
      ext_fields = Extended{};
      used = walk_extended(wider, 26, total + 2 - 26, u16(&b[24]), false, ext_fields);
      if (!used || 26 + *used != total + 2) damaged(offset, "bad extended header");
      h.header_size = total + 2;
    }
    // Bytes after the chain up to the header's size are padding (writers pad
    // by a byte or more), which the CRC below covers.
    if (ext_fields.header_crc) {
      // The CRC-16 of the whole header with its own field as zeros.
      const uint64_t at = 26 + ext_fields.header_crc_at;
      std::vector<uint8_t> zeroed(b.begin(), b.end());
      if (at + 2 <= zeroed.size()) {
        zeroed[at] = zeroed[at + 1] = 0;
        if (crc16(0, zeroed.data(), zeroed.size()) != *ext_fields.header_crc) damaged(offset, "header CRC mismatch");
      }
    }
  } else if (h.level == 3) {
    // Level 3: the first word is the size of the later size fields (4), the
    // base header is 32 bytes with the whole header's size at 24.
    if (u16(first) != 4) damaged(offset, "bad level-3 header");
    std::vector<uint8_t> base = read_exact(in, offset, 32);
    uint64_t total = u32(&base[24]);
    if (total < 32 || total > archive_size) damaged(offset, "bad header size");
    std::vector<uint8_t> b = read_exact(in, offset, size_t(total));
    unix_fields(h, b, total);
    MemoryAccess local(b);
    uint64_t used = read_extended(local, 32, total - 32, u32(&b[28]), true, ext_fields);
    if (32 + used != total) damaged(offset, "bad header size");
  } else {
    throw LzhError("unsupported LZH header level " + std::to_string(h.level) + " at offset " +
                   std::to_string(offset));
  }
  const std::string& ext_name = ext_fields.name;
  if (!ext_name.empty()) {
    h.name = name_field(reinterpret_cast<const uint8_t*>(ext_name.data()), ext_name.size());
    h.base_name = ext_name;
  }
  h.name = ext_fields.dir + h.name;
  // Amiga and MorphOS LhA write "name\0comment".
  if (size_t nul = h.name.find('\0'); nul != std::string::npos) {
    h.comment = h.name.substr(nul + 1);
    h.name.resize(nul);
    h.base_name = base_of_field(reinterpret_cast<const uint8_t*>(h.name.data()), h.name.size());
  }
  h.unix_mode = ext_fields.unix_mode;
  if (ext_fields.original_size && *ext_fields.original_size > 0xFFFFFFFF)
    throw LzhError(formats::printable(h.name) + " is a member of " + std::to_string(*ext_fields.original_size) +
                   " bytes, more than the 4 GiB - 1 this reader handles (at offset " +
                   std::to_string(offset) + ")");
  if (ext_fields.packed_size) h.packed_size = *ext_fields.packed_size;
  h.directory = h.method == "-lhd-" ||
                (h.method == "-lh0-" && h.base_name.empty() && !h.name.empty() && h.name.back() == '\\');
  // A caller's archive_size may be shorter than what read_at still finds.
  if (offset > archive_size || h.member_size() > archive_size - offset)
    damaged(offset, "member runs past the end of the archive");
  return h;
}

std::vector<MemberHeader> read_members(const RandomAccess& in, uint64_t archive_size, uint64_t start) {
  std::vector<MemberHeader> members;
  uint64_t offset = start;
  while (auto h = read_member_header(in, offset, archive_size)) {
    offset += h->member_size();
    members.push_back(std::move(*h));
  }
  return members;
}

uint64_t find_first_member(const RandomAccess& in, uint64_t archive_size) {
  uint8_t first[7];
  const size_t got = in.read_at(0, first, sizeof first);
  if (got < 4 || (got == sizeof first && looks_like_method(first + 2)) || !is_program(first)) return 0;
  // Read in blocks that overlap by a header's first bytes, so that no
  // method field falls between two of them.
  constexpr size_t kBlock = 64 * 1024, kOverlap = 6;
  std::vector<uint8_t> block(kBlock + kOverlap);
  for (uint64_t at = 1; at < archive_size; at += kBlock) {
    const size_t n = in.read_at(at, block.data(), block.size());
    for (size_t i = 0; i + kOverlap < n && i < kBlock; ++i) {
      if (!looks_like_known_method(&block[i + 2])) continue;
      try {
        if (read_member_header(in, at + i, archive_size)) return at + i;
      } catch (const LzhError&) {
        // Not a header after all: bytes of the program that look like one.
      }
    }
    if (n < block.size()) break;
  }
  throw LzhError("a self-extracting program with no LZH archive found inside it");
}

bool starts_like_member_header(const RandomAccess& in) {
  uint8_t first[7];
  return in.read_at(0, first, sizeof first) == sizeof first && looks_like_method(first + 2);
}

std::vector<MemberHeader> read_members(std::span<const uint8_t> archive) {
  return read_members(MemoryAccess(archive), archive.size());
}

std::vector<uint8_t> make_level1_header(const Level1Fields& f, std::span<const uint8_t> extended) {
  const size_t n = f.name.size();
  // A name field may be empty only where an extended header names the member.
  if ((n == 0 && extended.empty()) || n > 230) throw LzhError("member name must be 1 to 230 bytes");
  if (f.name.find('\xFF') != std::string_view::npos) throw LzhError("member name holds an FFh byte");
  if (f.method.size() != 5) throw LzhError("bad method field");
  // Level 1 counts its extended headers, and the next one's size after each,
  // in the packed size.
  const size_t ext_size = extended.empty() ? 0 : extended.size() + 2;
  if (f.packed_size + ext_size > 0xFFFFFFFF || f.original_size > 0xFFFFFFFF)
    throw LzhError("member too large for an LZH header (4 GiB or more)");
  std::vector<uint8_t> h(level1_header_size(n) + ext_size, 0);
  h[0] = static_cast<uint8_t>(25 + n);
  std::memcpy(&h[2], f.method.data(), 5);
  put32(h, 7, static_cast<uint32_t>(f.packed_size + ext_size));
  put32(h, 11, static_cast<uint32_t>(f.original_size));
  put16(h, 15, f.dos_stamp.time);
  put16(h, 17, f.dos_stamp.date);
  h[19] = 0x20;
  h[20] = 1;
  h[21] = static_cast<uint8_t>(n);
  if (n > 0) std::memcpy(&h[22], f.name.data(), n);
  put16(h, 22 + n, f.crc);
  h[24 + n] = 'M';
  put16(h, 25 + n, static_cast<uint32_t>(ext_size));
  unsigned sum = 0;  // of the base header alone
  for (size_t i = 2; i < 27 + n; ++i) sum += h[i];
  h[1] = static_cast<uint8_t>(sum);
  // The extended header, then a next size of 0, already there.
  if (!extended.empty()) std::memcpy(&h[27 + n], extended.data(), extended.size());
  return h;
}

}  // namespace lzh
