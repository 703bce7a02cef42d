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

void OutputFile::write(const uint8_t* data, size_t size) {
  if (int error = sys::write_all(fd_.get(), data, size))
    throw ToolError("cannot write " + printable(name_) + ": " + std::strerror(error));
}

// Every handle is a member or a local that owns it, so a throw at any step
// closes what the steps before opened.
FlatExtractor::FlatExtractor(std::string_view dos_directory) : directory_name_(dos_directory) {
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

FlatExtractor::~FlatExtractor() {
  for (const auto& file : made_) {
    file->fd_.reset();
    if (!committed_) ::unlinkat(directory_.get(), file->name_.c_str(), 0);
  }
}

std::vector<std::string> FlatExtractor::claim_all(const std::vector<MemberName>& members) {
  if (claimed_all_) throw ToolError("internal error: the extraction was claimed twice");
  std::vector<std::string> names = dos_names_for(members, existing_, directory_name_);
  claimed_.insert(names.begin(), names.end());
  claimed_all_ = true;
  return names;
}

OutputFile& FlatExtractor::open(const std::string& dos_name) {
  if (!claimed_.count(dos_name) || dos_name.find_first_of("/\\") != std::string::npos)
    throw ToolError("internal error: " + printable(dos_name) + " was not claimed");
  sys::Fd fd(::openat(directory_.get(), dos_name.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd) throw ToolError("cannot create " + printable(dos_name) + ": " + std::strerror(errno));
  made_.push_back(std::unique_ptr<OutputFile>(new OutputFile(dos_name, std::move(fd))));
  return *made_.back();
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
