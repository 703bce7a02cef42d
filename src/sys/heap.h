// How the C library's heap hands memory back to the system.
#pragma once

namespace sys {

// For a process that frees and takes again the same few megabytes many times
// over (a packer going from member to member): blocks up to 32 MiB come from
// the heap, and freed memory stays in the process for the next taker, up to
// 64 MiB, instead of going back to the system and being faulted in again page
// by page, zeroed each time. Larger blocks still come from and go back to the
// system directly. Call once, before the work starts.
void keep_freed_memory();

}  // namespace sys
