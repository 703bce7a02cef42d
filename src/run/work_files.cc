#include "run/work_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <optional>

#include "dos/path.h"
#include "outside/command_lines.h"
#include "sys/fd.h"

namespace run {
namespace {

namespace fs = std::filesystem;

std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// What the entry at host is when it is no work directory of ours: not a
// directory, or one holding something other than ordinary files.
std::string directory_difference(const fs::path& host) {
  struct stat st;
  if (::lstat(host.c_str(), &st) != 0) return "";
  if (S_ISLNK(st.st_mode)) return "is a symbolic link";
  if (!S_ISDIR(st.st_mode)) return "is not a directory";
  sys::Dir dir(::opendir(host.c_str()));
  if (!dir) return "cannot be read";
  while (dirent* e = ::readdir(dir.get())) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat inner;
    if (::lstat((host / name).c_str(), &inner) != 0) continue;
    if (S_ISDIR(inner.st_mode)) return "holds a folder";
    if (!S_ISREG(inner.st_mode)) return "holds something other than ordinary files";
  }
  return "";
}

std::string listing_difference(const fs::path& host) {
  struct stat st;
  if (::lstat(host.c_str(), &st) != 0) return "";
  if (S_ISLNK(st.st_mode)) return "is a symbolic link";
  if (S_ISDIR(st.st_mode)) return "is a directory";
  if (!S_ISREG(st.st_mode)) return "is not an ordinary file";
  if (st.st_nlink != 1) return "has other links";
  return "";
}

std::string shown(const fs::path& folder, const fs::path& host) {
  return (folder / host.filename()).string();
}

}  // namespace

WorkFilesFound find_work_files(const fs::path& folder) {
  WorkFilesFound found;
  auto add = [&](const char* dos_name, std::string (*difference)(const fs::path&)) {
    std::optional<fs::path> host = dos::resolve(dos_name);
    if (!host) return;
    std::string differs = difference(*host);
    if (differs.empty()) {
      found.removable += (found.removable.empty() ? "" : " ") + shell_quoted(shown(folder, *host));
    } else {
      found.not_ours += (found.not_ours.empty() ? "" : "; ") + shown(folder, *host) + " " + differs;
    }
  };
  add(outside::kWorkDirectory, directory_difference);
  add(outside::kListingFile, listing_difference);
  return found;
}

std::string clearing_hint(const fs::path& folder) {
  WorkFilesFound found = find_work_files(folder);
  std::string hint;
  if (!found.removable.empty())
    hint += "; the work files are left for you to look at: remove them (rm -r " + found.removable +
            ") before the next run";
  if (!found.not_ours.empty())
    hint += "; " + found.not_ours + ", which is not a work file of ours: move it out of the way "
            "before the next run";
  return hint;
}

std::string how_the_work_directory_differs() {
  std::optional<fs::path> host = dos::resolve(outside::kWorkDirectory);
  return host ? directory_difference(*host) : "";
}

}  // namespace run
