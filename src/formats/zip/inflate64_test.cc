// The Deflate64 decoder on members 7-Zip makes at test time, on plain deflate
// streams zlib makes, and on streams written here bit by bit: the corners of
// the format no encoder need reach, and damage that must be refused.
#include "formats/zip/inflate64.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dos/scoped_temp_dir.h"
#include "formats/zip/archive.h"
#include "formats/zip/test_sink.h"
#include "formats/zip/test_zip_writer.h"
#include "formats/zip/decoders.h"
#include "formats/zip/zip_error.h"
#include "testing/datagen.h"

namespace zip {
namespace {

using dos::ScopedTempDir;

std::span<const uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

uint32_t crc_of(const std::string& s) {
  return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(s.data()), uInt(s.size())));
}

using testing::StringSink;

// The decoded bytes, or "error: " and the ZipError's message; through
// decoders.h's inflate64() unless the trace is wanted.
std::string decode(const std::string& packed, uint64_t out_size, Inflate64Trace* trace = nullptr) {
  StringSink sink;
  try {
    if (trace)
      inflate64(as_bytes(packed), out_size, sink, *trace);
    else
      inflate64(as_bytes(packed), out_size, sink);
  } catch (const ZipError& e) {
    return std::string("error: ") + e.what();
  }
  return sink.text;
}

std::string licence_text() {
  std::string text = ScopedTempDir::read("/usr/share/common-licenses/GPL-3");
  return text.empty() ? std::string("no licence text on this machine\n") : text;
}

// Text with each piece repeated 36 KiB later (random bytes between), so that
// matches reach beyond deflate's 32 KiB; a few MB, so the output window turns
// over many times.
std::string far_repeats() {
  const std::string text = licence_text();
  std::string out;
  for (size_t at = 0, seed = 1; out.size() < (4u << 20); at += 24 << 10, ++seed) {
    std::string piece;
    for (size_t i = 0; i < (24u << 10); ++i) piece += text[(at + i) % text.size()];
    out += piece + datagen::noise<std::string>(12 << 10, uint32_t(seed)) + piece;
  }
  return out;
}

// Runs of one byte and of short patterns, from 200 bytes to 70000: longer
// than any one match (7-Zip's encoder stops at 257, so length code 285 comes
// only from the streams written here bit by bit).
std::string long_runs() {
  std::string out;
  for (size_t k = 0; out.size() < (1u << 20); ++k) {
    size_t run = 200 + (k * 7919) % 70000;
    if (k % 3 == 0) {
      out += std::string(run, char('A' + k % 26));
    } else {
      std::string pattern = "xyz" + std::to_string(k).substr(0, k % 5);
      for (size_t i = 0; i < run; ++i) out += pattern[i % pattern.size()];
    }
    out += "\n" + std::to_string(k) + " ";
  }
  return out;
}

bool have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// --- members made by 7-Zip --------------------------------------------------

struct Made {
  const char* name;
  std::string (*data)();
  const char* options;  // for 7zz
  // What the member must contain, so that each kind of block and the far
  // distances are met.
  bool stored = false, fixed = false, dynamic = false, far_distances = false;
};

const Made kMade[] = {
    {"EMPTY", [] { return std::string(); }, "", true},
    {"ONE", [] { return std::string("x"); }, "-mx=9", false, true},
    {"LICENCE", licence_text, "", false, false, true},
    {"RANDOM", [] { return datagen::noise<std::string>(1 << 20, 7); }, "", true},
    {"FAR", far_repeats, "", false, false, true, true},
    {"FAR_BEST", far_repeats, "-mx=9", false, false, true, true},
    {"RUNS", long_runs, "", false, false, true},
};

struct Member {
  std::string original;
  std::string packed;
  uint64_t size = 0;
  uint32_t crc = 0;
};

