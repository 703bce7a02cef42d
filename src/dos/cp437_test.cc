#include "dos/cp437.h"

#include <gtest/gtest.h>

namespace dos {
namespace {

TEST(Cp437, GlyphsOfSampleBytes) {
  const struct {
    uint8_t byte;
    char32_t code_point;
  } cases[] = {
      {0x00, 0x0000}, {0x01, 0x263A}, {0x14, 0x00B6}, {0x1B, 0x2190}, {0x20, 0x0020},
      {0x41, 0x0041}, {0x7E, 0x007E}, {0x7F, 0x2302}, {0x80, 0x00C7}, {0x82, 0x00E9},
      {0x90, 0x00C9}, {0x9E, 0x20A7}, {0xC4, 0x2500}, {0xE1, 0x00DF}, {0xFF, 0x00A0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cp437_to_unicode(c.byte), c.code_point) << "byte=" << int(c.byte);
}

TEST(Cp437, EveryPrintableByteComesBackFromItsCodePoint) {
  for (unsigned byte = 0x20; byte <= 0xFF; ++byte) {
    if (byte == 0x7F) continue;
    EXPECT_EQ(unicode_to_cp437(cp437_to_unicode(uint8_t(byte))), std::optional<uint8_t>(byte))
        << "byte=" << byte;
  }
}

TEST(Cp437, ControlsPicturesAndOtherCharactersHaveNoByte) {
  const char32_t none[] = {
      0x0000, 0x0009, 0x001B, 0x007F, 0x0085,  // controls, C1 NEL included
      0x263A, 0x2302, 0x00B6, 0x00A7,          // pictures of 01h, 7Fh, 14h and 15h
      0x0416, 0x20AC, 0x00C0, 0x1F600,         // Cyrillic, euro, A-grave, an emoji
  };
  for (char32_t c : none)
    EXPECT_EQ(unicode_to_cp437(c), std::nullopt) << "U+" << std::hex << uint32_t(c);
}

}  // namespace
}  // namespace dos
