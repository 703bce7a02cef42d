#include "tools/common/archive_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "dos/path.h"
#include "formats/printable/printable.h"
#include "tools/common/tool_main.h"

namespace tools {

using formats::printable;

sys::Fd open_ordinary_file(const std::filesystem::path& host, const std::string& shown_name) {
  // Non-blocking, so that a FIFO swapped in cannot hang the open; the flag
  // goes again once the file is known to be ordinary.
  sys::Fd fd(::open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd && errno == ELOOP)
    throw ToolError(printable(shown_name) + " is a symbolic link, not a file");
  if (!fd) throw ToolError("cannot open " + printable(shown_name) + ": " + std::strerror(errno));
  struct stat st;
  if (::fstat(fd.get(), &st) != 0)
    throw ToolError("cannot read " + printable(shown_name) + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) throw ToolError(printable(shown_name) + " is not an ordinary file");
  ::fcntl(fd.get(), F_SETFL, 0);
  return fd;
}

OpenArchive open_archive(const std::string& name, std::string_view default_extension) {
  std::optional<std::filesystem::path> host = dos::resolve(name);
  std::string used = name;
  if (!host && !default_extension.empty() &&
      dos::split_dos_path(name).name.find('.') == std::string::npos) {
    used = name + std::string(default_extension);
    host = dos::resolve(used);
  }
  if (!host) throw ToolError("archive " + printable(name) + " not found");
  sys::Fd fd = open_ordinary_file(*host, used);
  return OpenArchive{std::move(used), std::move(fd)};
}

// The readers take the archive as a span of bytes; mapping it keeps that and
// takes no memory for it beyond a few windows, where reading it whole took its
// size (a 300 MB archive, 300 MB). A pread-based reader would need every reader
// and decoder rewritten for a source that can fail at any read; the mapping's
// one risk, SIGBUS when the file is cut short under it, is turned into zeros
// and a note by sys::MappedFile.
ArchiveFile read_archive(const std::string& name, std::string_view default_extension) {
  OpenArchive archive = open_archive(name, default_extension);
  struct stat st;
  if (::fstat(archive.fd.get(), &st) != 0)
    throw ToolError("cannot read " + printable(archive.name) + ": " + std::strerror(errno));
  ArchiveFile file;
  file.name = std::move(archive.name);
  if (st.st_size > 0) {
    file.mapped = sys::MappedFile::map(
        archive.fd.get(), static_cast<size_t>(st.st_size),
        std::string(program_invocation_short_name) + ": " + printable(file.name) +
            " got shorter while it was read; its lost bytes read as zeros\n");
    if (file.mapped) {
      file.bytes = file.mapped.bytes();
      return file;
    }
  }
  // Sized by the file itself, never by anything the archive claims; a file
  // that grows meanwhile is read to its end all the same (one the system
  // shows as empty may hold bytes all the same), one that shrinks to where it
  // ends now.
  std::vector<uint8_t>& bytes = file.copy;
  bytes.resize(static_cast<size_t>(st.st_size) + 1);
  size_t used = 0;
  for (;;) {
    if (used == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t n = ::read(archive.fd.get(), bytes.data() + used, bytes.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      throw ToolError("cannot read " + printable(file.name) + ": " + std::strerror(errno));
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  bytes.resize(used);
  file.bytes = bytes;
  return file;
}

}  // namespace tools
