// An archive file read by offset through a descriptor: the one random-access
// reader over a file that the LZH code, LHARC and the run share. It sits with
// the formats because it is what RandomAccess is for on disk; it holds nothing
// but a borrowed descriptor and the name its failures give the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/lzh/header.h"

namespace lzh {

class FdAccess : public RandomAccess {
 public:
  // fd stays the caller's and must outlive the reader; it is read with pread
  // only, so readers on several threads may share it, and its offset stays
  // where it is.
  FdAccess(int fd, std::string shown_name) : fd_(fd), name_(std::move(shown_name)) {}

  // Fills up to size bytes from offset, going on after short reads and EINTR;
  // fewer only at the end of the file. Throws std::system_error with the
  // errno of the read that failed, its what() "cannot read NAME: <cause>".
  size_t read_at(uint64_t offset, uint8_t* data, size_t size) const override;

 private:
  int fd_;
  std::string name_;
};

}  // namespace lzh
