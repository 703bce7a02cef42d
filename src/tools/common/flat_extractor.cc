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

void OutputFile::write(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw ToolError("cannot write " + printable(name_) + ": " + std::strerror(errno));
    }
    p += n;
    size -= size_t(n);
  }
}

FlatExtractor::FlatExtractor(std::string_view dos_directory) : directory_name_(dos_directory) {
  std::optional<std::filesystem::path> host = dos::resolve_directory(dos_directory);
  if (!host) throw ToolError("directory " + directory_name_ + " not found");
  directory_fd_ = ::open(host->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory_fd_ < 0)
    throw ToolError("cannot open directory " + directory_name_ + ": " + std::strerror(errno));
  int copy = ::fcntl(directory_fd_, F_DUPFD_CLOEXEC, 0);
  DIR* d = copy < 0 ? nullptr : ::fdopendir(copy);
  if (!d) throw ToolError("cannot read directory " + directory_name_);
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") existing_.push_back(name);
  }
  ::closedir(d);
}

FlatExtractor::~FlatExtractor() {
  for (const auto& file : made_) {
    if (file->fd_ >= 0) ::close(file->fd_);
    if (!committed_) ::unlinkat(directory_fd_, file->name_.c_str(), 0);
  }
  if (directory_fd_ >= 0) ::close(directory_fd_);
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
  int fd = ::openat(directory_fd_, dos_name.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0)
    throw ToolError("cannot create " + printable(dos_name) + ": " + std::strerror(errno));
  made_.push_back(std::unique_ptr<OutputFile>(new OutputFile(dos_name, fd)));
  return *made_.back();
}

void FlatExtractor::close(OutputFile& file, uint16_t dos_date, uint16_t dos_time) {
  if (file.fd_ < 0) return;
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = time_t(dos::from_dos_time(dos_date, dos_time));
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ::futimens(file.fd_, times);
  int fd = file.fd_;
  file.fd_ = -1;
  if (::close(fd) != 0)
    throw ToolError("cannot write " + printable(file.name_) + ": " + std::strerror(errno));
}

void FlatExtractor::commit() { committed_ = true; }

}  // namespace tools
