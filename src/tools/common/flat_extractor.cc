#include "tools/common/flat_extractor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dos/directory.h"
#include "dos/path.h"
#include "formats/printable/printable.h"

namespace tools {

using formats::printable;

namespace {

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
// its path appended. On failure returns no descriptor, with errno set and
// `depth` the number of folders passed.
sys::Fd open_folders(int root, const std::vector<std::string>& folders,
                     std::vector<std::vector<std::string>>* made, size_t& depth) {
  // A descriptor of its own, not a dup: reading its entries must not move
  // those of the one kept.
  sys::Fd at(::openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (depth = 0; at && depth < folders.size(); ++depth) {
    const char* name = folders[depth].c_str();
    if (made && ::mkdirat(at.get(), name, 0777) == 0)
      made->emplace_back(folders.begin(), folders.begin() + std::ptrdiff_t(depth) + 1);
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
  for (auto made = made_folders_.rbegin(); made != made_folders_.rend(); ++made) {
    std::vector<std::string> parent = *made;
    const std::string name = parent.back();
    parent.pop_back();
    size_t depth;
    if (sys::Fd folder = open_folders(directory_.get(), parent, nullptr, depth))
      ::unlinkat(folder.get(), name.c_str(), AT_REMOVEDIR);
  }
}

sys::Fd FlatExtractor::folder_of(const std::vector<std::string>& folders, bool make) {
  size_t depth;
  sys::Fd folder = open_folders(directory_.get(), folders, make ? &made_folders_ : nullptr, depth);
  if (!folder) {
    const int error = errno;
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
  sys::Fd folder = folder_of(folders, false);
  sys::Dir listing(::fdopendir(folder.get()));
  if (!listing)
    throw ToolError("cannot read directory " + printable(directory_name_) + ": " +
                    std::strerror(errno));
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
  return names;
}

OutputFile& FlatExtractor::open(const std::string& dos_name) {
  const bool path = dos_name.find_first_of("/\\") != std::string::npos;
  if (!claimed_.count(dos_name) || (path && folders_ == Folders::kDropped) || dos_name.empty())
    throw ToolError("internal error: " + printable(dos_name) + " was not claimed");
  std::vector<std::string> parts = parts_of(dos_name);
  const std::string name = parts.back();
  parts.pop_back();
  sys::Fd folder = folder_of(parts, true);
  sys::Fd fd(::openat(folder.get(), name.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd) throw ToolError("cannot create " + printable(dos_name) + ": " + std::strerror(errno));
  made_.push_back(std::unique_ptr<OutputFile>(new OutputFile(dos_name, std::move(fd))));
  return *made_.back();
}

void FlatExtractor::make_folder(const std::string& dos_path) {
  if (!claimed_.count(dos_path) || folders_ == Folders::kDropped)
    throw ToolError("internal error: " + printable(dos_path) + " was not claimed");
  if (!dos_path.empty()) folder_of(parts_of(dos_path), true);
}

void FlatExtractor::close(OutputFile& file, dos::DosStamp modified) {
  if (!file.fd_) return;
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = time_t(dos::unix_time_of(modified));
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ::futimens(file.fd_.get(), times);
  // Closed here rather than by Fd, whose close reports nothing: a file system
  // may tell of a failed write only now.
  if (::close(file.fd_.release()) != 0)
    throw ToolError("cannot write " + printable(file.name_) + ": " + std::strerror(errno));
}

void FlatExtractor::commit() { committed_ = true; }

}  // namespace tools
