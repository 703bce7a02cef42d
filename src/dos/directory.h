// Listing a directory the way DOS sees it: ordinary files only, under their
// upper-case DOS names, in byte order of those names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos_stamp.h"

namespace dos {

// Status codes of a directory search.
constexpr int kFound = 0;
constexpr int kBadPattern = -1;
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kNoMoreFiles = 18;

constexpr uint8_t kAttrReadOnly = 0x01;
constexpr uint8_t kAttrArchive = 0x20;

struct DirEntry {
  std::string name;              // DOS name in upper case
  std::filesystem::path host;    // the host entry it stands for
  int32_t size = 0;              // the file's size as DOS reads it (low 32 bits, signed)
  uint64_t host_size = 0;        // the real size
  uint8_t attribute = kAttrArchive;
  DosStamp written;              // the last write, local time
};

struct Matches {
  int status = kFileNotFound;    // kFound, kFileNotFound or kPathNotFound
  std::vector<DirEntry> entries; // non-empty exactly when status is kFound
};

// Every ordinary file (a regular file, not a symbolic link) whose DOS name
// matches the wildcard pattern; the pattern may carry a directory part. Host
// names that are not DOS names are invisible; names differing only in case are
// reported once, standing for the entry a lookup of that name would resolve to.
Matches list_matches(std::string_view pattern);

// The ordinary files of the pattern's directory that the search cannot see
// because their host names are no DOS names ("my docs.zip"), yet that the
// pattern names as a Unix user reads it: its wildcards as a shell's, letter
// case ignored, hidden names (a leading dot) aside. Host names in byte order.
std::vector<std::string> unseen_matches(std::string_view pattern);

// The DOS date and time (local time) of a Unix time, clamped to 1980-2107.
DosStamp dos_stamp_of(int64_t unix_seconds);

// The Unix time of a packed DOS date and time taken as local time. Out-of-range
// fields are normalised the way mktime does.
int64_t unix_time_of(DosStamp stamp);

}  // namespace dos
