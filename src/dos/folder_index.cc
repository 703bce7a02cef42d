#include "dos/folder_index.h"

#include <dirent.h>

#include <set>
#include <unordered_map>

#include "dos/dos_name.h"
#include "dos/path.h"
#include "sys/fd.h"

namespace dos {
namespace {

namespace fs = std::filesystem;

// Host names by their DOS upper case, each set in byte order.
struct Index {
  bool in_use = false;
  std::unordered_map<std::string, std::set<std::string>> names;
};

Index& the_index() {
  static Index index;
  return index;
}

void read_current_directory(Index& index) {
  index.names.clear();
  sys::Dir dir(::opendir("."));
  if (!dir) return;
  while (dirent* e = ::readdir(dir.get())) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    index.names[dos_upper(name)].insert(std::move(name));
  }
}

// The name within the current directory that `host` stands for, or nullopt.
std::optional<std::string> name_in_current(const fs::path& host) {
  if (host.parent_path() != fs::path(".")) return std::nullopt;
  return host.filename().string();
}

}  // namespace

FolderIndexScope::FolderIndexScope() {
  Index& index = the_index();
  read_current_directory(index);
  index.in_use = true;
}

FolderIndexScope::~FolderIndexScope() {
  Index& index = the_index();
  index.in_use = false;
  index.names.clear();
}

void refresh_folder_index_for(std::string_view name) {
  Index& index = the_index();
  if (!index.in_use) return;
  const std::optional<fs::path> host = find_on_disk(".", name);
  const std::string key = dos_upper(name);
  index.names.erase(key);
  if (host) index.names[key].insert(host->filename().string());
}

bool folder_indexed(const fs::path& directory) {
  return the_index().in_use && directory == fs::path(".");
}

std::optional<std::string> indexed_host_name(std::string_view name) {
  const Index& index = the_index();
  auto it = index.names.find(dos_upper(name));
  if (it == index.names.end() || it->second.empty()) return std::nullopt;
  return *it->second.begin();
}

void note_created(const fs::path& host) {
  Index& index = the_index();
  if (!index.in_use) return;
  if (std::optional<std::string> name = name_in_current(host))
    index.names[dos_upper(*name)].insert(*name);
}

void note_removed(const fs::path& host) {
  Index& index = the_index();
  if (!index.in_use) return;
  std::optional<std::string> name = name_in_current(host);
  if (!name) return;
  auto it = index.names.find(dos_upper(*name));
  if (it == index.names.end()) return;
  it->second.erase(*name);
  if (it->second.empty()) index.names.erase(it);
}

}  // namespace dos
