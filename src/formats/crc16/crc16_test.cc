#include "formats/crc16/crc16.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "testing/datagen.h"

namespace formats {
namespace {

// The CRC one bit at a time, as the polynomial defines it.
uint16_t bitwise_crc16(uint16_t crc, const uint8_t* data, size_t size) {
  unsigned c = crc;
  for (size_t i = 0; i < size; ++i) {
    c ^= data[i];
    for (int k = 0; k < 8; ++k) c = c & 1 ? (c >> 1) ^ 0xA001 : c >> 1;
  }
  return static_cast<uint16_t>(c);
}

TEST(Crc16, CheckValue) {
  const char* s = "123456789";
  EXPECT_EQ(crc16(0, reinterpret_cast<const uint8_t*>(s), 9), 0xBB3D);
}

// Every length and start up to a few steps of the eight-byte loop, continued
// from any CRC, against the bitwise definition.
TEST(Crc16, AgreesWithTheBitwiseDefinition) {
  const std::vector<uint8_t> data = datagen::noise(1 << 16, 1);
  std::mt19937 rng(2);  // the CRCs to continue from
  for (size_t start = 0; start < 9; ++start) {
    for (size_t size = 0; size < 70; ++size) {
      const uint16_t from = static_cast<uint16_t>(rng());
      EXPECT_EQ(crc16(from, data.data() + start, size), bitwise_crc16(from, data.data() + start, size))
          << "start " << start << " size " << size;
    }
  }
  const uint16_t whole = crc16(0, data.data(), data.size());
  EXPECT_EQ(whole, bitwise_crc16(0, data.data(), data.size()));
  EXPECT_EQ(crc16(crc16(0, data.data(), 12345), data.data() + 12345, data.size() - 12345), whole);
}

}  // namespace
}  // namespace formats
