#include "formats/arc/archive.h"

#include <string>

#include "formats/printable/printable.h"

namespace arc {
namespace {

constexpr uint8_t kMarker = 0x1A;
constexpr size_t kNameField = 13;
constexpr size_t kHeaderSize = 29;     // marker, method, name, sizes, date, time, CRC
constexpr size_t kOldHeaderSize = 25;  // method 1: no original size

uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

std::string member_number(size_t index) { return "member " + std::to_string(index + 1); }

}  // namespace

std::vector<MemberHeader> read_members(std::span<const uint8_t> archive) {
  std::vector<MemberHeader> members;
  size_t pos = 0;
  const size_t end = archive.size();
  for (;;) {
    if (pos >= end || archive[pos] != kMarker) {
      if (members.empty()) throw ArcError("not an ARC archive");
      if (pos >= end) throw ArcError("archive is truncated: no end marker");
      throw ArcError("archive is damaged: no header after " + member_number(members.size() - 1));
    }
    if (pos + 1 >= end) throw ArcError("archive is truncated: no end marker");
    const uint8_t method = archive[pos + 1];
    if (method == 0) break;
    const size_t header_size = method == kStoredOld ? kOldHeaderSize : kHeaderSize;
    if (end - pos < header_size)
      throw ArcError("archive is truncated in the header of " + member_number(members.size()));
    const uint8_t* h = archive.data() + pos;
    MemberHeader m;
    m.method = method;
    const uint8_t* name = h + 2;
    size_t length = 0;
    while (length < kNameField && name[length] != 0) ++length;
    if (length == kNameField)
      throw ArcError("archive is damaged: the name of " + member_number(members.size()) +
                     " has no end");
    // Bytes after the NUL are leftovers of the writer's buffer; they mean nothing.
    m.name.assign(reinterpret_cast<const char*>(name), length);
    m.packed_size = u32(h + 15);
    m.modified = {u16(h + 19), u16(h + 21)};
    m.crc = u16(h + 23);
    m.original_size = method == kStoredOld ? m.packed_size : u32(h + 25);
    m.data_offset = pos + header_size;
    if (end - m.data_offset < m.packed_size)
      throw ArcError("archive is truncated in the data of " + formats::printable(m.name));
    pos = m.data_offset + m.packed_size;
    members.push_back(std::move(m));
  }
  return members;
}

const char* method_name(uint8_t method) {
  switch (method) {
    case kStoredOld:
    case kStored: return "Stored";
    case kPacked: return "Packed";
    case kSqueezed: return "Squeezed";
    case kCrunchedOld:
    case kCrunchedOldRle:
    case kCrunchedFastHash:
    case kCrunched: return "Crunched";
    case kSquashed: return "Squashed";
    case kCrushed: return "Crushed";
    case kDistilled: return "Distill";
    default: return "Unknown";
  }
}

std::span<const uint8_t> packed_data(const MemberHeader& member, std::span<const uint8_t> archive) {
  return archive.subspan(member.data_offset, member.packed_size);
}

bool is_supported_method(uint8_t method) { return method >= kStoredOld && method <= kSquashed; }

void check_method(const MemberHeader& member) {
  if (is_supported_method(member.method)) return;
  std::string what = "method " + std::to_string(member.method);
  if (member.method == kCrushed) what += " (crushed)";
  if (member.method == kDistilled) what += " (distilled)";
  throw ArcError(formats::printable(member.name) + ": unsupported " + what);
}

}  // namespace arc