class Inflate64Made : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!have("7zz")) return;
    ScopedTempDir dir;
    for (const Made& m : kMade) {
      Member& member = members_[m.name];
      member.original = m.data();
      ScopedTempDir::write(m.name, member.original);
      // From standard input 7-Zip keeps the method even where storing would
      // be smaller, so the empty and 1-byte files are Deflate64 too.
      std::string zip = std::string(m.name) + ".zip";
      std::string command = std::string("7zz a -bd -bso0 -bsp0 -tzip -mm=Deflate64 ") + m.options +
                            " -si" + m.name + " " + zip + " <" + m.name + " >/dev/null 2>&1";
      EXPECT_EQ(std::system(command.c_str()), 0) << command;
      std::string bytes = ScopedTempDir::read(zip);
      try {
        Archive archive(as_bytes(bytes));
        if (archive.entries().size() != 1) {
          ADD_FAILURE() << m.name << ": " << archive.entries().size() << " members";
          continue;
        }
        const Entry& e = archive.entries()[0];
        EXPECT_EQ(e.method, 9) << m.name;
        member.packed = bytes.substr(size_t(e.data), size_t(e.compressed_size));
        member.size = e.uncompressed_size;
        member.crc = e.crc32;
      } catch (const ZipError& error) {
        ADD_FAILURE() << m.name << ": " << error.what();
      }
    }
  }
  static void TearDownTestSuite() { members_.clear(); }
  void SetUp() override {
    if (!have("7zz")) GTEST_SKIP() << "7zz is not installed (Debian package 7zip)";
  }

  static std::map<std::string, Member> members_;
};

std::map<std::string, Member> Inflate64Made::members_;

TEST_F(Inflate64Made, EveryMemberDecodesToItsOriginal) {
  for (const Made& m : kMade) {
    const Member& member = members_[m.name];
    Inflate64Trace trace;
    StringSink sink;
    try {
      inflate64(as_bytes(member.packed), member.size, sink, trace);
    } catch (const ZipError& error) {
      ADD_FAILURE() << m.name << ": " << error.what();
      continue;
    }
    EXPECT_EQ(sink.text.size(), member.original.size()) << m.name;
    EXPECT_TRUE(sink.text == member.original) << m.name;
    EXPECT_EQ(crc_of(sink.text), member.crc) << m.name;
    EXPECT_LE(sink.largest, size_t(1) << 20) << m.name << ": output comes in pieces";
    EXPECT_TRUE(!m.stored || trace.stored_blocks > 0) << m.name << ": no stored block";
    EXPECT_TRUE(!m.fixed || trace.fixed_blocks > 0) << m.name << ": no fixed-Huffman block";
    EXPECT_TRUE(!m.dynamic || trace.dynamic_blocks > 0) << m.name << ": no dynamic-Huffman block";
    EXPECT_TRUE(!m.far_distances || trace.far_distances) << m.name << ": no distance code 30 or 31";
  }
}

TEST_F(Inflate64Made, CutOrMisSizedMembersAreRefused) {
  for (const Made& m : kMade) {
    const Member& member = members_[m.name];
    const std::string& p = member.packed;
    const uint64_t n = member.size;
    ASSERT_FALSE(p.empty()) << m.name;
    struct Variant {
      std::string what, packed;
      uint64_t out_size;
      std::string expect;  // the output, or "error: " and the start of the message
    };
    std::vector<Variant> variants = {
        {"no bytes", "", n, "error: Deflate64 data ends early"},
        {"all but the last byte", p.substr(0, p.size() - 1), n, "error:"},
        {"out_size far beyond", p, uint64_t(1) << 40, member.original},
        {"trailing bytes", p + "junk", n, member.original},
    };
    if (p.size() > 2) variants.push_back({"first half", p.substr(0, p.size() / 2), n, "error:"});
    if (n > 0)
      variants.push_back({"out_size one short", p, n - 1, "error: Deflate64 data is longer"});
    for (const Variant& v : variants) {
      std::string got = decode(v.packed, v.out_size);
      std::string tag = std::string(m.name) + ", " + v.what;
      if (v.expect.rfind("error:", 0) == 0)
        EXPECT_EQ(got.substr(0, v.expect.size()), v.expect) << tag << ": " << got.substr(0, 80);
      else
        EXPECT_TRUE(got == v.expect) << tag << ": " << got.substr(0, 80);
    }
  }
}

