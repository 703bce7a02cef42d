#include "tools/common/flat_extractor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "dos/directory.h"
#include "dos/path.h"
#include "formats/printable/printable.h"

namespace tools {

using formats::printable;

namespace {

// Dates what fd is open on (access and modification) at a DOS time; a failure
// leaves the date it has.
void set_times(int fd, dos::DosStamp when) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = time_t(dos::unix_time_of(when));
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ::futimens(fd, times);
}

// A claimed path's parts: the folders, then the file's name.
std::vector<std::string> parts_of(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t sep; (sep = path.find('\\', start)) != std::string::npos; start = sep + 1)
    parts.push_back(path.substr(start, sep - start));
  parts.push_back(path.substr(start));
  return parts;
}

// Opens the folders below `root` one by one, each relative to the one before
// and never through a link; with `made`, each one missing is made first and
// its index appended. On failure returns no descriptor, with errno set and
// `depth` the number of folders passed.
sys::Fd open_folders(int root, const std::vector<std::string>& folders, std::vector<size_t>* made,
                     size_t& depth) {
  // A descriptor of its own, not a dup: reading its entries must not move
  // those of the one kept.
  sys::Fd at(::openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (depth = 0; at && depth < folders.size(); ++depth) {
    const char* name = folders[depth].c_str();
    if (made && ::mkdirat(at.get(), name, 0777) == 0) made->push_back(depth);
    at.reset(::openat(at.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!at) return at;
  }
  return at;
}

}  // namespace

void OutputFile::write(const uint8_t* data, size_t size) {
  if (int error = sys::write_all(fd_.get(), data, size))
    throw ToolError("cannot write " + printable(name_) + ": " + std::strerror(error));
}

// Every handle is a member or a local that owns it, so a throw at any step
// closes what the steps before opened.
FlatExtractor::FlatExtractor(std::string_view dos_directory, Folders folders)
    : directory_name_(dos_directory), folders_(folders) {
  std::optional<std::filesystem::path> host = dos::resolve_directory(dos_directory);
  if (!host) throw ToolError("directory " + printable(directory_name_) + " not found");
  directory_.reset(::open(host->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory_)
    throw ToolError("cannot open directory " + printable(directory_name_) + ": " +
                    std::strerror(errno));
  // The listing reads through a descriptor of its own, so that the one kept
  // for openat() stays where it is.
  sys::Fd copy(::fcntl(directory_.get(), F_DUPFD_CLOEXEC, 0));
  sys::Dir listing(copy ? ::fdopendir(copy.get()) : nullptr);
  if (!listing)
    throw ToolError("cannot read directory " + printable(directory_name_) + ": " +
                    std::strerror(errno));
  copy.release();  // the directory stream owns it now
  while (dirent* e = ::readdir(listing.get())) {
    std::string name = e->d_name;
    if (name != "." && name != "..") existing_.push_back(name);
  }
}

// What was made is undone through the same walk that made it, so the undo
// removes nothing a link has put in a folder's place meanwhile.
FlatExtractor::~FlatExtractor() {
  for (const auto& file : made_) {
    file->fd_.reset();
    if (committed_) continue;
    std::vector<std::string> parts = parts_of(file->name_);
    const std::string name = parts.back();
    parts.pop_back();
    size_t depth;
    if (sys::Fd folder = open_folders(directory_.get(), parts, nullptr, depth))
      ::unlinkat(folder.get(), name.c_str(), 0);
  }
  if (committed_) return;
  // Down to the deepest folder a path made, then up through "..", which is
  // the folder above whatever was walked: one walk per path, however deep.
  for (auto made = made_folders_.rbegin(); made != made_folders_.rend(); ++made) {
    const std::vector<std::string> parts = parts_of(*made->path);
    const std::vector<std::string> down(parts.begin(),
                                        parts.begin() + std::ptrdiff_t(made->levels.back()) + 1);
    size_t depth;
    sys::Fd at = open_folders(directory_.get(), down, nullptr, depth);
    for (size_t level = made->levels.back() + 1; at && level-- > made->levels.front();) {
      sys::Fd parent(::openat(at.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (parent && std::binary_search(made->levels.begin(), made->levels.end(), level))
        ::unlinkat(parent.get(), parts[level].c_str(), AT_REMOVEDIR);
      at = std::move(parent);
    }
  }
}

sys::Fd FlatExtractor::folder_of(const std::vector<std::string>& folders, const std::string* claimed) {
  size_t depth;
  MadeFolders made{claimed, {}};
  sys::Fd folder = open_folders(directory_.get(), folders, claimed ? &made.levels : nullptr, depth);
  const int error = errno;
  if (!made.levels.empty()) made_folders_.push_back(std::move(made));
  if (!folder) {
    std::string shown = directory_name_;
    for (size_t i = 0; i <= depth && i < folders.size(); ++i) shown += "\\" + folders[i];
    // A link in a folder's place fails O_NOFOLLOW with ELOOP, a file
    // O_DIRECTORY with ENOTDIR: neither is a folder to write in.
    throw ToolError("cannot make the folder " + printable(shown) + ": " +
                    (error == ELOOP || error == ENOTDIR ? std::string("it is not a folder")
                                                        : std::strerror(error)));
  }
  return folder;
}

std::vector<ExistingEntry> FlatExtractor::entries_of(const std::vector<std::string>& folders) {
  sys::Fd folder = folder_of(folders, nullptr);
  sys::Dir listing(::fdopendir(folder.get()));
  if (!listing) {
    std::string shown = directory_name_;
    for (const std::string& part : folders) shown += "\\" + part;
    throw ToolError("cannot read directory " + printable(shown) + ": " + std::strerror(errno));
  }
  const int fd = folder.release();  // the directory stream owns it now
  std::vector<ExistingEntry> entries;
  while (dirent* e = ::readdir(listing.get())) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    const bool folder_entry = ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    entries.push_back({std::move(name), folder_entry});
  }
  return entries;
}

std::vector<std::string> FlatExtractor::claim_all(const std::vector<MemberName>& members) {
  if (claimed_all_) throw ToolError("internal error: the extraction was claimed twice");
  std::vector<std::string> names =
      folders_ == Folders::kDropped
          ? dos_names_for(members, existing_, directory_name_)
          : dos_paths_for(
                members, [this](const std::vector<std::string>& folders) { return entries_of(folders); },
                directory_name_);
  claimed_.insert(names.begin(), names.end());
  claimed_all_ = true;
  for (size_t i = 0; i < members.size(); ++i) {
    if (!members[i].folder || names[i].empty()) continue;
    size_t depth;
    if (!open_folders(directory_.get(), parts_of(names[i]), nullptr, depth))
      new_folders_.insert(&*claimed_.find(names[i]));
  }
  return names;
}

OutputFile& FlatExtractor::open(const std::string& dos_name) {
  const bool path = dos_name.find_first_of("/\\") != std::string::npos;
  const auto claimed = claimed_.find(dos_name);
  if (claimed == claimed_.end() || (path && folders_ == Folders::kDropped) || dos_name.empty())
    throw ToolError("internal error: " + printable(dos_name) + " was not claimed");
  std::vector<std::string> parts = parts_of(dos_name);
  const std::string name = parts.back();
  parts.pop_back();
  sys::Fd folder = folder_of(parts, &*claimed);
  sys::Fd fd(::openat(folder.get(), name.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd) throw ToolError("cannot create " + printable(dos_name) + ": " + std::strerror(errno));
  made_.push_back(std::unique_ptr<OutputFile>(new OutputFile(dos_name, std::move(fd))));
  return *made_.back();
}

void FlatExtractor::make_folder(const std::string& dos_path, dos::DosStamp modified) {
  const auto claimed = claimed_.find(dos_path);
  if (claimed == claimed_.end() || folders_ == Folders::kDropped)
    throw ToolError("internal error: " + printable(dos_path) + " was not claimed");
  if (dos_path.empty()) return;
  folder_of(parts_of(dos_path), &*claimed);
  if (new_folders_.count(&*claimed)) folder_times_.emplace_back(&*claimed, modified);
}

void FlatExtractor::close(OutputFile& file, dos::DosStamp modified) {
  if (!file.fd_) return;
  set_times(file.fd_.get(), modified);
  // Closed here rather than by Fd, whose close reports nothing: a file system
  // may tell of a failed write only now.
  if (::close(file.fd_.release()) != 0)
    throw ToolError("cannot write " + printable(file.name_) + ": " + std::strerror(errno));
}

// A folder's time is set last: every file made in it after would change it.
// A time that cannot be set is no reason to undo an extraction.
void FlatExtractor::commit() {
  committed_ = true;
  for (const auto& [path, modified] : folder_times_) {
    size_t depth;
    sys::Fd folder = open_folders(directory_.get(), parts_of(*path), nullptr, depth);
    if (folder) set_times(folder.get(), modified);
  }
}

}  // namespace tools
