// The header reader alone under arbitrary bytes, as LHARC and the conversion's
// read-back meet archives already on disk: it refuses with LzhError or reads
// members that stay inside the bytes, never anything else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "formats/lzh/header.h"
#include "formats/lzh/lzh_error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    // As LHARC's l, t, e and x read: the archive inside a program too.
    const lzh::MemoryAccess in({data, size});
    const uint64_t start = lzh::find_first_member(in, size);
    if (start > size) std::abort();
    uint64_t end = start;
    for (const lzh::MemberHeader& m : lzh::read_members(in, size, start)) {
      if (m.offset < end || m.member_size() > size - m.offset) std::abort();
      end = m.offset + m.member_size();
    }
  } catch (const lzh::LzhError&) {
  }
  return 0;
}