// --- plain deflate from zlib ------------------------------------------------


// Deflate is Deflate64 without its extensions: a stream that never uses
// length code 285 means the same to both.
TEST(Inflate64, PlainDeflateStreamsDecodeAlike) {
  const std::string text = licence_text();
  const std::string mixed = text + datagen::noise<std::string>(20000, 3) + text.substr(0, 20000);
  struct Case {
    const char* what;
    int level, strategy;
  };
  const Case cases[] = {
      {"level 0 (stored)", 0, Z_DEFAULT_STRATEGY},
      {"level 1", 1, Z_DEFAULT_STRATEGY},
      {"level 6", 6, Z_DEFAULT_STRATEGY},
      {"level 9", 9, Z_DEFAULT_STRATEGY},
      {"filtered", 6, Z_FILTERED},
      {"Huffman only", 6, Z_HUFFMAN_ONLY},
      {"runs only", 6, Z_RLE},
      {"fixed codes", 6, Z_FIXED},
  };
  for (const Case& c : cases) {
    for (const std::string* data : {&text, &mixed}) {
      std::string tag = std::string(c.what) + (data == &text ? ", text" : ", mixed");
      Inflate64Trace trace;
      std::string got = decode(testing::deflate_raw(*data, c.level, c.strategy), data->size(), &trace);
      ASSERT_FALSE(trace.long_lengths) << tag << ": the stream has length 258, no comparison";
      EXPECT_TRUE(got == *data) << tag << ": " << got.substr(0, 80);
      EXPECT_TRUE(c.strategy != Z_FIXED || trace.fixed_blocks > 0) << tag << ": no fixed block";
    }
  }
}

// --- streams written bit by bit ---------------------------------------------

// Bits in stream order, the first bit of each byte lowest. Numbers go least
// significant bit first, Huffman codes most significant bit first.
class Bits {
 public:
  Bits& put(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) bit((value >> i) & 1);
    return *this;
  }
  Bits& code(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) bit((code >> i) & 1);
    return *this;
  }
  Bits& align() {
    while (used_ % 8) bit(0);
    return *this;
  }
  Bits& bytes(const std::string& s) {
    align();
    out_ += s;
    used_ += 8 * s.size();
    return *this;
  }
  // A block header.
  Bits& block(bool final, int type) { return put(final, 1).put(uint32_t(type), 2); }
  // A stored block of these bytes.
  Bits& stored(bool final, const std::string& s, uint32_t nlen_xor = 0xFFFF) {
    block(final, 0).align();
    put(uint32_t(s.size()), 16).put(uint32_t(s.size()) ^ nlen_xor, 16);
    return bytes(s);
  }
  // A symbol of the fixed literal/length code.
  Bits& fixed(unsigned symbol) {
    if (symbol < 144) return code(0x30 + symbol, 8);
    if (symbol < 256) return code(0x190 + symbol - 144, 9);
    if (symbol < 280) return code(symbol - 256, 7);
    return code(0xC0 + symbol - 280, 8);
  }
  // A distance code of the fixed code with its extra bits.
  Bits& fixed_distance(unsigned symbol, uint32_t extra = 0, int extra_bits = 0) {
    return code(symbol, 5).put(extra, extra_bits);
  }
  // A dynamic block's header sending these code lengths through a code-length
  // code of symbols 0-15, all 4 bits long (so each one's code is its value).
  Bits& dynamic(bool final, const std::vector<uint8_t>& literals,
                const std::vector<uint8_t>& distances) {
    block(final, 2).put(uint32_t(literals.size() - 257), 5).put(uint32_t(distances.size() - 1), 5);
    put(19 - 4, 4);
    for (int symbol : {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15})
      put(symbol < 16 ? 4 : 0, 3);
    for (uint8_t n : literals) code(n, 4);
    for (uint8_t n : distances) code(n, 4);
    return *this;
  }
  std::string str() const { return out_ + (used_ % 8 ? std::string(1, char(partial_)) : ""); }

 private:
  void bit(uint32_t b) {
    partial_ |= uint8_t(b << (used_ % 8));
    if (++used_ % 8 == 0) {
      out_ += char(partial_);
      partial_ = 0;
    }
  }
  std::string out_;
  uint8_t partial_ = 0;
  size_t used_ = 0;
};

