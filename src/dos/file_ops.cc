#include "dos/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dos/directory.h"
#include "dos/folder_index.h"
#include "dos/path.h"
#include "sys/fd.h"

namespace dos {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(std::string_view what, std::string_view name, std::string_view cause) {
  std::string message(what);
  message += ' ';
  message += name;
  message += ": ";
  message += cause;
  throw DosError(message);
}

[[noreturn]] void fail_errno(std::string_view what, std::string_view name) {
  fail(what, name, std::strerror(errno));
}

void delete_host_file(const fs::path& host, std::string_view name) {
  if (is_read_only(host)) fail("cannot delete", name, "the file is read-only");
  if (::unlink(host.c_str()) != 0) fail_errno("cannot delete", name);
  note_removed(host);
}

}  // namespace

bool is_read_only(const fs::path& host) {
  struct stat st;
  return ::lstat(host.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0;
}

void make_directory(std::string_view name) {
  constexpr std::string_view what = "cannot make directory";
  if (resolve(name)) fail(what, name, "it already exists");
  std::optional<fs::path> host = host_path(name);
  if (!host) fail(what, name, "path not found");
  if (::mkdir(host->c_str(), 0777) != 0) fail_errno(what, name);
  note_created(*host);
}

void remove_directory(std::string_view name) {
  constexpr std::string_view what = "cannot remove directory";
  std::optional<fs::path> host = resolve(name);
  if (!host) fail(what, name, "no such directory");
  struct stat st;
  if (::lstat(host->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) fail(what, name, "not a directory");
  if (::rmdir(host->c_str()) != 0) {
    if (errno == ENOTEMPTY || errno == EEXIST) fail(what, name, "it is not empty");
    fail_errno(what, name);
  }
  note_removed(*host);
}

void delete_file(std::string_view name) {
  std::optional<fs::path> host = resolve(name);
  struct stat st;
  if (!host || ::lstat(host->c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    fail("cannot delete", name, "file not found");
  delete_host_file(*host, name);
}

void delete_matching(std::string_view pattern) {
  Matches matches = list_matches(pattern);
  if (matches.status == kPathNotFound) fail("cannot delete", pattern, "path not found");
  if (matches.status != kFound) fail("cannot delete", pattern, "file not found");
  for (const DirEntry& entry : matches.entries) delete_host_file(entry.host, entry.name);
}

std::string read_file(std::string_view name) {
  constexpr std::string_view what = "cannot read";
  std::optional<fs::path> host = resolve(name);
  if (!host) fail(what, name, "file not found");
  sys::Fd fd(::open(host->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) fail_errno(what, name);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) fail(what, name, "not an ordinary file");
  std::string content;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_errno(what, name);
    }
    content.append(buffer, size_t(n));
  }
  return content;
}

}  // namespace dos
