// A file's bytes in memory for readers that take a span, without reading the
// file in and without holding more of it than a few windows, whatever its
// size. The file is mapped read-only; a window is made readable when it is
// first touched, and the one touched longest ago is given back (made
// unreadable again, its pages dropped) when more than `resident` are. Memory
// is then `resident` windows at most, not the file: a mapping read to its end
// would otherwise keep every page it touched counted as the process's own.
//
// A file that gets shorter while it is mapped (truncated by another program)
// would end the process with SIGBUS at the first byte past its new end.
// Instead, the bytes it lost read as zeros from then on, shrunk() says so,
// and a note is written to standard error once. The readers' checks (CRCs,
// sizes, offsets) then fail on those zeros as on any damaged archive, so a
// shrunk file is refused with a message and the program's usual clean-up,
// never a crash. A file changed in place shows its new bytes, as a file read
// twice would.
//
// Both come from one handler of SIGSEGV and SIGBUS, installed with the first
// mapping. Faults outside every mapping go on to the handler there was
// before (the default one, or a sanitizer's). Pointers into the bytes may be
// handed to system calls (write(2)) only right after the bytes were read by
// the program itself, as a checksum does: the kernel's own reads of a window
// given back, or of bytes the file lost since, fail with EFAULT rather than
// fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace sys {

struct MapWindows {
  size_t bytes = size_t(4) << 20;  // rounded up to whole pages
  unsigned resident = 4;           // at least 2
};

class MappedFile {
 public:
  MappedFile() = default;
  // Maps the first `size` bytes (size > 0) of fd, open for reading. Returns
  // an empty MappedFile, with errno set, when the system will not (a file
  // system that maps nothing). `shrunk_note` is what is written to standard
  // error when the file turns out shorter; the descriptor may be closed after.
  static MappedFile map(int fd, size_t size, std::string shrunk_note, MapWindows windows = {});

  ~MappedFile();
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  explicit operator bool() const { return view_ != nullptr; }
  // Valid while this lives; the same memory after a move.
  std::span<const uint8_t> bytes() const;
  // True once a read has found the file shorter than it was mapped.
  bool shrunk() const;

  struct View;  // what the fault handler sees of a mapping

 private:
  explicit MappedFile(View* view) : view_(view) {}
  void reset();

  View* view_ = nullptr;
};

}  // namespace sys