// Code lengths of n symbols, with the given ones set.
std::vector<uint8_t> lengths(size_t n, std::map<unsigned, uint8_t> set) {
  std::vector<uint8_t> out(n, 0);
  for (auto [symbol, length] : set) out[symbol] = length;
  return out;
}

// A literal/length code of 'a' (code 0), end of block (10) and length 3
// (code 257, 11), used with various distance codes.
const std::vector<uint8_t> kSmallLiterals = lengths(258, {{'a', 1}, {256, 2}, {257, 2}});

std::string sixty_four_k() {
  std::string s;
  for (size_t i = 0; i < 65536; ++i) s += char(i * 7 + i / 256);
  return s;
}

struct Case {
  const char* what;
  std::string stream;
  uint64_t out_size;
  std::string expect;  // the output, or "error: " and a part of the message
};

void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    std::string got = decode(c.stream, c.out_size);
    if (c.expect.rfind("error: ", 0) == 0) {
      EXPECT_EQ(got.rfind("error: ", 0), 0u) << c.what << ": decoded " << got.size() << " bytes";
      EXPECT_NE(got.find(c.expect.substr(7)), std::string::npos)
          << c.what << ": \"" << got << "\" lacks \"" << c.expect.substr(7) << "\"";
    } else {
      EXPECT_TRUE(got == c.expect)
          << c.what << ": " << got.substr(0, 80) << " (" << got.size() << " bytes)";
    }
  }
}

// A dynamic header (257 literal/length codes, `distances` distance codes)
// whose code-length code is 0 (00), 2 (01), 16 (10), 17 (110) and 18 (111),
// left for the caller to send the lengths.
Bits& with_repeats(Bits& b, unsigned distances) {
  b.block(true, 2).put(0, 5).put(distances - 1, 5).put(19 - 4, 4);
  for (int symbol : {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15})
    b.put(symbol == 0 || symbol == 2 || symbol == 16 ? 2 : symbol > 16 ? 3 : 0, 3);
  return b;
}

