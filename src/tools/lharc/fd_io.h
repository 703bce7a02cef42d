// Files by descriptor for LHARC: the byte streams and random access the LZH
// code reads and writes through, and the temporary file a new archive is
// built in. Every failure throws tools::ToolError naming the file and the cause.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

#include "formats/lzh/fd_access.h"
#include "formats/lzh/stream.h"
#include "sys/fd.h"

namespace lharc {

using sys::Fd;

// Opens an ordinary file for reading, never through a link
// (tools::open_ordinary_file).
Fd open_for_reading(const std::filesystem::path& path, const std::string& shown_name);

// Reads from the descriptor's current offset.
class FdSource : public lzh::ByteSource {
 public:
  FdSource(int fd, std::string shown_name) : fd_(fd), name_(std::move(shown_name)) {}
  size_t read(uint8_t* data, size_t size) override;

 private:
  int fd_;
  std::string name_;
};

// Writes at the descriptor's current offset.
class FdSink : public lzh::ByteSink {
 public:
  FdSink(int fd, std::string shown_name) : fd_(fd), name_(std::move(shown_name)) {}
  void write(const uint8_t* data, size_t size) override;

 private:
  int fd_;
  std::string name_;
};

// Random access by offset is the LZH code's own reader; its read failures
// are std::system_error, worded as the ones here.
using lzh::FdAccess;

void seek_to(int fd, uint64_t offset, const std::string& shown_name);
uint64_t current_offset(int fd, const std::string& shown_name);

// A new file beside the target: unnamed (O_TMPFILE) where the file system
// allows, so that nothing of it outlives the program however it ends; else
// under a hidden name, removed on destruction and by an ending signal. Gone on
// destruction unless commit() has put it in the target's place.
//
// A hidden name says whose the file is and for which target:
// ".NAME.lharc-PID-REST", NAME the target's file name (cut short where the
// whole would not fit in a directory entry), PID this process.
class TempFile {
 public:
  // Before making the file, removes from the target's directory every file a
  // killed run left under a hidden name for this target: an ordinary file of
  // this user with one link, its PID no running process. Each removal is one
  // line on standard error (tools::report, `out` flushed first); nothing else
  // there is touched.
  TempFile(const std::filesystem::path& target, std::string shown_name, std::ostream& out);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int fd() const { return fd_.get(); }
  // Gives the file `mode`, flushes it to disk and puts it in the target's
  // place (linked in when the target is new, else renamed over it), then
  // flushes the directory.
  void commit(unsigned mode);

 private:
  void give_name();  // links the unnamed file into the directory

  std::filesystem::path target_;
  std::filesystem::path dir_;
  std::filesystem::path path_;  // empty while the file has no name
  std::string name_;
  Fd fd_;
  bool committed_ = false;
};

}  // namespace lharc
