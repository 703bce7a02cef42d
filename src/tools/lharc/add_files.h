// Changing an LZH archive, all or nothing (adding files, deleting members):
// the new archive is built in a temporary file beside the target, checked
// member by member with liblhasa, flushed and renamed over the target.
// Failures throw tools::ToolError.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "dos/directory.h"
#include "formats/lzh/method.h"

namespace lharc {

// How add_files spends its thread budget: the most threads busy at once,
// the caller's included (sys::thread_budget() in LHARC).
//
// The caller writes the archive; it packs a file itself when it needs the
// next one and no other thread has taken it up, and checks each member as it
// is written when there are no checkers. Of a budget above 1, checkers get a
// thread for each ten, at most two: a check decodes about ten times as fast
// as an encode runs, so one keeps up with ten packing threads. The rest beside
// the caller's are lent to PackAhead, which spends them on workers, each
// packing a file, and on second threads for the encodes of large files (see
// pack_ahead.h). A budget of 1 starts no thread at all.
struct ThreadShares {
  unsigned packers = 0;   // threads lent to PackAhead
  unsigned checkers = 0;  // threads checking members; 0: the caller does
};

// The shares of `budget` (0 is taken as 1); with the caller's thread they
// add up to it.
ThreadShares share_threads(unsigned budget);

// The attribute bit (DOS's directory bit) of a dos::DirEntry that stands for
// a folder: add_files writes it as a folder entry (-lhd-, no data) named by
// the entry's name.
constexpr uint8_t kFolderAttribute = 0x10;

// Which of the files add_files writes: every one (a), those newer than their
// members or not yet members (u), or only those newer than their members (f).
enum class AddMode { kAll, kNewer, kFreshen };

// Adds the files (members named by their DOS names) to the archive at host
// path `target`, shown to the user as archive_name, keeping at most
// thread_budget threads busy. Members of the old archive keep their place and
// bytes; one with the name of a new file (letter case ignored) is replaced by
// it. New members get headers of header_level (0, 1 or 2: see
// formats/lzh/header_levels.h); old ones keep theirs. The archive's bytes do
// not depend on the budget. Each file's line goes to `out`; what goes on
// standard error goes through tools::report.
//
// With AddMode::kNewer and kFreshen a file is left out when its DOS time is
// no later than its member's (a level-2 member's Unix time read in the local
// zone); kFreshen also leaves out a file that is no member and fails when
// there is no archive. When no file is left, the archive is not touched and
// a line says so. Returns the files (not folders) now members of the written
// and checked archive, as they were found.
std::vector<dos::DirEntry> add_files(const std::filesystem::path& target, const std::string& archive_name,
                                     const std::vector<dos::DirEntry>& files, lzh::Method method,
                                     unsigned thread_budget, std::ostream& out, int header_level = 1,
                                     AddMode mode = AddMode::kAll);

// Deletes the members any of the patterns names (member_patterns.h) from the
// archive at `target`, one line each on `out`; the others keep their bytes
// and order. Fails, leaving the archive as it was, when no member matches.
// When no member is left, the archive file is removed. Returns the number
// deleted.
size_t delete_members(const std::filesystem::path& target, const std::string& archive_name,
                      const std::vector<std::string>& patterns, std::ostream& out);

}  // namespace lharc