TEST(Inflate64, DecodesTheCornersOfTheFormat) {
  // Lengths of 2 for 'a', 254, 255, 256 and 4 distance codes: zeros to 'a'
  // (18 of 97), 'a', zeros to 254 (18 of 138, 18 of 18), 254, then a repeat
  // of it six times running on into the distance codes.
  Bits repeats;
  with_repeats(repeats, 4).code(0b111, 3).put(86, 7).code(0b01, 2);
  repeats.code(0b111, 3).put(127, 7).code(0b111, 3).put(7, 7).code(0b01, 2).code(0b10, 2).put(3, 2);
  repeats.code(0b00, 2).code(0b01, 2).code(0b10, 2).code(0b11, 2);
  const std::string k64 = sixty_four_k();
  const std::string k64a = k64.substr(0, 65535);
  std::vector<Case> cases = {
      {"an empty stored block", Bits().stored(true, "").str(), 0, ""},
      {"an empty fixed block", Bits().block(true, 1).fixed(256).str(), 0, ""},
      {"a stored block in a stream shorter than 8 bytes", Bits().stored(true, "x").str(), 1, "x"},
      {"a stored block in the last 8 bytes",
       Bits()
           .stored(false, std::string(20, 'p'))
           .block(false, 1)
           .fixed('q')
           .fixed(256)
           .stored(true, "r")
           .str(),
       22, std::string(20, 'p') + "qr"},
      {"repeated code lengths running on into the distance codes", repeats.str(), 3, "a\xFE\xFF"},
      {"stored, fixed and dynamic blocks in turn",
       Bits()
           .stored(false, "ab")
           .block(false, 1)
           .fixed('c')
           .fixed(256)
           .dynamic(true, kSmallLiterals, lengths(1, {{0, 1}}))
           .code(0, 1)
           .code(0b10, 2)
           .str(),
       4, "abca"},
      {"code 285 with no extra bits is length 3",
       Bits().block(true, 1).fixed('a').fixed(285).put(0, 16).fixed_distance(0).fixed(256).str(), 4,
       "aaaa"},
      {"code 285 at its longest, 65538",
       Bits()
           .block(true, 1)
           .fixed('a')
           .fixed(285)
           .put(0xFFFF, 16)
           .fixed_distance(0)
           .fixed(256)
           .str(),
       65539, std::string(65539, 'a')},
      {"code 284 at its longest is still 258",
       Bits().block(true, 1).fixed('a').fixed(284).put(31, 5).fixed_distance(0).fixed(256).str(),
       259, std::string(259, 'a')},
      {"distance code 30 at its nearest, 32769",
       Bits()
           .stored(false, k64.substr(0, 32769))
           .block(true, 1)
           .fixed(257)
           .fixed_distance(30, 0, 14)
           .fixed(256)
           .str(),
       32772, k64.substr(0, 32769) + k64.substr(0, 3)},
      {"distance code 31 at its farthest, 65536",
       Bits()
           .stored(false, k64a)
           .stored(false, k64.substr(65535))
           .block(true, 1)
           .fixed(258)
           .fixed_distance(31, 0x3FFF, 14)
           .fixed(256)
           .str(),
       65540, k64 + k64.substr(0, 4)},
      {"distance code 29 at its farthest, 32768",
       Bits()
           .stored(false, k64.substr(0, 40000))
           .block(true, 1)
           .fixed(257)
           .fixed_distance(29, 0x1FFF, 13)
           .fixed(256)
           .str(),
       40003, k64.substr(0, 40000) + k64.substr(40000 - 32768, 3)},
      {"a single distance code of one bit (an incomplete code)",
       Bits()
           .dynamic(true, kSmallLiterals, lengths(1, {{0, 1}}))
           .code(0, 1)
           .code(0b11, 2)
           .code(0, 1)
           .code(0b10, 2)
           .str(),
       4, "aaaa"},
      {"no distance codes in a block of literals",
       Bits()
           .dynamic(true, kSmallLiterals, lengths(1, {}))
           .code(0, 1)
           .code(0, 1)
           .code(0b10, 2)
           .str(),
       2, "aa"},
      {"32 distance codes, the last used",
       Bits()
           .stored(false, k64a)
           .stored(false, k64.substr(65535))
           .dynamic(true, kSmallLiterals, lengths(32, {{0, 1}, {31, 1}}))
           .code(0b11, 2)
           .code(1, 1)
           .put(0x3FFF, 14)
           .code(0b10, 2)
           .str(),
       65539, k64 + k64.substr(0, 3)},
      {"a literal/length code of nothing but the end of block",
       Bits().dynamic(true, lengths(257, {{256, 1}}), lengths(1, {})).code(0, 1).str(), 0, ""},
      {"empty blocks after out_size is reached",
       Bits().stored(false, "abc").block(false, 1).fixed(256).stored(true, "").str(), 3, "abc"},
      {"out_size beyond the output", Bits().stored(true, "abc").str(), uint64_t(1) << 40, "abc"},
      {"bytes after the final block", Bits().stored(true, "abc").str() + "junk", 3, "abc"},
  };
  check(cases);
}

