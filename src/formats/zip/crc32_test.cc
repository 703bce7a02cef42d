#include "formats/zip/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

#include "testing/datagen.h"

namespace zip {
namespace {

// zlib's crc32() is the reference: every length around the block sizes, every
// alignment, and calls chained at every split.
TEST(Crc32, AgreesWithZlib) {
  const std::vector<uint8_t> data = datagen::noise(5 << 20, 7);
  auto zlib = [&](size_t from, size_t size) {
    return uint32_t(crc32_z(0, data.data() + from, size));
  };
  for (size_t size : {0u, 1u, 15u, 16u, 63u, 64u, 65u, 127u, 128u, 129u, 191u, 192u, 255u, 256u,
                      257u, 1000u, 4096u, 65537u, 5u << 20})
    for (size_t offset : {0u, 1u, 7u, 13u}) {
      if (offset + size > data.size()) continue;
      EXPECT_EQ(crc32(0, data.data() + offset, size), zlib(offset, size))
          << "size " << size << " offset " << offset;
    }
  for (size_t split = 0; split <= 700; split += 7) {
    uint32_t first = crc32(0, data.data(), split);
    EXPECT_EQ(crc32(first, data.data() + split, 700 - split), zlib(0, 700)) << "split " << split;
  }
  std::vector<uint8_t> zeros(1000, 0), ones(1000, 0xFF);
  EXPECT_EQ(crc32(0, zeros.data(), zeros.size()), uint32_t(crc32_z(0, zeros.data(), zeros.size())));
  EXPECT_EQ(crc32(0, ones.data(), ones.size()), uint32_t(crc32_z(0, ones.data(), ones.size())));
}

}  // namespace
}  // namespace zip
