// bzip2 decoded block by block on several threads against the same data
// decoded one stream after another: the same bytes, the same refusals, with
// any room for their output and any number of threads the system gives.
#include "formats/zip/bzip2_blocks.h"

#include <bzlib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "formats/zip/decoders.h"
#include "formats/zip/test_sink.h"
#include "formats/zip/zip_error.h"
#include "sys/workers.h"
#include "testing/datagen.h"

namespace zip {
namespace {

// Words between runs of one byte, which bzip2 takes up before its blocks: a
// block decodes to some megabytes, many chunks.
std::string words_and_runs(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < size) {
    text += datagen::text<std::string>(200, uint32_t(random()));
    text += std::string(2000 + random() % 8000, char('a' + random() % 26));
  }
  text.resize(size);
  return text;
}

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

// The blocks decoded side by side with room for `bytes_in_flight`, or the
// refusal as decode() gives it.
std::string decode_blocks(const std::vector<uint8_t>& in, uint64_t size, unsigned threads,
                          uint64_t bytes_in_flight) {
  testing::StringSink sink;
  try {
    auto blocks = plan_bzip2_blocks(in);
    EXPECT_TRUE(blocks.has_value());
    if (blocks) decode_bzip2_blocks(in, *blocks, size, sink, threads, bytes_in_flight);
    return sink.text;
  } catch (const ZipError& error) {
    return std::string("refused: ") + error.what();
  }
}

// A system that gives `allowed` more threads while it lives, and then no more.
std::atomic<int> threads_allowed{0};
std::thread start_while_allowed(std::function<void()> job) {
  if (threads_allowed.fetch_sub(1) <= 0)
    throw std::system_error(EAGAIN, std::generic_category(), "Resource temporarily unavailable");
  return sys::start_system_thread(std::move(job));
}
struct ThreadsRefusedAfter {
  explicit ThreadsRefusedAfter(int allowed) {
    threads_allowed = allowed;
    before = sys::replace_start_thread(start_while_allowed);
  }
  ~ThreadsRefusedAfter() { sys::replace_start_thread(before); }
  sys::StartThread before;
};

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

// With little room the decoders ahead stop and go on as the writer catches
// up (none at all: the block being written alone goes on); a system that
// gives fewer threads than asked for leaves their blocks to the others and
// the caller. The bytes are the same every way.
TEST(Bzip2Blocks, TheSameBytesWhateverTheRoomAndTheThreadsGiven) {
  const std::string text = words_and_runs(24000000, 4);
  const std::vector<uint8_t> data = compress(text, 1);
  ASSERT_GE(plan_bzip2_blocks(data)->size(), 6u);
  struct Case {
    unsigned threads;
    uint64_t room;
    int threads_given;  // beside the caller's; -1: as many as asked for
  } cases[] = {
      {4, kBzip2BytesInFlight, -1}, {8, 0, -1}, {8, 3000000, -1}, {3, 8000000, -1},
      {8, kBzip2BytesInFlight, 0},  {8, 0, 2},  {8, 6000000, 5},
  };
  for (const Case& c : cases) {
    std::optional<ThreadsRefusedAfter> system;
    if (c.threads_given >= 0) system.emplace(c.threads_given);
    EXPECT_TRUE(decode_blocks(data, text.size(), c.threads, c.room) == text)
        << c.threads << " threads, " << c.threads_given << " given, room " << c.room;
  }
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
    if (plan_bzip2_blocks(c.data)) {
      EXPECT_EQ(decode_blocks(c.data, c.size, 4, 200000), one) << c.what << ", little room";
    }
  }
}

// Two streams, the second with a block that cannot decode before its end
// mark: on one thread the second stream "ends early", and so it must on four,
// where the block alone would have been called damaged.
TEST(Bzip2Blocks, ASecondStreamThatFailsIsRefusedAsOnOneThread) {
  const std::string two_streams(
      "\x42\x5a\x68\x39\x31\x41\x59\x26\x53\x59\x04\xb2\x39\x2f\x00\x00\x00\x1f\x00\x00\x00\x00"
      "\x00\x00\x00\xa1\x85\x14\xc2\xee\x48\xa7\x0a\x12\x00\x96\x47\x25\xe0\x42\x5a\x68\x39\x31"
      "\x41\x59\x26\x53\x59\x04\xb2\x39\x2f\x00\x22\x22\x22\x22\x22\x20\xc2\xee\x48\xa7\x0a\x12"
      "\x00\x96\x47\x25\xe0",
      71);
  const std::vector<uint8_t> data(two_streams.begin(), two_streams.end());
  ASSERT_TRUE(plan_bzip2_blocks(data) && plan_bzip2_blocks(data)->size() == 2);
  const std::string one = decode(data, 4500, 1);
  EXPECT_EQ(one.rfind("refused: ", 0), 0u) << one;
  EXPECT_EQ(decode(data, 4500, 4), one);
}

}  // namespace
}  // namespace zip