TEST(Inflate64, RefusesDamagedStreams) {
  Bits first_repeat, long_repeat;
  with_repeats(first_repeat, 4).code(0b10, 2).put(0, 2);
  with_repeats(long_repeat, 3).code(0b111, 3).put(86, 7).code(0b01, 2);
  long_repeat.code(0b111, 3).put(127, 7).code(0b111, 3).put(7, 7).code(0b01, 2).code(0b10, 2).put(
      3, 2);
  const std::string fixed_ab = Bits().block(true, 1).fixed('a').fixed('b').fixed(256).str();
  const std::string dynamic_aa = Bits()
                                     .dynamic(true, kSmallLiterals, lengths(1, {{0, 1}}))
                                     .code(0, 1)
                                     .code(0b11, 2)
                                     .code(0, 1)
                                     .code(0b10, 2)
                                     .str();
  std::vector<Case> cases = {
      {"no bytes at all", "", 0, "error: ends early"},
      {"block type 3", Bits().block(true, 3).put(0, 13).str(), 10, "error: block type 3"},
      {"stored block whose NLEN is not the complement of LEN",
       Bits().stored(true, "hello", 0xFFFE).str(), 5, "error: stored block length"},
      {"stored block with LEN equal to NLEN", Bits().stored(true, "hello", 0).str(), 5,
       "error: stored block length"},
      {"stored block cut in its data", Bits().stored(true, "hello").str().substr(0, 7), 5,
       "error: ends early"},
      {"stored block cut in its lengths", Bits().stored(true, "hello").str().substr(0, 3), 5,
       "error: ends early"},
      {"fixed block cut before its end-of-block code",
       Bits().block(true, 1).fixed('a').fixed('b').str(), 2, "error: ends early"},
      {"fixed block cut in a distance's extra bits",
       Bits().stored(false, std::string(40, 'x')).block(true, 1).fixed(257).code(9, 5).str(), 50,
       "error: ends early"},
      {"dynamic block cut in its header", dynamic_aa.substr(0, 6), 4, "error: ends early"},
      {"dynamic block cut in its data", dynamic_aa.substr(0, dynamic_aa.size() - 1), 4,
       "error: ends early"},
      {"a last block that is not final", Bits().stored(false, "abc").str(), 3, "error: ends early"},
      {"fixed literal/length code 286",
       Bits().block(true, 1).fixed('a').fixed(286).fixed(256).str(), 10,
       "error: invalid literal/length code"},
      {"fixed literal/length code 287", Bits().block(true, 1).fixed(287).fixed(256).str(), 10,
       "error: invalid literal/length code"},
      {"distance before the start of the output",
       Bits().block(true, 1).fixed('a').fixed('b').fixed(257).fixed_distance(2).fixed(256).str(),
       10, "error: before the start"},
      {"distance 1 with no output yet",
       Bits().block(true, 1).fixed(257).fixed_distance(0).fixed(256).str(), 10,
       "error: before the start"},
      {"distance code 31 with 65535 bytes behind",
       Bits()
           .stored(false, sixty_four_k().substr(0, 65535))
           .block(true, 1)
           .fixed(257)
           .fixed_distance(31, 0x3FFF, 14)
           .fixed(256)
           .str(),
       70000, "error: before the start"},
      {"the unused half of a one-code distance code",
       Bits()
           .dynamic(true, kSmallLiterals, lengths(1, {{0, 1}}))
           .code(0, 1)
           .code(0b11, 2)
           .code(1, 1)
           .code(0b10, 2)
           .str(),
       10, "error: invalid distance code"},
      {"a match in a block without distance codes",
       Bits()
           .dynamic(true, kSmallLiterals, lengths(1, {}))
           .code(0, 1)
           .code(0b11, 2)
           .code(0, 1)
           .str(),
       10, "error: invalid distance code"},
      {"too many length codes (287)",
       Bits().dynamic(true, lengths(287, {{256, 1}, {'a', 1}}), lengths(1, {})).str(), 10,
       "error: too many length codes"},
      {"over-subscribed code-length code",
       Bits()
           .block(true, 2)
           .put(0, 5)
           .put(0, 5)
           .put(0, 4)
           .put(1, 3)
           .put(1, 3)
           .put(1, 3)
           .put(1, 3)
           .put(0, 16)
           .str(),
       10, "error: over-subscribed"},
      {"incomplete code-length code",
       Bits()
           .block(true, 2)
           .put(0, 5)
           .put(0, 5)
           .put(0, 4)
           .put(0, 3)
           .put(0, 3)
           .put(0, 3)
           .put(1, 3)
           .put(0, 16)
           .str(),
       10, "error: incomplete"},
      {"over-subscribed literal/length code",
       Bits().dynamic(true, lengths(257, {{'a', 1}, {'b', 1}, {256, 1}}), lengths(1, {})).str(), 10,
       "error: over-subscribed"},
      {"incomplete literal/length code",
       Bits().dynamic(true, lengths(257, {{'a', 2}, {256, 2}}), lengths(1, {})).str(), 10,
       "error: incomplete"},
      {"over-subscribed distance code",
       Bits().dynamic(true, kSmallLiterals, lengths(3, {{0, 1}, {1, 1}, {2, 1}})).str(), 10,
       "error: over-subscribed"},
      {"incomplete distance code of two codes",
       Bits().dynamic(true, kSmallLiterals, lengths(2, {{0, 2}, {1, 2}})).str(), 10,
       "error: incomplete"},
      {"literal/length code without an end-of-block code",
       Bits().dynamic(true, lengths(257, {{'a', 1}, {'b', 1}}), lengths(1, {})).str(), 10,
       "error: no end-of-block code"},
      {"a repeat of the previous length before any length", first_repeat.str(), 10,
       "error: repeat of no code length"},
      {"a repeat running one past the last length", long_repeat.str(), 10,
       "error: run past the end"},
      {"literals beyond out_size", fixed_ab, 1, "error: longer than its stated size"},
      {"output stops at out_size and a literal follows", fixed_ab, 0,
       "error: longer than its stated size"},
      {"a match beyond out_size",
       Bits().block(true, 1).fixed('a').fixed(258).fixed_distance(0).fixed(256).str(), 4,
       "error: longer than its stated size"},
      {"a long match beyond out_size",
       Bits()
           .block(true, 1)
           .fixed('a')
           .fixed(285)
           .put(0xFFFF, 16)
           .fixed_distance(0)
           .fixed(256)
           .str(),
       65538, "error: longer than its stated size"},
      {"a stored block beyond out_size", Bits().stored(true, "hello").str(), 4,
       "error: longer than its stated size"},
      {"a stored block after out_size is reached",
       Bits().stored(false, "hello").stored(true, "!").str(), 5,
       "error: longer than its stated size"},
  };
  check(cases);
}

