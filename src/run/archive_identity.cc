#include "run/archive_identity.h"

#include <sys/stat.h>

#include "dos/path.h"

namespace run {

std::optional<ArchiveIdentity> identity_of(std::string_view dos_name) {
  std::optional<std::filesystem::path> host = dos::resolve(dos_name);
  struct stat st;
  if (!host || ::lstat(host->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return ArchiveIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino), uint64_t(st.st_size),
                         int64_t(st.st_mtim.tv_sec), int64_t(st.st_mtim.tv_nsec)};
}

}  // namespace run
