// Which file an old archive is: taken when its listing is made and compared
// before it is deleted, so that an archive changed or replaced meanwhile (new
// members added while LHARC ran, say) is kept.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace run {

struct ArchiveIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modified_seconds = 0;
  int64_t modified_nanoseconds = 0;

  bool operator==(const ArchiveIdentity&) const = default;
};

// The identity of the ordinary file a DOS name names, or nullopt when there is
// none.
std::optional<ArchiveIdentity> identity_of(std::string_view dos_name);

}  // namespace run
