// Memory straight from the system (an anonymous mapping), given back to it
// when freed: zero pages that cost nothing until touched, which malloc's
// arenas would keep behind once freed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace sys {

// `bytes` of zero pages, or nullptr when the system refuses them. With
// huge_pages the system is asked to back them with huge pages where it can,
// for memory reached all over at random. Give them back with unmap_anonymous.
void* map_anonymous(size_t bytes, bool huge_pages = false);
void unmap_anonymous(void* p, size_t bytes);

// Owns one such mapping; empty when default-made or moved from.
class AnonymousMemory {
 public:
  AnonymousMemory() = default;
  // Throws std::bad_alloc when the system refuses.
  explicit AnonymousMemory(size_t bytes, bool huge_pages = false);
  AnonymousMemory(AnonymousMemory&& other) noexcept { swap(other); }
  AnonymousMemory& operator=(AnonymousMemory&& other) noexcept {
    swap(other);
    return *this;
  }
  ~AnonymousMemory() {
    if (bytes_ != nullptr) unmap_anonymous(bytes_, size_);
  }

  uint8_t* bytes() const { return bytes_; }

 private:
  void swap(AnonymousMemory& other) noexcept {
    std::swap(bytes_, other.bytes_);
    std::swap(size_, other.size_);
  }

  uint8_t* bytes_ = nullptr;
  size_t size_ = 0;
};

}  // namespace sys
