#include "dos/path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "dos/dos_name.h"
#include "dos/folder_index.h"
#include "sys/fd.h"

namespace dos {
namespace fs = std::filesystem;

namespace {

bool exists_no_follow(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

bool is_host_directory(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> out;
  std::string current;
  for (char c : path) {
    if (c == '\\' || c == '/') {
      if (!current.empty()) out.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) out.push_back(current);
  return out;
}

bool has_drive(std::string_view path) { return path.size() >= 2 && path[1] == ':'; }

// The spellings of `name` that differ from it only in the case of a-z, tried
// on disk one by one: the lowest in byte order that exists, or nullopt.
// Nullopt too, with `tried` false, when there are more than `most` spellings.
std::optional<std::string> spelling_on_disk(const fs::path& directory, std::string_view name,
                                            size_t most, bool& tried) {
  std::vector<size_t> letters;
  for (size_t i = 0; i < name.size(); ++i)
    if ((name[i] >= 'a' && name[i] <= 'z') || (name[i] >= 'A' && name[i] <= 'Z')) letters.push_back(i);
  tried = letters.size() < 20 && (size_t(1) << letters.size()) <= most;
  if (!tried) return std::nullopt;
  // In rising byte order, so the first that exists is the one: the first
  // letter is the mask's highest bit, and a set bit is lower case (which
  // sorts after upper case). The exact spelling was tried already.
  const size_t n = letters.size();
  std::string spelling(name);
  for (size_t mask = 0; mask < (size_t(1) << n); ++mask) {
    for (size_t k = 0; k < n; ++k) {
      char& c = spelling[letters[k]];
      const char lower = char(c | 0x20);
      c = (mask >> (n - 1 - k)) & 1 ? lower : char(lower - 'a' + 'A');
    }
    if (spelling != name && exists_no_follow(directory / spelling)) return spelling;
  }
  return std::nullopt;
}

// How many spellings are worth trying before a read of the whole directory:
// a few always, more in a large directory, whose reading costs more than
// looking names up (the size of a directory grows with its entries on the
// usual file systems).
size_t spellings_worth_trying(const fs::path& directory) {
  struct stat st;
  const size_t bytes = ::stat(directory.c_str(), &st) == 0 ? size_t(st.st_size) : 0;
  return std::max<size_t>(16, bytes / 256);
}

}  // namespace

// The entry of `directory` that `name` stands for: the exact host name first,
// then the first in byte order that equals it without regard to case.
std::optional<fs::path> find_in_directory(const fs::path& directory, std::string_view name) {
  if (folder_indexed(directory)) {
    fs::path exact = directory / std::string(name);
    if (exists_no_follow(exact)) return exact;
    std::optional<std::string> host = indexed_host_name(name);
    if (!host || !exists_no_follow(directory / *host)) return std::nullopt;
    return directory / *host;
  }
  return find_on_disk(directory, name);
}

std::optional<fs::path> find_on_disk(const fs::path& directory, std::string_view name) {
  fs::path exact = directory / std::string(name);
  if (exists_no_follow(exact)) return exact;
  bool tried = false;
  std::optional<std::string> spelled =
      spelling_on_disk(directory, name, spellings_worth_trying(directory), tried);
  if (tried) {
    if (!spelled) return std::nullopt;
    return directory / *spelled;
  }
  sys::Dir d(::opendir(directory.c_str()));
  if (!d) return std::nullopt;
  std::optional<std::string> best;
  while (dirent* e = ::readdir(d.get())) {
    std::string_view host = e->d_name;
    if (same_dos_name(host, name) && (!best || host < *best)) best = std::string(host);
  }
  if (!best) return std::nullopt;
  return directory / *best;
}

DosPath split_dos_path(std::string_view path) {
  size_t sep = path.find_last_of("\\/");
  if (sep == std::string_view::npos) return {"", std::string(path)};
  std::string directory(path.substr(0, sep));
  if (directory.empty()) directory = std::string(1, path[sep]);
  return {directory, std::string(path.substr(sep + 1))};
}

std::optional<fs::path> resolve_directory(std::string_view dos_directory) {
  if (has_drive(dos_directory)) return std::nullopt;
  bool absolute = !dos_directory.empty() && (dos_directory[0] == '\\' || dos_directory[0] == '/');
  fs::path current = absolute ? fs::path("/") : fs::path(".");
  for (const std::string& part : components(dos_directory)) {
    if (part == "." || part == "..") {
      current /= part;
    } else {
      std::optional<fs::path> next = find_in_directory(current, part);
      if (!next) return std::nullopt;
      current = *next;
    }
    if (!is_host_directory(current)) return std::nullopt;
  }
  return current;
}

std::optional<fs::path> resolve(std::string_view dos_path) {
  DosPath split = split_dos_path(dos_path);
  if (split.name.empty()) return std::nullopt;
  std::optional<fs::path> directory = resolve_directory(split.directory);
  if (!directory) return std::nullopt;
  return find_in_directory(*directory, split.name);
}

std::optional<fs::path> host_path(std::string_view dos_path) {
  DosPath split = split_dos_path(dos_path);
  std::optional<fs::path> directory = resolve_directory(split.directory);
  if (!directory || split.name.empty()) return std::nullopt;
  if (std::optional<fs::path> existing = find_in_directory(*directory, split.name)) return existing;
  return *directory / split.name;
}

}  // namespace dos
