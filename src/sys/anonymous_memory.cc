#include "sys/anonymous_memory.h"

#include <sys/mman.h>

#include <new>

namespace sys {

void* map_anonymous(size_t bytes, bool huge_pages) {
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
  if (huge_pages) ::madvise(p, bytes, MADV_HUGEPAGE);  // a hint: without it the pages are smaller
#else
  (void)huge_pages;
#endif
  return p;
}

void unmap_anonymous(void* p, size_t bytes) { ::munmap(p, bytes); }

AnonymousMemory::AnonymousMemory(size_t bytes, bool huge_pages)
    : bytes_(static_cast<uint8_t*>(map_anonymous(bytes, huge_pages))), size_(bytes) {
  if (bytes_ == nullptr) throw std::bad_alloc();
}

}  // namespace sys
