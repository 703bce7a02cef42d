// What the generator promises the tests that use it: the bytes of a kind,
// size and seed never change, come in the size asked for, and have the shape
// their kind names.
#include "testing/datagen.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace datagen {
namespace {

struct Kind {
  const char* name;
  std::function<Bytes(size_t, uint32_t)> bytes;
  std::function<std::string(size_t, uint32_t)> chars;
};

const std::vector<Kind> kKinds = {
    {"text", [](size_t n, uint32_t s) { return text(n, s); },
     [](size_t n, uint32_t s) { return text<std::string>(n, s); }},
    {"noise", [](size_t n, uint32_t s) { return noise(n, s); },
     [](size_t n, uint32_t s) { return noise<std::string>(n, s); }},
    {"noise of 32 values", [](size_t n, uint32_t s) { return noise(n, s, 32); },
     [](size_t n, uint32_t s) { return noise<std::string>(n, s, 32); }},
    {"machine code", [](size_t n, uint32_t s) { return machine_code(n, s); },
     [](size_t n, uint32_t s) { return machine_code<std::string>(n, s); }},
};

// zlib's best compression over the size: how compressible the bytes are.
double packed_share(const Bytes& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  Bytes packed(size);
  EXPECT_EQ(compress2(packed.data(), &size, data.data(), static_cast<uLong>(data.size()), 9), Z_OK);
  return static_cast<double>(size) / static_cast<double>(data.size());
}

TEST(Datagen, SameSeedSameBytesInTheSizeAskedFor) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    const Bytes whole = k.bytes(100000, 7);
    EXPECT_EQ(k.bytes(100000, 7), whole);
    EXPECT_NE(k.bytes(100000, 8), whole) << "another seed, other bytes";
    EXPECT_EQ(k.chars(100000, 7), std::string(whole.begin(), whole.end())) << "as a string";
    for (size_t size : {0, 1, 2, 63, 64, 65, 4095, 65537}) {
      const Bytes part = k.bytes(size, 7);
      ASSERT_EQ(part.size(), size);
      EXPECT_TRUE(std::equal(part.begin(), part.end(), whole.begin()))
          << "size " << size << " starts the longer one";
    }
  }
}

// The bytes of each kind as they were when the tests that rely on them were
// written: a change here changes what every one of those tests sees.
TEST(Datagen, BytesStayAsTheyWere) {
  EXPECT_EQ(text<std::string>(40, 1), "of tree\r\nA block DOS copy tree\r\nof DOS a");
  EXPECT_EQ(noise(6, 1), Bytes({0x25, 0xEB, 0x8C, 0x48, 0xFF, 0x89}));
  EXPECT_EQ(noise(6, 1, 40), Bytes({5, 19, 4, 8, 23, 33}));
  auto crc = [](const Bytes& b) { return crc32_z(0, b.data(), b.size()); };
  EXPECT_EQ(crc(text(100000, 1)), 0x21F8FF5Au);
  EXPECT_EQ(crc(noise(100000, 1)), 0xED103A4Fu);
  EXPECT_EQ(crc(noise(100000, 1, 32)), 0x531C07B8u);
  EXPECT_EQ(crc(machine_code(100000, 1)), 0xDBFD2788u);
}

TEST(Datagen, EachKindHasItsShape) {
  const std::string prose = text<std::string>(200000, 3);
  EXPECT_TRUE(std::all_of(prose.begin(), prose.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ' ' || c == '\r' || c == '\n';
  }));
  for (size_t i = 3; i < prose.size(); ++i)
    ASSERT_FALSE(prose[i] == prose[i - 1] && prose[i] == prose[i - 2] && prose[i] == prose[i - 3])
        << "four in a row at " << i;
  EXPECT_NE(prose.find("\r\n"), std::string::npos);
  EXPECT_LT(packed_share(text(200000, 3)), 0.35);
  // Words of one's own: those words only, drawn as from kWords.
  static constexpr std::string_view kTwo[] = {"ab ", "cd\n"};
  const std::string two = text<std::string>(30001, 3, kTwo);
  ASSERT_EQ(two.size(), 30001u);
  for (size_t at = 0; at + 3 <= two.size(); at += 3)
    ASSERT_TRUE(two.compare(at, 3, "ab ") == 0 || two.compare(at, 3, "cd\n") == 0) << "at " << at;
  EXPECT_NEAR(static_cast<double>(std::count(two.begin(), two.end(), 'c')), 5000.0, 300.0)
      << "half of each";

  for (unsigned alphabet : {1u, 2u, 32u, 255u, 256u}) {
    const Bytes n = noise(65536, 4, alphabet);
    std::vector<size_t> counts(256);
    for (uint8_t b : n) ++counts[b];
    for (unsigned v = 0; v < 256; ++v) {
      if (v >= alphabet) {
        EXPECT_EQ(counts[v], 0u) << "alphabet " << alphabet << " value " << v;
      } else {
        // Even: each value within a quarter of its share.
        EXPECT_NEAR(static_cast<double>(counts[v]), 65536.0 / alphabet, 65536.0 / alphabet / 4)
            << "alphabet " << alphabet << " value " << v;
      }
    }
  }
  EXPECT_GT(packed_share(noise(100000, 5)), 1.0) << "incompressible";
  const double five_bits = packed_share(noise(100000, 5, 32));
  EXPECT_GT(five_bits, 0.6);
  EXPECT_LT(five_bits, 0.7);
  EXPECT_EQ(noise(10, 5, 0), noise(10, 5, 256)) << "alphabet 0 is taken as 256";

  const Bytes code = machine_code(200000, 6);
  EXPECT_GT(std::count_if(code.begin(), code.end(), [](uint8_t b) { return b < 16; }), 160000);
  EXPECT_LT(packed_share(code), 0.6);
}

TEST(Datagen, RepeatGivesThePieceThatManyTimes) {
  const std::string piece = "abc";
  EXPECT_EQ(repeat(piece, 3), "abcabcabc");
  EXPECT_EQ(repeat(piece, 0), "");
  const Bytes noise_piece = noise(8192, 1);
  const Bytes three = repeat(noise_piece, 3);
  ASSERT_EQ(three.size(), 3 * 8192u);
  for (size_t i = 8192; i < three.size(); ++i) ASSERT_EQ(three[i], three[i - 8192]) << "at " << i;
}

}  // namespace
}  // namespace datagen
