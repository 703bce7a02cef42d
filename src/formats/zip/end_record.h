// Finding a ZIP archive's end of central directory record, which sits at the
// end of the archive, before a comment of up to 64 KiB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zip {

inline constexpr size_t kEndRecordSize = 22;
inline constexpr size_t kMaxArchiveComment = 65535;
// The end of an archive that can hold its end record: what a reader needs of
// a large archive to find the record and its comment.
inline constexpr size_t kEndRecordSearchSpan = kEndRecordSize + kMaxArchiveComment;

// Where the end record starts in `tail`, the last bytes of an archive (at
// least the last kEndRecordSearchSpan, or all of it). Searched back from the
// end: a record whose comment reaches exactly to the end wins; failing that,
// the last one whose comment fits (some transfers padded files to a block
// size). Nullopt when there is none.
std::optional<size_t> find_end_record(std::span<const uint8_t> tail);

// The archive comment of the end record at `at` in `tail`.
std::string_view end_record_comment(std::span<const uint8_t> tail, size_t at);

}  // namespace zip
