#include "run/zip_comment.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>
#include <vector>

#include "dos/path.h"
#include "formats/lzh/fd_access.h"
#include "formats/zip/end_record.h"
#include "sys/fd.h"

namespace run {

std::optional<std::string> zip_comment(std::string_view dos_name) {
  std::optional<std::filesystem::path> host = dos::resolve(dos_name);
  if (!host) return std::nullopt;
  sys::Fd fd(::open(host->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const uint64_t size = uint64_t(st.st_size);
  const uint64_t span = std::min<uint64_t>(size, zip::kEndRecordSearchSpan);
  std::vector<uint8_t> tail(span);
  try {
    if (lzh::FdAccess(fd.get(), std::string(dos_name)).read_at(size - span, tail.data(), span) != span)
      return std::nullopt;
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  std::optional<size_t> at = zip::find_end_record(tail);
  if (!at) return std::nullopt;
  std::string_view comment = zip::end_record_comment(tail, *at);
  if (comment.empty()) return std::nullopt;
  return std::string(comment);
}

}  // namespace run
