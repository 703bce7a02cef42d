// The archive a command line names, opened as all three programs open it. The
// name is a DOS path resolved without regard to case; when nothing has that
// name and its last component has no extension, the name with the program's
// default extension (".ZIP", ".ARC") is tried. Only an ordinary file is taken,
// never through a symbolic link, and a FIFO put in its place is never waited
// on. Failures throw tools::ToolError: "archive NAME not found", "NAME is a
// symbolic link, not a file", "NAME is not an ordinary file", "cannot open
// NAME: <cause>", "cannot read NAME: <cause>"; names are shown printable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sys/fd.h"
#include "sys/mapped_file.h"

namespace tools {

struct OpenArchive {
  std::string name;  // as the user wrote it, with the default extension when it was added
  sys::Fd fd;        // open for reading at offset 0
};

// default_extension is ".ZIP", ".ARC", or "" for none.
OpenArchive open_archive(const std::string& name, std::string_view default_extension);

struct ArchiveFile {
  std::string name;                // as OpenArchive::name
  std::span<const uint8_t> bytes;  // the archive, valid while this ArchiveFile lives
  // What holds them: the file mapped (see sys/mapped_file.h), or, for an
  // empty file or one its file system will not map, a copy read whole.
  sys::MappedFile mapped;
  std::vector<uint8_t> copy;
};

// The archive's bytes as they are when it is opened, mapped, so that memory
// does not grow with the archive. A file that gets shorter while it is read
// has its lost bytes read as zeros, which the readers refuse as damage, after
// "NAME got shorter while it was read" on standard error.
ArchiveFile read_archive(const std::string& name, std::string_view default_extension);

// The host file opened for reading under the same rules; shown_name is the
// name the messages give it.
sys::Fd open_ordinary_file(const std::filesystem::path& host, const std::string& shown_name);

}  // namespace tools
