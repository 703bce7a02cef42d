#include "formats/zip/end_record.h"

namespace zip {
namespace {

constexpr uint32_t kEndSignature = 0x06054b50;

uint16_t u16(std::span<const uint8_t> b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
uint32_t u32(std::span<const uint8_t> b, size_t at) {
  return uint32_t(u16(b, at)) | uint32_t(u16(b, at + 2)) << 16;
}

}  // namespace

std::optional<size_t> find_end_record(std::span<const uint8_t> tail) {
  const size_t size = tail.size();
  if (size < kEndRecordSize) return std::nullopt;
  size_t lowest = size - kEndRecordSize > kMaxArchiveComment ? size - kEndRecordSize - kMaxArchiveComment : 0;
  std::optional<size_t> found;
  for (size_t p = size - kEndRecordSize + 1; p-- > lowest;) {
    if (u32(tail, p) != kEndSignature) continue;
    size_t end = p + kEndRecordSize + u16(tail, p + 20);
    if (end == size) return p;
    if (end < size && !found) found = p;
  }
  return found;
}

std::string_view end_record_comment(std::span<const uint8_t> tail, size_t at) {
  size_t length = u16(tail, at + 20);
  return {reinterpret_cast<const char*>(tail.data() + at + kEndRecordSize), length};
}

}  // namespace zip