// Distance codes as RFC 1951 lays them out, with Deflate64's 30 and 31
// continuing the pattern: from code 4 on, pairs of codes with one more extra
// bit each.
unsigned distance_extra_bits(unsigned symbol) { return symbol < 4 ? 0 : symbol / 2 - 1; }
unsigned distance_base(unsigned symbol) {
  return symbol < 4 ? symbol + 1 : ((2 + (symbol & 1)) << distance_extra_bits(symbol)) + 1;
}
unsigned distance_symbol(unsigned distance) {
  unsigned symbol = 0;
  while (symbol < 31 && distance_base(symbol + 1) <= distance) ++symbol;
  return symbol;
}

// The codes RFC 1951 gives a set of code lengths, most significant bit first.
std::vector<uint32_t> canonical_codes(const std::vector<uint8_t>& lengths) {
  uint32_t count[16] = {}, next[16] = {};
  for (uint8_t n : lengths) ++count[n];
  count[0] = 0;
  for (int n = 1, code = 0; n < 16; ++n) next[n] = code = (code + count[n - 1]) << 1;
  std::vector<uint32_t> codes(lengths.size());
  for (size_t s = 0; s < lengths.size(); ++s)
    if (lengths[s]) codes[s] = next[lengths[s]]++;
  return codes;
}

