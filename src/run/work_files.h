// The run's work files as a later look finds them: the hint that tells how to
// remove what a failed run left, offered only for what looks like ours.
#pragma once

#include <filesystem>
#include <string>

namespace run {

// How the work files of a folder stand. A work directory looks like ours when
// it is a directory holding only ordinary files; a listing file when it is an
// ordinary file with a single link. `folder` is how the folder is shown ("" for
// the current one).
struct WorkFilesFound {
  std::string removable;   // shell words for rm -r, each quoted: "'SUB/LHARC.#$%' 'SUB/COMP.VUE'"
  std::string not_ours;    // what is there and does not look like ours, described; "" for nothing
};
WorkFilesFound find_work_files(const std::filesystem::path& folder);

// The sentence that follows a cause: how to clear the work files before the
// next run, or what is in the way; "" when nothing is there.
std::string clearing_hint(const std::filesystem::path& folder);

// What an existing work directory is, when it does not look like ours ("it
// holds a folder"); "" when it does.
std::string how_the_work_directory_differs();

}  // namespace run
