#include "formats/lzh/header_levels.h"

#include <cstring>
#include <string>

#include "formats/lzh/crc16.h"
#include "formats/lzh/header.h"
#include "formats/lzh/little_endian.h"
#include "formats/lzh/lzh_error.h"

namespace lzh {
namespace {

// A level-0 or level-1 name field holds a byte of length.
constexpr size_t kMaxShortName = 230;
// A level-2 header's size is a 16-bit field: room for the other fields is
// kept well inside it.
constexpr size_t kMaxLevel2Name = 60000;

// The file's own name after a level-1 header's folders: what its name field holds.
std::string_view level1_file_part(std::string_view name) {
  const size_t cut = name.rfind('\\');
  return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

void check_fields(int level, const HeaderFields& f) {
  if (!writable_level(level)) throw LzhError("header level " + std::to_string(level) + " is not written");
  const size_t longest = level == 2 ? kMaxLevel2Name : kMaxShortName;
  // Level 1 keeps only the file's own name in its name field, the folders
  // in an extended header.
  const size_t length = level == 1 ? level1_file_part(f.name).size() : f.name.size();
  if (f.name.empty() || length > longest || (level == 1 && f.name.size() > kMaxLevel2Name))
    throw LzhError("member name must be 1 to " + std::to_string(longest) + " bytes");
  if (f.name.find('\xFF') != std::string_view::npos) throw LzhError("member name holds an FFh byte");
  if (f.method.size() != 5) throw LzhError("bad method field");
  if (f.packed_size > 0xFFFFFFFF || f.original_size > 0xFFFFFFFF)
    throw LzhError("member too large for an LZH header (4 GiB or more)");
}

// The fields levels 0 and 1 share, up to the name's length byte.
void put_dos_fields(std::vector<uint8_t>& h, const HeaderFields& f, int level) {
  std::memcpy(&h[2], f.method.data(), 5);
  put32(h, 7, static_cast<uint32_t>(f.packed_size));
  put32(h, 11, static_cast<uint32_t>(f.original_size));
  put16(h, 15, f.dos_stamp.time);
  put16(h, 17, f.dos_stamp.date);
  h[19] = 0x20;  // the DOS archive attribute
  h[20] = static_cast<uint8_t>(level);
  h[21] = static_cast<uint8_t>(f.name.size());
}

std::vector<uint8_t> level0_header(const HeaderFields& f) {
  const size_t n = f.name.size();
  std::vector<uint8_t> h(24 + n, 0);
  h[0] = static_cast<uint8_t>(22 + n);
  put_dos_fields(h, f, 0);
  std::memcpy(&h[22], f.name.data(), n);
  put16(h, 22 + n, f.crc);
  unsigned sum = 0;
  for (size_t i = 2; i < h.size(); ++i) sum += h[i];
  h[1] = static_cast<uint8_t>(sum);
  return h;
}

// A level-2 name split at its last '\': the folders (empty for none) and the
// file's own name.
struct SplitName {
  std::string_view folders, file;
};
SplitName split_name(std::string_view name) {
  const size_t cut = name.rfind('\\');
  if (cut == std::string_view::npos) return {{}, name};
  return {name.substr(0, cut + 1), name.substr(cut + 1)};
}

// Each extended header is its type byte, its data and the size of the next
// one; the sizes below count all three.
constexpr size_t kLevel2Base = 26;
constexpr size_t kCrcExt = 5, kModeExt = 5, kOwnerExt = 7, kTimeExt = 7;

// The level-2 size before padding.
size_t level2_unpadded(std::string_view name, bool owner) {
  const SplitName parts = split_name(name);
  size_t size = kLevel2Base + kCrcExt + 3 + parts.file.size() + kModeExt + kTimeExt;
  if (!parts.folders.empty()) size += 3 + parts.folders.size();
  if (owner) size += kOwnerExt;
  return size;
}

// A header whose size is a multiple of 256 would start with a 00h byte, which
// readers take for the end of the archive: one byte of padding after the
// extended headers avoids it, as LHA does.
size_t padded(size_t size) { return (size & 0xFF) == 0 ? size + 1 : size; }

std::vector<uint8_t> level2_header(const HeaderFields& f) {
  const bool owner = f.uid && f.gid;
  const SplitName parts = split_name(f.name);
  std::vector<uint8_t> h(padded(level2_unpadded(f.name, owner)), 0);
  put16(h, 0, static_cast<uint32_t>(h.size()));
  std::memcpy(&h[2], f.method.data(), 5);
  put32(h, 7, static_cast<uint32_t>(f.packed_size));
  put32(h, 11, static_cast<uint32_t>(f.original_size));
  put32(h, 15, f.unix_time);
  h[19] = 0x20;
  h[20] = 2;
  put16(h, 21, f.crc);
  h[23] = 'U';
  size_t at = 24;  // where the size of the next extended header goes
  auto ext = [&](uint8_t type, size_t size) {
    put16(h, at, static_cast<uint32_t>(size));
    h[at + 2] = type;
    const size_t data = at + 3;
    at += size;
    return data;
  };
  const size_t crc_at = ext(0x00, kCrcExt);
  std::memcpy(&h[ext(0x01, 3 + parts.file.size())], parts.file.data(), parts.file.size());
  if (!parts.folders.empty()) {
    const size_t d = ext(0x02, 3 + parts.folders.size());
    for (size_t i = 0; i < parts.folders.size(); ++i)
      h[d + i] = parts.folders[i] == '\\' ? 0xFF : static_cast<uint8_t>(parts.folders[i]);
  }
  put16(h, ext(0x50, kModeExt), f.unix_mode);
  if (owner) {
    const size_t o = ext(0x51, kOwnerExt);
    put16(h, o, *f.gid);  // the group first, then the user
    put16(h, o + 2, *f.uid);
  }
  put32(h, ext(0x54, kTimeExt), f.unix_time);
  put16(h, at, 0);  // no further extended header; padding, if any, follows
  put16(h, crc_at, crc16(0, h.data(), h.size()));
  return h;
}

// A level-1 header whose name has folders: the file's own name (empty for a
// folder entry) in the name field, the folders in a 02h extended header
// after it, with FFh for '\\' as LHA writes them. Level 1 counts its extended
// headers in the packed size field; the checksum covers the base header only.
std::vector<uint8_t> level1_header_with_folders(const HeaderFields& f) {
  const SplitName parts = split_name(f.name);
  std::vector<uint8_t> folders(1 + parts.folders.size(), 0x02);
  for (size_t i = 0; i < parts.folders.size(); ++i)
    folders[1 + i] = parts.folders[i] == '\\' ? 0xFF : static_cast<uint8_t>(parts.folders[i]);
  return make_level1_header({f.method, parts.file, f.packed_size, f.original_size, f.crc, f.dos_stamp},
                            folders);
}

}  // namespace

std::vector<uint8_t> make_header(int level, const HeaderFields& f) {
  check_fields(level, f);
  if (level == 0) return level0_header(f);
  if (level == 2) return level2_header(f);
  if (f.name.find('\\') != std::string_view::npos) return level1_header_with_folders(f);
  return make_level1_header({f.method, f.name, f.packed_size, f.original_size, f.crc, f.dos_stamp});
}

size_t header_size(int level, const HeaderFields& f) {
  if (level == 0) return 24 + f.name.size();
  if (level == 2) return padded(level2_unpadded(f.name, f.uid && f.gid));
  const SplitName parts = split_name(f.name);
  if (parts.folders.empty()) return level1_header_size(f.name.size());
  return level1_header_size(parts.file.size()) + 3 + parts.folders.size();
}

}  // namespace lzh