// Codes of every length from 1 to 15 in both codes, so that the longest go
// through second-level tables, and matches whose codes and extra bits take
// 60 bits together, at every bit position, the last ones in the stream's
// last bytes: literals 0-12 have lengths 1-13, length code 257 14, end of
// block and code 285 15; distance codes 0-13 have lengths 1-14, codes 30 and
// 31 15.
TEST(Inflate64, DecodesCodesOfEveryLength) {
  std::vector<uint8_t> literals(286, 0), distances(32, 0);
  for (unsigned s = 0; s <= 12; ++s) literals[s] = uint8_t(s + 1);
  literals[257] = 14;
  literals[256] = literals[285] = 15;
  for (unsigned s = 0; s <= 13; ++s) distances[s] = uint8_t(s + 1);
  distances[30] = distances[31] = 15;
  const std::vector<uint32_t> literal_codes = canonical_codes(literals);
  const std::vector<uint32_t> distance_codes = canonical_codes(distances);

  const std::string k64 = sixty_four_k();
  for (unsigned tail = 0; tail < 8; ++tail) {
    std::string expect = k64;
    Bits b;
    b.stored(false, k64.substr(0, 65535))
        .stored(false, k64.substr(65535))
        .dynamic(true, literals, distances);
    std::mt19937 random(5 + tail);
    for (int round = 0; round < 4; ++round) {
      for (unsigned symbol :
           {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 30u, 31u}) {
        // A literal first, of a length that moves the match to another bit.
        unsigned literal = (symbol + unsigned(round)) % 13;
        b.code(literal_codes[literal], literals[literal]);
        expect += char(literal);
        unsigned length = 3, extra_bits = distance_extra_bits(symbol);
        if (round % 2) {
          length = 3 + random() % 70000 % 65536;
          b.code(literal_codes[285], 15).put(length - 3, 16);
        } else {
          b.code(literal_codes[257], 14);
        }
        uint32_t extra = round < 2 ? (1u << extra_bits) - 1 : uint32_t(random() % (1u << extra_bits));
        b.code(distance_codes[symbol], distances[symbol]).put(extra, int(extra_bits));
        size_t distance = distance_base(symbol) + extra;
        for (unsigned i = 0; i < length; ++i) expect += expect[expect.size() - distance];
      }
    }
    // Then `tail` one-bit literals and the longest match before the end.
    for (unsigned i = 0; i < tail; ++i) b.code(literal_codes[0], 1);
    expect += std::string(tail, '\0');
    b.code(literal_codes[285], 15).put(0xFFFF, 16).code(distance_codes[31], 15).put(0x3FFF, 14);
    for (unsigned i = 0; i < 65538; ++i) expect += expect[expect.size() - 65536];
    b.code(literal_codes[256], 15);
    Inflate64Trace trace;
    std::string got = decode(b.str(), expect.size(), &trace);
    EXPECT_TRUE(got == expect) << "tail " << tail << ": " << got.substr(0, 80) << " (" << got.size()
                               << " bytes)";
    EXPECT_TRUE(trace.long_lengths && trace.far_distances && trace.many_distance_codes)
        << "tail " << tail;
  }
}

// Matches of every short distance and many lengths against a byte-by-byte
// copy: overlapping copies must repeat the bytes just written.
TEST(Inflate64, CopiesOverlappingMatchesByteByByte) {
  const std::string prefix = datagen::noise<std::string>(64, 11);
  for (unsigned distance = 1; distance <= 40; ++distance) {
    for (unsigned length :
         {3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 33u, 100u, 258u, 1000u, 65538u}) {
      std::string expect = prefix;
      for (unsigned i = 0; i < length; ++i) expect += expect[expect.size() - distance];
      // Length 3 + n through code 285; distances below 41 through codes 0-10.
      Bits b;
      b.stored(false, prefix).block(true, 1).fixed(285).put(length - 3, 16);
      unsigned symbol = distance_symbol(distance);
      b.fixed_distance(symbol, distance - distance_base(symbol), int(distance_extra_bits(symbol)));
      std::string got = decode(b.fixed(256).str(), expect.size());
      EXPECT_TRUE(got == expect) << "distance " << distance << ", length " << length << ": "
                                 << got.substr(0, 80);
    }
  }
}

}  // namespace
}  // namespace zip
