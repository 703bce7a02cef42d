#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <queue>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/lzh/block_coder.h"
#include "formats/lzh/crc16.h"
#include "formats/lzh/encoder.h"
#include "formats/lzh/header.h"
#include "formats/lzh/huffman.h"
#include "formats/lzh/lhasa_check.h"
#include "formats/lzh/lzh_error.h"
#include "formats/lzh/test_headers.h"
#include "testing/datagen.h"

namespace lzh {
namespace {

using Bytes = std::vector<uint8_t>;

struct StringSource : ByteSource {
  explicit StringSource(const Bytes& b) : bytes(b) {}
  size_t read(uint8_t* data, size_t size) override {
    // Odd piece sizes, so the encoder's buffering is exercised too.
    size_t n = std::min({size, bytes.size() - at, size_t{40000}});
    if (n > 0) std::memcpy(data, bytes.data() + at, n);
    at += n;
    return n;
  }
  const Bytes& bytes;
  size_t at = 0;
};

struct VectorSink : ByteSink {
  void write(const uint8_t* data, size_t size) override { out.insert(out.end(), data, data + size); }
  Bytes out;
};

struct Packed {
  EncodeResult result;
  Bytes archive;  // one member, stored when compression did not pay
};

Packed pack(const Bytes& data, Method method) {
  StringSource src(data);
  VectorSink sink;
  Packed p;
  p.result = encode(src, sink, method, data.size());
  bool stored = !p.result.compressed;
  Bytes body = stored ? data : sink.out;
  Bytes header = make_level1_header({stored ? "-lh0-" : method_info(method).id, "DATA.BIN", body.size(),
                                     data.size(), crc16(0, data.data(), data.size()), {0x5821, 0x6000}});
  p.archive = header;
  p.archive.insert(p.archive.end(), body.begin(), body.end());
  p.archive.push_back(0);
  return p;
}

Bytes unpack_with_lhasa(const Bytes& archive) {
  StringSource src(archive);
  Bytes out;
  auto members = check_with_lhasa(src, [&](const CheckedMember&, std::string_view piece) {
    out.insert(out.end(), piece.begin(), piece.end());
  });
  EXPECT_EQ(members.size(), 1u);
  return out;
}

Bytes slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(LzhHeader, WritesLevelOneAndReadsItBack) {
  Bytes h = make_level1_header({"-lh5-", "NAME.TXT", 1234, 5678, 0xBEEF, {0x5821, 0x6543}});
  ASSERT_EQ(h.size(), level1_header_size(8));
  EXPECT_EQ(h[0], 25 + 8);
  EXPECT_EQ(h[19], 0x20);
  EXPECT_EQ(h[20], 1);
  EXPECT_EQ(h[24 + 8], 'M');
  Bytes archive = h;
  archive.resize(archive.size() + 1234, 0xAA);
  archive.push_back(0);
  auto members = read_members(archive);
  ASSERT_EQ(members.size(), 1u);
  const MemberHeader& m = members[0];
  EXPECT_EQ(m.name, "NAME.TXT");
  EXPECT_EQ(m.method, "-lh5-");
  EXPECT_EQ(m.packed_size, 1234u);
  EXPECT_EQ(m.original_size, 5678u);
  EXPECT_EQ(m.crc, 0xBEEF);
  EXPECT_EQ(m.dos_stamp, (dos::DosStamp{0x5821, 0x6543}));
  EXPECT_EQ(m.member_size(), archive.size() - 1);

  EXPECT_THROW(make_level1_header({"-lh5-", std::string(231, 'A'), 0, 0, 0, {}}), LzhError);
  EXPECT_THROW(make_level1_header({"-lh5-", "A\xFF", 0, 0, 0, {}}), LzhError);
  EXPECT_THROW(make_level1_header({"-lh5-", "A", uint64_t{1} << 32, 0, 0, {}}), LzhError);
}

TEST(LzhHeader, RefusesDamage) {
  Bytes good = make_level1_header({"-lh0-", "A.TXT", 3, 3, 0, {}});
  good.insert(good.end(), {'a', 'b', 'c', 0});
  struct Case {
    const char* what;
    size_t at;        // byte to change, or the size to cut to
    bool cut;
  };
  for (const Case& c : std::vector<Case>{{"checksum", 1, false},
                                         {"method", 2, false},
                                         {"name length", 21, false},
                                         {"truncated header", 10, true},
                                         {"truncated data", 33, true}}) {
    Bytes b = good;
    if (c.cut)
      b.resize(c.at);
    else
      b[c.at] ^= 0x40;
    EXPECT_THROW(read_members(b), LzhError) << c.what;
  }
  EXPECT_TRUE(read_members(Bytes{0}).empty());
  EXPECT_TRUE(read_members(Bytes{}).empty());
}

void put16_at(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32_at(Bytes& b, size_t at, uint32_t v) {
  put16_at(b, at, v & 0xFFFF);
  put16_at(b, at + 2, v >> 16);
}

// The checksum a level-0 or level-1 header's size byte asks for, so a hostile
// header gets past it to the fields behind.
void fix_checksum(Bytes& h) {
  unsigned sum = 0;
  for (size_t i = 2; i < size_t{h[0]} + 2u; ++i) sum += h[i];
  h[1] = static_cast<uint8_t>(sum);
}

// The fixed fields of a level-0 or level-1 header for a stored member with a
// name of name_length 'A's and no data, under whatever size byte is given, in
// a buffer long enough that the reader never meets the end of the bytes first.
Bytes raw_header(int level, uint8_t size_byte, uint8_t name_length = 1) {
  Bytes h(300, 0);
  h[0] = size_byte;
  std::memcpy(&h[2], "-lh0-", 5);
  h[19] = 0x20;
  h[20] = static_cast<uint8_t>(level);
  h[21] = name_length;
  std::fill_n(&h[22], name_length, 'A');
  fix_checksum(h);
  return h;
}

// A level-1 header for "A" that announces a first extended header of
// first_size bytes, followed by ext (the extended headers themselves), with
// packed_field in the size field that counts them and the packed data.
Bytes level1_with_extended(uint16_t first_size, const Bytes& ext, uint32_t packed_field) {
  Bytes h = make_level1_header({"-lh0-", "A", 0, 0, 0, {}});
  put16_at(h, h.size() - 2, first_size);
  put32_at(h, 7, packed_field);
  fix_checksum(h);
  h.insert(h.end(), ext.begin(), ext.end());
  h.resize(h.size() + 64, 0);
  return h;
}

// A level-2 header of total bytes for "A" (when it fits) whose first extended
// header is first_size bytes and whose extended-header area holds ext.
Bytes level2_header(uint16_t total, uint16_t first_size, const Bytes& ext, uint32_t packed = 0) {
  Bytes h(26, 0);
  put16_at(h, 0, total);
  std::memcpy(&h[2], "-lh0-", 5);
  put32_at(h, 7, packed);
  h[20] = 2;
  h[23] = 'U';
  put16_at(h, 24, first_size);
  h.insert(h.end(), ext.begin(), ext.end());
  h.resize(std::max<size_t>(h.size(), total) + 1, 0);
  return h;
}

// Headers laid out by a hostile or broken writer: each is refused with the
// one error type, never read past its bytes, never taken for a member.
TEST(LzhHeader, RefusesHostileHeaders) {
  struct Case {
    std::string what;
    Bytes archive;
    const char* message;  // part of the LzhError's text
  };
  std::vector<Case> cases;
  // The fixed fields of a level-0 header take 22 bytes after the size and
  // checksum with an empty name, a level-1 header's 25; a size byte of 0 is
  // the end mark.
  for (int level : {0, 1}) {
    for (int size = 1; size < (level == 0 ? 22 : 25); ++size)
      cases.push_back({"level " + std::to_string(level) + " size byte " + std::to_string(size),
                       raw_header(level, static_cast<uint8_t>(size), 0), "bad header size"});
    // A name one byte longer than the size byte leaves room for.
    for (int n : {1, 9, 200}) {
      int size = (level == 0 ? 22 : 25) + n - 1;
      cases.push_back({"level " + std::to_string(level) + " name of " + std::to_string(n) + " in size byte " +
                           std::to_string(size),
                       raw_header(level, static_cast<uint8_t>(size), static_cast<uint8_t>(n)), "bad header size"});
    }
    cases.push_back({"level " + std::to_string(level) + " name of 255", raw_header(level, 255, 255),
                     "bad header size"});
  }
  const Bytes name_ext = {0x01, 'B', 0, 0};  // name "B", then the end of the chain
  cases.push_back({"level 1 extended size 1", level1_with_extended(1, {0}, 100), "bad extended header"});
  cases.push_back({"level 1 extended size 2", level1_with_extended(2, {0, 0}, 100), "bad extended header"});
  cases.push_back({"level 1 second extended size 2", level1_with_extended(4, {0x01, 'B', 2, 0, 0, 0}, 100),
                   "bad extended header"});
  // The size field counts the extended headers; fewer bytes than they take
  // must not wrap the packed size round.
  cases.push_back({"level 1 extended beyond size field", level1_with_extended(4, name_ext, 3), "bad extended header"});
  cases.push_back({"level 1 extended past the end", level1_with_extended(200, name_ext, 1000), "truncated header"});
  cases.push_back({"level 1 data past the end", level1_with_extended(4, name_ext, 0xFFFFFFFF),
                   "runs past the end of the archive"});
  Bytes level0_huge = make_level1_header({"-lh0-", "A", 0, 0, 0, {}});
  level0_huge[0] -= 3;  // a level-0 header: no OS id or extended size
  level0_huge[20] = 0;
  put32_at(level0_huge, 7, 0xFFFFFFFF);
  fix_checksum(level0_huge);
  cases.push_back({"level 0 data past the end", level0_huge, "runs past the end of the archive"});
  cases.push_back({"level 2 size 0", level2_header(0, 0, {}), "bad header size"});
  for (int total : {1, 21, 22, 25})
    cases.push_back({"level 2 size " + std::to_string(total), level2_header(static_cast<uint16_t>(total), 0, {}),
                     "bad header size"});
  Bytes level2_cut = level2_header(300, 0, {});
  level2_cut.resize(200);
  cases.push_back({"level 2 size past the end", level2_cut, "truncated header"});
  cases.push_back({"level 2 extended size 2", level2_header(30, 2, {0, 0, 0, 0}), "bad extended header"});
  cases.push_back({"level 2 extended past its header", level2_header(30, 5, {0x01, 'B', 'C', 0, 0}),
                   "bad extended header"});
  cases.push_back({"level 2 data past the end", level2_header(30, 4, name_ext, 0xFFFFFFFF),
                   "runs past the end of the archive"});
  for (int level : {4, 0xFF}) {
    Bytes h = raw_header(level, 23);
    cases.push_back({"level " + std::to_string(level), h, "unsupported LZH header level"});
  }
  cases.push_back({"level 3 in a level-0 shape", raw_header(3, 23), "bad level-3 header"});
  Bytes good = raw_header(0, 23);
  cases.push_back({"21 bytes", Bytes(good.begin(), good.begin() + 21), "truncated header"});

  for (const Case& c : cases) {
    try {
      auto members = read_members(c.archive);
      ADD_FAILURE() << c.what << ": read as " << members.size() << " members";
    } catch (const LzhError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
    }
  }
  // A member past the archive_size a caller gives, even where the bytes go on.
  const Bytes one = raw_header(0, 23);  // a 25-byte member, then zeros
  Bytes two(one.begin(), one.begin() + 25);
  two.insert(two.end(), one.begin(), one.end());
  MemoryAccess bytes(two);
  for (uint64_t archive_size : {0, 10, 24, 40}) {
    EXPECT_THROW(read_member_header(bytes, 25, archive_size), LzhError) << "archive_size " << archive_size;
  }
  EXPECT_EQ(read_member_header(bytes, 25, 50)->member_size(), 25u);

  // The smallest well-formed headers of each level still read.
  for (const auto& [what, archive] : std::vector<std::pair<const char*, Bytes>>{
           {"level 0 empty name", raw_header(0, 22, 0)},
           {"level 1 empty name", raw_header(1, 25, 0)},
           {"level 2 name extended", level2_header(30, 4, name_ext)},
           {"level 2 padded by a byte", level2_header(31, 4, name_ext)},
           {"level 2 padded by ten bytes", level2_header(40, 4, name_ext)}}) {
    try {
      EXPECT_EQ(read_members(archive).size(), 1u) << what;
    } catch (const LzhError& e) {
      ADD_FAILURE() << what << ": " << e.what();
    }
  }
}

using testing::joined;
using testing::level1_member;
using testing::level2_member;
using testing::name_header;

// Archives of other archivers' habits, made here byte by byte: we read the
// members liblhasa reads, under the names it gives, and what we add to them
// (a comment, the folder flag) is what the bytes say.
TEST(LzhHeader, ReadsOtherArchiversHabitsLikeLhasa) {
  const Bytes data = datagen::text(3000, 5);
  const Bytes small = datagen::text(40, 6);
  Bytes program = {'M', 'Z'};
  const Bytes code = datagen::machine_code(6000, 7);
  program.insert(program.end(), code.begin(), code.end());
  Bytes elf = {0x7F, 'E', 'L', 'F'};
  elf.insert(elf.end(), code.begin(), code.begin() + 3000);
  // A program holding bytes that look like a method field but read as no header.
  Bytes decoy = program;
  std::memcpy(&decoy[100], "-lh5-", 5);
  struct Case {
    std::string what;
    Bytes archive;
    std::vector<std::string> names;  // ours, '\' between folders
    std::string comment = "";        // of the first member
    bool folder_first = false;
    bool lhasa_stops = false;  // liblhasa takes the decoy for the archive and reads nothing
  };
  const Bytes plain = joined({level1_member("A.TXT", data), level1_member("B.TXT", small), {0}});
  const std::vector<Case> cases = {
      {"after an MZ program", joined({program, plain}), {"A.TXT", "B.TXT"}},
      {"after an ELF program", joined({elf, plain}), {"A.TXT", "B.TXT"}},
      {"after an Atari TOS program", joined({Bytes{0x60, 0x1A}, code, plain}), {"A.TXT", "B.TXT"}},
      {"after an Amiga hunk file", joined({Bytes{0, 0, 0x03, 0xF3}, code, plain}), {"A.TXT", "B.TXT"}},
      {"after a program with a decoy method field", joined({decoy, plain}), {"A.TXT", "B.TXT"}, "", false, true},
      {"a comment after a NUL", joined({level1_member(std::string_view("READ.ME\0Amiga comment", 21), data), {0}}),
       {"READ.ME"}, "Amiga comment"},
      {"a folder as an -lh0- member", joined({level1_member("TOOLS\\", {}), level1_member("TOOLS\\A.TXT", small), {0}}),
       {"TOOLS\\", "TOOLS\\A.TXT"}, "", true},
      {"a leading backslash", joined({level1_member("\\DIR\\A.TXT", small), {0}}), {"\\DIR\\A.TXT"}},
      {"level 2 padded by five bytes", joined({level2_member({name_header("A.TXT")}, small, 5), {0}}), {"A.TXT"}},
      {"level 2 with a right header CRC", joined({level2_member({name_header("A.TXT")}, small), {0}}), {"A.TXT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<MemberHeader> ours;
    try {
      MemoryAccess in(c.archive);
      ours = read_members(in, c.archive.size(), find_first_member(in, c.archive.size()));
    } catch (const LzhError& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    StringSource src(c.archive);
    auto theirs = check_with_lhasa(src);
    ASSERT_EQ(ours.size(), c.names.size());
    if (c.lhasa_stops) {
      EXPECT_TRUE(theirs.empty());
      const Bytes archive_alone(c.archive.begin() + static_cast<ptrdiff_t>(ours[0].offset), c.archive.end());
      StringSource rest(archive_alone);
      theirs = check_with_lhasa(rest);
    }
    ASSERT_EQ(theirs.size(), c.names.size());
    for (size_t i = 0; i < ours.size(); ++i) {
      EXPECT_EQ(ours[i].name, c.names[i]);
      // liblhasa takes an -lh0- folder for a file with an empty name (lhasa x
      // then fails on it); we skip it as the folder its writer meant.
      if (!ours[i].directory) {
        EXPECT_EQ(ours[i].original_size, theirs[i].length);
        EXPECT_EQ(ours[i].crc, theirs[i].crc);
      }
    }
    EXPECT_EQ(ours[0].comment, c.comment);
    EXPECT_EQ(ours[0].directory, c.folder_first);
  }
}

// What we refuse that liblhasa would read on, or read past: a level-2 header
// whose CRC is wrong, and a program with no archive in it. A program alone is
// no archive for the writer either (read_members without the search).
TEST(LzhHeader, RefusesWhatNoArchiveHolds) {
  const Bytes small = datagen::text(40, 6);
  const Bytes bad_crc = joined({level2_member({name_header("A.TXT")}, small, 0, false), {0}});
  EXPECT_THROW(
      try { read_members(bad_crc); } catch (const LzhError& e) {
        EXPECT_NE(std::string(e.what()).find("header CRC mismatch"), std::string::npos) << e.what();
        throw;
      },
      LzhError);
  Bytes program = {'M', 'Z'};
  const Bytes code = datagen::machine_code(5000, 8);
  program.insert(program.end(), code.begin(), code.end());
  MemoryAccess in(program);
  EXPECT_THROW(
      try { find_first_member(in, program.size()); } catch (const LzhError& e) {
        EXPECT_NE(std::string(e.what()).find("no LZH archive found"), std::string::npos) << e.what();
        throw;
      },
      LzhError);
  const Bytes sfx = joined({program, level1_member("A.TXT", small), {0}});
  EXPECT_THROW(read_members(sfx), LzhError);
  MemoryAccess sfx_in(sfx);
  EXPECT_EQ(find_first_member(sfx_in, sfx.size()), program.size());
}

// Our reading of the archives other archivers wrote agrees with liblhasa's.
TEST(LzhHeader, ReadsLevelsZeroToThreeLikeLhasa) {
  const std::filesystem::path fixtures = ZUBERIX_SOURCE_DIR "/../shared/fixtures";
  if (!std::filesystem::exists(fixtures)) GTEST_SKIP() << "../shared/fixtures absent";
  std::set<int> levels;
  for (const auto& e : std::filesystem::directory_iterator(fixtures)) {
    if (e.path().extension() != ".LZH") continue;
    SCOPED_TRACE(e.path().filename().string());
    Bytes archive = slurp(e.path());
    auto ours = read_members(archive);
    StringSource src(archive);
    auto theirs = check_with_lhasa(src);
    ASSERT_EQ(ours.size(), theirs.size());
    for (size_t i = 0; i < ours.size(); ++i) {
      levels.insert(ours[i].level);
      EXPECT_EQ(ours[i].method, theirs[i].method);
      // liblhasa shows '/' between directories and lower-cases DOS names.
      auto plain = [](std::string n) {
        for (char& c : n) c = c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!n.empty() && n.back() == '/') n.pop_back();
        return n;
      };
      EXPECT_EQ(plain(ours[i].name), plain(theirs[i].path));
      if (!theirs[i].directory) {
        EXPECT_EQ(ours[i].original_size, theirs[i].length) << ours[i].name;
      }
    }
  }
  EXPECT_EQ(levels, (std::set<int>{0, 1, 2, 3}));
}

// Complete codes of at most 16 bits, also where plain Huffman would go deeper.
TEST(LzhHuffman, LimitsLengthsAndStaysComplete) {
  std::vector<std::pair<const char*, std::vector<uint32_t>>> cases;
  std::vector<uint32_t> fib{1, 1};
  while (fib.size() < 40) fib.push_back(fib[fib.size() - 1] + fib[fib.size() - 2]);
  cases.push_back({"fibonacci", fib});
  cases.push_back({"equal", std::vector<uint32_t>(510, 7)});
  cases.push_back({"two", {0, 5, 0, 9}});
  std::mt19937 rng(5);
  std::vector<uint32_t> skewed(510);
  for (auto& f : skewed) f = rng() % 3 == 0 ? 0 : 1u << (rng() % 24);
  cases.push_back({"skewed", skewed});
  // Many equal frequencies on either side of a byte boundary.
  std::vector<uint32_t> ties(510);
  const uint32_t tie_values[] = {0, 1, 255, 256, 257, 65536, 65537};
  for (auto& f : ties) f = tie_values[rng() % 7];
  cases.push_back({"ties", ties});
  for (const auto& [what, freq] : cases) {
    HuffmanCode code = build_code(freq);
    uint64_t kraft = 0;
    for (size_t i = 0; i < freq.size(); ++i) {
      EXPECT_EQ(code.lengths[i] == 0, freq[i] == 0) << what << " symbol " << i;
      EXPECT_LE(code.lengths[i], 16) << what;
      if (code.lengths[i]) kraft += uint64_t{1} << (16 - code.lengths[i]);
    }
    EXPECT_EQ(kraft, uint64_t{1} << 16) << what;
    // The order the lengths follow, which the bytes written depend on: a
    // more frequent symbol is never longer, and of equal ones the later
    // symbol is never longer.
    for (size_t i = 0; i < freq.size(); ++i)
      for (size_t j = i + 1; j < freq.size(); ++j) {
        if (!freq[i] || !freq[j]) continue;
        const bool i_later = freq[i] > freq[j];  // in the order by frequency, ties by symbol
        EXPECT_TRUE(i_later ? code.lengths[i] <= code.lengths[j] : code.lengths[i] >= code.lengths[j])
            << what << " symbols " << i << " and " << j;
      }
  }
  HuffmanCode one = build_code(std::vector<uint32_t>{0, 0, 4});
  EXPECT_EQ(one.single, 2);
  EXPECT_EQ(one.lengths[2], 0);

  // Where the limit does not bind, the code costs what Huffman's own costs
  // (a heap of weights merged two by two), at alphabet sizes that end in
  // and between whole groups of eight, with many symbols unused.
  for (size_t size : {2, 3, 7, 8, 9, 14, 19, 63, 64, 65, 300, 510}) {
    for (int round = 0; round < 20; ++round) {
      std::vector<uint32_t> freq(size);
      for (auto& f : freq) f = rng() % 4 == 0 ? 0 : 1 + static_cast<uint32_t>(rng() % (round % 2 ? 40 : 5000));
      std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<>> heap;
      for (uint32_t f : freq)
        if (f) heap.push(f);
      uint64_t optimal = 0;
      while (heap.size() > 1) {
        const uint64_t a = heap.top();
        heap.pop();
        const uint64_t b = heap.top();
        heap.pop();
        optimal += a + b;
        heap.push(a + b);
      }
      HuffmanCode code = build_code(freq);
      uint64_t cost = 0;
      for (size_t i = 0; i < size; ++i) cost += uint64_t{freq[i]} * code.lengths[i];
      if (code.used > 1) {
        EXPECT_EQ(cost, optimal) << "size " << size << " round " << round;
      }
    }
  }
}

// A block's counted size is what the writer sends, also for the codes chosen
// or reshaped to be cheaper to send, which stay complete and never larger.
TEST(LzhBlockCoder, CountsWhatItWrites) {
  std::mt19937 rng(11);
  for (Method method : {Method::kLh5, Method::kLh7}) {
    const MethodInfo& info = method_info(method);
    for (int codes : {1, 40, 3000}) {
      std::vector<Token> tokens;
      BlockStats stats;
      for (int i = 0; i < codes; ++i) {
        Token t;
        if (rng() % 3 == 0) {
          t.len = static_cast<uint16_t>(kMinMatch + (rng() % 4 == 0 ? rng() % 254 : rng() % 6));
          t.dist = static_cast<uint32_t>(1 + rng() % (1u << (rng() % info.window_bits)));
        } else {
          t.literal = static_cast<uint8_t>(rng() % 7 == 0 ? rng() : 'a' + rng() % 12);
        }
        tokens.push_back(t);
        stats.add(t);
      }
      BlockPlan plain = plan_block(stats, info);
      BlockPlan smallest = plan_block_smallest(stats, info);
      BlockPlan reshaped = plan_block_smallest(stats, info, true);
      EXPECT_LE(smallest.bits, plain.bits);
      EXPECT_LE(reshaped.bits, smallest.bits);
      // The sizes counted without building a plan are the plans' own.
      EXPECT_EQ(block_bits(stats, info), plain.bits) << info.id << " codes " << codes;
      EXPECT_EQ(smallest_block_bits(stats, info), smallest.bits) << info.id << " codes " << codes;
      for (const BlockPlan* plan : {&plain, &smallest, &reshaped}) {
        if (plan->c.used > 1) {
          uint64_t kraft = 0;
          for (uint8_t len : plan->c.lengths) {
            EXPECT_LE(len, 16);
            if (len) kraft += uint64_t{1} << (16 - len);
          }
          EXPECT_EQ(kraft, uint64_t{1} << 16) << info.id << " codes " << codes;
        }
        VectorSink sink;
        BitWriter out(sink);
        write_block(out, *plan, tokens, info);
        out.flush();
        EXPECT_EQ(sink.out.size(), (plan->bits + 7) / 8) << info.id << " codes " << codes;
      }
    }
  }
}

TEST(LzhCrc16, CheckValue) {
  const char* s = "123456789";
  EXPECT_EQ(crc16(0, reinterpret_cast<const uint8_t*>(s), 9), 0xBB3D);
}

TEST(LzhEncoder, RoundTripsThroughLhasa) {
  struct Case {
    const char* what;
    Bytes data;
    bool compresses;
    int window_bits = 0;  // compresses only with a window this large
  };
  std::vector<Case> cases = {
      {"empty", {}, false},
      {"one byte", {'A'}, false},
      {"one byte repeated", Bytes(300000, 'x'), true},
      {"random", datagen::noise(100000, 1), false},
      {"text", datagen::text(200000, 2), true},
      {"binary", datagen::machine_code(300000, 3), true},
      {"8 KiB - 1", datagen::text(8191, 4), true},
      {"8 KiB", datagen::text(8192, 5), true},
      {"8 KiB + 1", datagen::text(8193, 6), true},
      {"32 KiB + 3", datagen::machine_code(32771, 7), true},
      {"64 KiB", datagen::machine_code(65536, 8), true},
      {"64 KiB + 1", datagen::machine_code(65537, 9), true},
      // Bytes of 5 bits of entropy: short matches do not pay, so nearly every
      // byte is a code of its own and blocks must be cut at 65535 codes.
      {"many codes", datagen::noise(300000, 10, 32), true},
      {"65535 literals", datagen::noise(65535, 11, 32), true},
      {"65536 literals", datagen::noise(65536, 12, 32), true},
      // Repeats exactly one window apart: matches at the largest distance.
      {"period 8 KiB", datagen::repeat(datagen::noise(8192, 13), 4), true},
      {"period 32 KiB", datagen::repeat(datagen::noise(32768, 14), 3), true, 15},
      {"period 64 KiB", datagen::repeat(datagen::noise(65536, 15), 3), true, 16},
      {"period 3", [] { Bytes b; for (int i = 0; i < 100000; ++i) b.push_back("abc"[i % 3]); return b; }(), true},
  };
  for (Method method : {Method::kLh5, Method::kLh6, Method::kLh7}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(method_info(method).id) + " " + c.what);
      Packed p = pack(c.data, method);
      bool compresses = c.compresses && method_info(method).window_bits >= c.window_bits;
      EXPECT_EQ(p.result.compressed, compresses) << "packed " << p.result.packed_size;
      if (p.result.compressed) {
        EXPECT_EQ(p.result.original_size, c.data.size());
        EXPECT_EQ(p.result.crc, crc16(0, c.data.data(), c.data.size()));
      }
      EXPECT_EQ(unpack_with_lhasa(p.archive), c.data);
    }
  }
}

TEST(LzhEncoder, SeveralMegabytes) {
  Bytes data = datagen::text(1500000, 20);
  Bytes more = datagen::machine_code(1500000, 21);
  data.insert(data.end(), more.begin(), more.end());
  for (Method method : {Method::kLh5, Method::kLh7}) {
    Packed p = pack(data, method);
    ASSERT_TRUE(p.result.compressed);
    EXPECT_EQ(unpack_with_lhasa(p.archive), data) << method_info(method).id;
  }
}

// The helper thread's matches and first parses, chunk for chunk (256 Ki
// positions each, three here, each later one guided by the one before), are
// the ones the caller would make, and it stops cleanly when the sink fails
// while it works.
TEST(LzhEncoder, SameBytesWhateverTheThreadCount) {
  Bytes data = datagen::text(400000, 40);
  Bytes more = datagen::machine_code(250000, 41);
  data.insert(data.end(), more.begin(), more.end());
  struct FailingSink : ByteSink {
    void write(const uint8_t*, size_t size) override {
      if ((written += size) > 50000) throw std::runtime_error("disk full");
    }
    size_t written = 0;
  };
  for (Method method : {Method::kLh5, Method::kLh7}) {
    Bytes one;
    for (unsigned threads : {1u, 2u, 4u}) {
      SCOPED_TRACE(std::string(method_info(method).id) + " threads=" + std::to_string(threads));
      StringSource src(data);
      VectorSink sink;
      EncodeResult r = encode(src, sink, method, data.size(), {threads});
      ASSERT_TRUE(r.compressed);
      ASSERT_EQ(r.packed_size, sink.out.size());
      if (threads == 1) one = sink.out;
      EXPECT_TRUE(sink.out == one) << "output differs from the single-threaded one";

      StringSource again(data);
      FailingSink failing;
      EXPECT_THROW(encode(again, failing, method, UINT64_MAX, {threads}), std::runtime_error);
    }
    EXPECT_EQ(unpack_with_lhasa(pack(data, method).archive), data);
  }
}

TEST(LzhEncoder, StopsEarlyOnceNotSmaller) {
  Bytes data = datagen::noise(1 << 20, 30);
  StringSource src(data);
  VectorSink sink;
  EncodeResult r = encode(src, sink, Method::kLh5, 1000);
  EXPECT_FALSE(r.compressed);
  EXPECT_LT(src.at, data.size());
}

}  // namespace
}  // namespace lzh
