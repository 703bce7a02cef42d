#include "run/work_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <set>

#include "dos/directory.h"
#include "dos/folder_index.h"
#include "dos/path.h"
#include "formats/crc16/crc16.h"
#include "formats/printable/printable.h"
#include "outside/command_lines.h"
#include "run/run_error.h"
#include "sys/fd.h"

namespace run {
namespace {

using outside::kWorkDirectory;

// Host names of every entry but "." and "..".
std::vector<std::string> host_entries(const std::filesystem::path& directory) {
  sys::Dir dir(::opendir(directory.c_str()));
  if (!dir)
    throw RunError("cannot read the work directory " + std::string(kWorkDirectory) + ": " +
                   std::strerror(errno));
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir.get())) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  return names;
}

WorkFile measure(const dos::DirEntry& entry) {
  sys::Fd fd(::open(entry.host.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) throw RunError("cannot read " + entry.name + ": " + std::strerror(errno));
  WorkFile file{entry.name, 0, 0, entry.host};
  std::vector<uint8_t> buffer(1 << 17);
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw RunError("cannot read " + entry.name + ": " + std::strerror(errno));
    if (n == 0) break;
    file.crc = formats::crc16(file.crc, buffer.data(), size_t(n));
    file.size += uint64_t(n);
  }
  return file;
}

}  // namespace

std::vector<WorkFile> survey_work_directory(std::string_view kept_note) {
  std::optional<std::filesystem::path> host = dos::resolve_directory(kWorkDirectory);
  if (!host) throw RunError("the work directory " + std::string(kWorkDirectory) + " is gone");
  dos::Matches matches = dos::list_matches(std::string(kWorkDirectory) + "\\*.*");
  std::set<std::string> seen;
  for (const dos::DirEntry& e : matches.entries) seen.insert(e.host.filename().string());
  for (const std::string& name : host_entries(*host)) {
    if (seen.count(name)) continue;
    throw RunError("the work directory " + std::string(kWorkDirectory) + " holds \"" +
                   formats::printable(name) +
                   "\", which is not an ordinary file with a DOS name" + std::string(kept_note));
  }
  std::vector<WorkFile> files;
  for (const dos::DirEntry& e : matches.entries) files.push_back(measure(e));
  return files;
}

bool empty_work_directory() {
  std::optional<std::filesystem::path> host = dos::resolve_directory(kWorkDirectory);
  if (!host) return false;
  sys::Fd dir(::open(host->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) return false;
  bool all = true;
  for (const std::string& name : host_entries(*host)) {
    struct stat st;
    if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
      all = false;
      continue;
    }
    if (::unlinkat(dir.get(), name.c_str(), 0) != 0) all = false;
  }
  return all;
}

void remove_work_directory() {
  std::optional<std::filesystem::path> host = dos::resolve_directory(kWorkDirectory);
  if (!host) return;
  if (!empty_work_directory())
    throw RunError("cannot remove the work directory " + std::string(kWorkDirectory) +
                   ": something in it could not be removed");
  if (::rmdir(host->c_str()) != 0)
    throw RunError("cannot remove the work directory " + std::string(kWorkDirectory) + ": " +
                   std::strerror(errno));
  dos::note_removed(*host);
}

}  // namespace run
