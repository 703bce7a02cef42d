#include "dos/directory.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <map>

#include "dos/dos_name.h"
#include "dos/folder_index.h"
#include "dos/path.h"
#include "dos/wildcard.h"
#include "sys/fd.h"

namespace dos {
namespace fs = std::filesystem;

DosStamp dos_stamp_of(int64_t unix_seconds) {
  const time_t seconds = time_t(unix_seconds);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  int year = local.tm_year + 1900;
  if (year < 1980) return {(0 << 9) | (1 << 5) | 1, 0};  // 1980-01-01
  if (year > 2107) return {uint16_t((127 << 9) | (12 << 5) | 31), (23 << 11) | (59 << 5) | 29};
  return {uint16_t(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday),
          uint16_t((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2))};
}

int64_t unix_time_of(DosStamp stamp) {
  std::tm local{};
  local.tm_year = stamp.year() - 1900;
  local.tm_mon = stamp.month() - 1;
  local.tm_mday = stamp.day();
  local.tm_hour = stamp.hour();
  local.tm_min = stamp.minute();
  local.tm_sec = stamp.second();
  local.tm_isdst = -1;
  return int64_t(std::mktime(&local));
}

namespace {

DirEntry entry_for(const std::string& name, const fs::path& host, const struct stat& st) {
  DirEntry entry;
  entry.name = name;
  entry.host = host;
  entry.host_size = uint64_t(st.st_size);
  entry.size = int32_t(uint32_t(uint64_t(st.st_size) & 0xFFFFFFFFu));
  entry.attribute = kAttrArchive | ((st.st_mode & S_IWUSR) ? 0 : kAttrReadOnly);
  entry.written = dos_stamp_of(st.st_mtime);
  return entry;
}

}  // namespace

Matches list_matches(std::string_view pattern) {
  Matches result;
  DosPath split = split_dos_path(pattern);
  bool drive = pattern.size() >= 2 && pattern[1] == ':';
  std::optional<fs::path> directory = resolve_directory(split.directory);
  if (drive || !directory) {
    result.status = kPathNotFound;
    return result;
  }
  // One name, no wildcard, in an indexed folder: a lookup, not a read of the folder.
  if (split.name.find_first_of("*?") == std::string::npos && folder_indexed(*directory)) {
    std::optional<fs::path> host = find_in_directory(*directory, split.name);
    struct stat st;
    std::string host_name = host ? host->filename().string() : "";
    if (host && is_dos_name(host_name) && wildcard_match(split.name, host_name) &&
        ::lstat(host->c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      result.entries.push_back(entry_for(dos_upper(host_name), *host, st));
      result.status = kFound;
    }
    return result;
  }
  sys::Dir d(::opendir(directory->c_str()));
  if (!d) {
    result.status = kPathNotFound;
    return result;
  }
  // DOS name -> the host name a lookup of it resolves to (exact upper case
  // first, else the lowest in byte order).
  std::map<std::string, std::string> chosen;
  while (dirent* e = ::readdir(d.get())) {
    std::string host = e->d_name;
    if (!is_dos_name(host) || !wildcard_match(split.name, host)) continue;
    std::string name = dos_upper(host);
    auto it = chosen.find(name);
    if (it == chosen.end()) {
      chosen.emplace(name, host);
    } else if (it->second != name && (host == name || host < it->second)) {
      it->second = host;
    }
  }
  d.reset();
  for (const auto& [name, host] : chosen) {
    fs::path full = *directory / host;
    struct stat st;
    if (::lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    result.entries.push_back(entry_for(name, full, st));
  }
  result.status = result.entries.empty() ? kFileNotFound : kFound;
  return result;
}

std::vector<std::string> unseen_matches(std::string_view pattern) {
  DosPath split = split_dos_path(pattern);
  std::optional<fs::path> directory = resolve_directory(split.directory);
  std::vector<std::string> names;
  if (!directory || split.name.empty()) return names;
  sys::Dir d(::opendir(directory->c_str()));
  if (!d) return names;
  const std::string glob = split.name;
  while (dirent* e = ::readdir(d.get())) {
    std::string host = e->d_name;
    if (host.empty() || host[0] == '.' || is_dos_name(host)) continue;
    if (::fnmatch(glob.c_str(), host.c_str(), FNM_CASEFOLD) != 0) continue;
    struct stat st;
    if (::lstat((*directory / host).c_str(), &st) == 0 && S_ISREG(st.st_mode))
      names.push_back(host);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace dos
