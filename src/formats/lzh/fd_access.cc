#include "formats/lzh/fd_access.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace lzh {

size_t FdAccess::read_at(uint64_t offset, uint8_t* data, size_t size) const {
  size_t total = 0;
  while (total < size) {
    ssize_t n = ::pread(fd_, data + total, size - total, static_cast<off_t>(offset + total));
    if (n < 0 && errno == EINTR) continue;
    // A system_error and not LzhError: the archive is not damaged, and a
    // caller that goes on after a bad member must not go on after this.
    if (n < 0) throw std::system_error(errno, std::generic_category(), "cannot read " + name_);
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  return total;
}

}  // namespace lzh
