#include "tools/common/flat_extractor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dos/directory.h"
#include "dos/dos_name.h"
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
  int copy = ::dup(directory_fd_);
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

std::string FlatExtractor::claim(std::string_view stored_name) {
  size_t sep = stored_name.find_last_of("/\\");
  std::string base(sep == std::string_view::npos ? stored_name : stored_name.substr(sep + 1));
  std::string shown = printable(stored_name);
  if (base.empty()) throw ToolError("member \"" + shown + "\" has an empty name");
  if (base == "." || base == "..") throw ToolError("member \"" + shown + "\" has no usable name");
  if (base.find('\0') != std::string::npos)
    throw ToolError("member \"" + shown + "\" has a NUL byte in its name");
  for (const std::string& other : claimed_)
    if (dos::same_dos_name(other, base))
      throw ToolError("two members extract to the same name " + printable(base));
  for (const std::string& other : existing_)
    if (dos::same_dos_name(other, base))
      throw ToolError(printable(base) + " already exists in " + directory_name_);
  claimed_.push_back(base);
  return base;
}

OutputFile& FlatExtractor::open(const std::string& base_name) {
  bool known = false;
  for (const std::string& c : claimed_) known = known || c == base_name;
  if (!known || base_name.find_first_of("/\\") != std::string::npos)
    throw ToolError("internal error: " + printable(base_name) + " was not claimed");
  int fd = ::openat(directory_fd_, base_name.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0)
    throw ToolError("cannot create " + printable(base_name) + ": " + std::strerror(errno));
  made_.push_back(std::unique_ptr<OutputFile>(new OutputFile(base_name, fd)));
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
