// bzip2 decoded block by block on several threads against the same data
// decoded one stream after another: the same bytes, the same refusals.
#include "formats/zip/bzip2_blocks.h"

#include <bzlib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "formats/zip/decoders.h"
#include "formats/zip/test_sink.h"
#include "formats/zip/zip_error.h"
#include "testing/datagen.h"

namespace zip {
namespace {

std::vector<uint8_t> compress(const std::string& text, int level) {
  std::vector<char> out(text.size() + text.size() / 50 + 1024);
  unsigned size = unsigned(out.size());
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(text.data()),
                                     unsigned(text.size()), level, 0, 0),
            BZ_OK);
  return std::vector<uint8_t>(out.begin(), out.begin() + size);
}

// The outcome of decoding: the bytes, or "refused: " and the message.
std::string decode(const std::vector<uint8_t>& in, uint64_t size, unsigned threads) {
  testing::StringSink sink;
  try {
    bunzip2(in, size, sink, threads);
    return sink.text;
  } catch (const ZipError& error) {
    return std::string("refused: ") + error.what();
  }
}

// Turns one bit over, counting from the first byte's top bit.
void flip_bit(std::vector<uint8_t>& data, uint64_t bit) { data[bit / 8] ^= uint8_t(0x80 >> (bit % 8)); }

TEST(Bzip2Blocks, SeveralThreadsGiveTheBytesOfOne) {
  // Six blocks at level 1, then a second stream at level 2, as pbzip2 writes.
  const std::string first = datagen::text<std::string>(560000, 1), second = datagen::text<std::string>(300000, 2);
  std::vector<uint8_t> data = compress(first, 1);
  const std::vector<uint8_t> more = compress(second, 2);
  data.insert(data.end(), more.begin(), more.end());

  auto blocks = plan_bzip2_blocks(data);
  ASSERT_TRUE(blocks.has_value());
  EXPECT_EQ(blocks->size(), 6u + 2u);
  std::string joined;
  for (const Bzip2Block& block : *blocks) joined += decode(standalone_bzip2_block(data, block), 1 << 30, 1);
  EXPECT_TRUE(joined == first + second) << "the blocks as streams of their own decode to the data";

  for (unsigned threads : {2u, 3u, 8u})
    EXPECT_TRUE(decode(data, first.size() + second.size(), threads) == first + second)
        << threads << " threads";
}

TEST(Bzip2Blocks, DamageIsRefusedAsItIsOnOneThread) {
  const std::string text = datagen::text<std::string>(450000, 3);
  const std::vector<uint8_t> good = compress(text, 1);
  const auto blocks = plan_bzip2_blocks(good);
  ASSERT_TRUE(blocks && blocks->size() >= 4);
  const Bzip2Block& third = (*blocks)[2];

  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    uint64_t size;
  };
  std::vector<Case> cases;
  auto with = [&](const char* what, auto change, uint64_t size) {
    std::vector<uint8_t> data = good;
    change(data);
    cases.push_back({what, std::move(data), size});
  };
  with("a bit of a block's data", [&](auto& d) { flip_bit(d, (third.begin + third.end) / 2); }, text.size());
  with("a block's CRC", [&](auto& d) { flip_bit(d, third.begin + 60); }, text.size());
  with("the stream's CRC", [&](auto& d) { flip_bit(d, blocks->back().end + 60); }, text.size());
  with("cut inside the last block", [&](auto& d) { d.resize(size_t(blocks->back().begin / 8) + 900); },
       text.size());
  with("a trailing byte", [&](auto& d) { d.push_back(0); }, text.size());
  with("a stated size one short", [](auto&) {}, text.size() - 1);
  // A block mark written over a block's data, as one may stand there by chance.
  with("a block mark inside a block", [&](auto& d) {
    const uint64_t at = third.begin + 4000;
    const uint64_t mark = 0x314159265359;
    for (unsigned i = 0; i < 48; ++i)
      if (((d[(at + i) / 8] >> (7 - (at + i) % 8)) & 1) != ((mark >> (47 - i)) & 1)) flip_bit(d, at + i);
  }, text.size());

  for (const Case& c : cases) {
    const std::string one = decode(c.data, c.size, 1);
    EXPECT_EQ(one.rfind("refused: ", 0), 0u) << c.what;
    EXPECT_EQ(decode(c.data, c.size, 4), one) << c.what;
  }
}

}  // namespace
}  // namespace zip
