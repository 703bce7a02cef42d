#include "formats/arc/decode.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "dos/scoped_temp_dir.h"
#include "formats/arc/crc16.h"
#include "formats/arc/test_support.h"
#include "testing/datagen.h"

namespace arc {
namespace {

using test::Bytes;
using test::make_archive;
using test::RawMember;

class Collect : public formats::ByteSink {
 public:
  void write(const uint8_t* data, size_t size) override {
    EXPECT_LE(size, 65536u);
    out.insert(out.end(), data, data + size);
  }
  Bytes out;
};

Bytes decode(const MemberHeader& m, std::span<const uint8_t> archive) {
  Collect sink;
  decode_member(m, packed_data(m, archive), sink);
  return sink.out;
}

// What the installed arc prints for one member (it ends each file with a form feed).
Bytes arc_print(const std::string& archive, const std::string& name) {
  std::string out = test::run_output("arc p '" + archive + "' '" + name + "' 2>/dev/null");
  if (!out.empty() && out.back() == '\f') out.pop_back();
  return Bytes(out.begin(), out.end());
}

// Inputs that lead arc to each of its methods: text crunches or squashes, noise
// is stored, noise with runs is packed, a skewed alphabet is squeezed.
std::map<std::string, Bytes> sample_inputs() {
  std::map<std::string, Bytes> in;
  in["noise.bin"] = datagen::noise(5000, 1234);
  in["text.txt"] = datagen::text(120000, 1235);
  // Runs and a skewed alphabet are shapes of arc's own methods.
  std::mt19937 rng(1236);
  Bytes& runs = in["runs.bin"];
  while (runs.size() < 6000) {
    uint8_t c = static_cast<uint8_t>(rng());
    runs.insert(runs.end(), rng() % 10 == 0 ? 3 + rng() % 40 : 1, c);
  }
  runs.insert(runs.end(), 300, 0x90);  // runs of the flag byte itself
  Bytes& skew = in["skew.bin"];
  for (int i = 0; i < 4000; ++i) skew.push_back(static_cast<uint8_t>(std::countr_one(rng()) * 37));
  // Text, noise, then text of other words: once the table is full the ratio
  // falls, and the writer clears the table (several times over, at this size).
  static constexpr std::string_view kFirst[] = {"the ", "quick ", "brown ", "fox ", "jumps ", "over "};
  static constexpr std::string_view kOther[] = {"lazy ", "dog ", "archive ", "member ", "header\r\n", "code ",
                                                "table "};
  Bytes& shift = in["shift.bin"];
  for (const Bytes& part : {datagen::text(40000, 1237, kFirst), datagen::noise(20000, 1238),
                            datagen::text(40000, 1239, kOther)})
    shift.insert(shift.end(), part.begin(), part.end());
  in["tiny.txt"] = test::bytes_of("hi");
  in["empty.txt"] = {};
  return in;
}

TEST(ArcDecode, Crc16IsTheReflectedA001) {
  const std::string check = "123456789";
  EXPECT_EQ(crc16(0, reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0xBB3D);
  // Continuing a CRC over pieces of odd sizes gives the same value.
  uint16_t c = crc16(0, reinterpret_cast<const uint8_t*>(check.data()), 3);
  c = crc16(c, reinterpret_cast<const uint8_t*>(check.data()) + 3, 6);
  EXPECT_EQ(c, 0xBB3D);
}

TEST(ArcDecode, EveryFixtureMemberMatchesArc) {
  const std::filesystem::path dir = ZUBERIX_SOURCE_DIR "/../shared/fixtures";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "../shared/fixtures absent";
  if (!test::have_program("arc")) GTEST_SKIP() << "arc not installed";
  std::set<int> methods;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".ARC") continue;
    const std::string path = entry.path().string();
    const Bytes archive = test::read_bytes(path);
    for (const MemberHeader& m : read_members(archive)) {
      methods.insert(m.method);
      Bytes got;
      ASSERT_NO_THROW(got = decode(m, archive)) << path << " " << m.name;
      EXPECT_EQ(got.size(), m.original_size) << path << " " << m.name;
      EXPECT_TRUE(got == arc_print(path, m.name)) << path << " " << m.name;
    }
  }
  EXPECT_EQ(methods, (std::set<int>{2, 3, 4, 8, 9}));
}

TEST(ArcDecode, ArchivesMadeByArcDecodeInEveryMethod) {
  if (!test::have_program("arc")) GTEST_SKIP() << "arc not installed";
  dos::ScopedTempDir tmp;
  const auto inputs = sample_inputs();
  for (const auto& [name, data] : inputs) test::write_bytes(name, data);
  std::set<int> methods;
  for (const char* command : {"a", "aq", "as"}) {
    const std::string archive = std::string("T") + command + ".ARC";
    int status = -1;
    test::run_output(std::string("arc ") + command + " " + archive +
                         " noise.bin runs.bin skew.bin text.txt shift.bin tiny.txt empty.txt >/dev/null",
                     &status);
    ASSERT_EQ(status, 0) << command;
    const Bytes bytes = test::read_bytes(archive);
    const auto members = read_members(bytes);
    ASSERT_EQ(members.size(), inputs.size()) << command;
    for (const MemberHeader& m : members) {
      methods.insert(m.method);
      EXPECT_TRUE(decode(m, bytes) == inputs.at(m.name))
          << command << " " << m.name << " method " << int(m.method);
    }
  }
  EXPECT_EQ(methods, (std::set<int>{2, 3, 4, 8, 9}));
}

// A writer of the older crunching, for want of archives in it: run-length, then
// LZW whose codes are the slots of a hashed string table.
class OldCruncher {
 public:
  explicit OldCruncher(bool fast_hash) : fast_hash_(fast_hash) {
    for (unsigned c = 0; c < 256; ++c) enter(kNone, static_cast<uint8_t>(c));
  }

  Bytes crunch(const Bytes& data) {
    std::vector<unsigned> codes;
    if (data.empty()) return {};
    unsigned w = find(kNone, data[0]);
    for (size_t i = 1; i < data.size(); ++i) {
      const unsigned x = find(w, data[i]);
      if (x != kNone) {
        w = x;
        continue;
      }
      codes.push_back(w);
      if (count_ < 4096) enter(w, data[i]);
      w = find(kNone, data[i]);
    }
    codes.push_back(w);
    Bytes out;
    for (size_t i = 0; i < codes.size(); i += 2) {
      const unsigned a = codes[i];
      const unsigned b = i + 1 < codes.size() ? codes[i + 1] : 0;
      out.push_back(static_cast<uint8_t>(a >> 4));
      out.push_back(static_cast<uint8_t>((a & 15) << 4 | b >> 8));
      if (i + 1 < codes.size()) out.push_back(static_cast<uint8_t>(b));
    }
    return out;
  }

  static Bytes run_length(const Bytes& data) {
    Bytes out;
    for (size_t i = 0; i < data.size();) {
      size_t n = 1;
      while (i + n < data.size() && data[i + n] == data[i] && n < 255) ++n;
      if (data[i] == 0x90) {
        out.insert(out.end(), {0x90, 0x00});
        ++i;
      } else if (n >= 3) {
        out.insert(out.end(), {data[i], 0x90, static_cast<uint8_t>(n)});
        i += n;
      } else {
        out.push_back(data[i++]);
      }
    }
    return out;
  }

 private:
  static constexpr unsigned kNone = 0xFFFF;
  unsigned hash(unsigned prefix, uint8_t c) const {
    const uint32_t key = (prefix + c) & 0xFFFF;
    if (fast_hash_) return key * 15073 % 4096;
    const uint32_t m = key | 0x800;
    return (m * m >> 6) % 4096;
  }
  unsigned find(unsigned prefix, uint8_t c) const {
    for (unsigned slot = hash(prefix, c);; slot = next_[slot]) {
      if (used_[slot] && prefix_[slot] == prefix && byte_[slot] == c) return slot;
      if (!used_[slot] || next_[slot] == 0) return kNone;
    }
  }
  void enter(unsigned prefix, uint8_t c) {
    unsigned slot = hash(prefix, c);
    if (used_[slot]) {
      while (next_[slot]) slot = next_[slot];
      unsigned probe = (slot + 101) % 4096;
      while (used_[probe]) probe = (probe + 1) % 4096;
      next_[slot] = probe;
      slot = probe;
    }
    used_[slot] = true;
    prefix_[slot] = prefix;
    byte_[slot] = c;
    ++count_;
  }
  bool fast_hash_;
  unsigned count_ = 0;
  std::vector<bool> used_ = std::vector<bool>(4096);
  std::vector<unsigned> next_ = std::vector<unsigned>(4096), prefix_ = next_;
  std::vector<uint8_t> byte_ = std::vector<uint8_t>(4096);
};

TEST(ArcDecode, OlderCrunchingAgreesWithArc) {
  dos::ScopedTempDir tmp;
  const auto inputs = sample_inputs();
  // Small members, and text long enough to fill the string table.
  for (const char* name : {"text.txt", "tiny.txt", "runs.bin", "empty.txt"}) {
    const Bytes& data = inputs.at(name);
    std::vector<RawMember> members = {
        {5, "M5", OldCruncher(false).crunch(data), data},
        {6, "M6", OldCruncher(false).crunch(OldCruncher::run_length(data)), data},
        {7, "M7", OldCruncher(true).crunch(OldCruncher::run_length(data)), data},
    };
    const Bytes archive = make_archive(members);
    test::write_bytes("OLD.ARC", archive);
    // arc makes up a byte for crunched data of nothing; its writer stores empty files.
    const bool oracle = test::have_program("arc") && !data.empty();
    for (const MemberHeader& m : read_members(archive)) {
      EXPECT_TRUE(decode(m, archive) == data) << name << " method " << int(m.method);
      if (oracle) {
        EXPECT_TRUE(arc_print("OLD.ARC", m.name) == data) << name << " method " << int(m.method);
      }
    }
  }
}

TEST(ArcDecode, RunLengthFollowsArc) {
  // Checked against arc p: 90h 00h is a literal 90h that does not become the
  // byte to repeat; before any byte the byte to repeat is 00h; 90h 01h adds nothing.
  const struct {
    Bytes packed;
    Bytes original;
  } cases[] = {
      {{0x41, 0x90, 0x05}, Bytes(5, 0x41)},
      {{0x41, 0x90, 0x00, 0x90, 0x05}, {0x41, 0x90, 0x41, 0x41, 0x41, 0x41}},
      {{0x90, 0x00, 0x90, 0x04}, {0x90, 0, 0, 0}},
      {{0x90, 0x03}, {0, 0}},
      {{0x41, 0x90, 0x01, 0x42}, {0x41, 0x42}},
      {{0x41, 0x90, 0xFF}, Bytes(255, 0x41)},
      {{0x41, 0x90}, {0x41}},  // a flag cut off at the end adds nothing
  };
  for (const auto& c : cases) {
    const Bytes archive = make_archive({{3, "R.BIN", c.packed, c.original}});
    EXPECT_TRUE(decode(read_members(archive)[0], archive) == c.original)
        << "packed size " << c.packed.size() << " first " << int(c.packed[1]);
  }
}

// 9-bit codes from the low bit up, as the first group of an LZW stream.
Bytes nine_bit_codes(const std::vector<unsigned>& codes) {
  Bytes out;
  uint32_t acc = 0;
  int bits = 0;
  for (unsigned c : codes) {
    acc |= c << bits;
    bits += 9;
    while (bits >= 8) {
      out.push_back(static_cast<uint8_t>(acc));
      acc >>= 8;
      bits -= 8;
    }
  }
  if (bits) out.push_back(static_cast<uint8_t>(acc));
  return out;
}

TEST(ArcDecode, HandMadeLzwStreams) {
  // "ABABABA": A B 257(AB) 259(ABA, the string being defined).
  Bytes squashed = nine_bit_codes({'A', 'B', 257, 259});
  Bytes archive = make_archive({{9, "L.TXT", squashed, test::bytes_of("ABABABA")}});
  EXPECT_TRUE(decode(read_members(archive)[0], archive) == test::bytes_of("ABABABA"));
  // Crunched: the code width byte, then the same codes through run-length.
  Bytes crunched = squashed;
  crunched.insert(crunched.begin(), 12);
  archive = make_archive({{8, "L.TXT", crunched, test::bytes_of("ABABABA")}});
  EXPECT_TRUE(decode(read_members(archive)[0], archive) == test::bytes_of("ABABABA"));
  // Crunched with 9-bit codes at most: a full table does not widen the codes.
  const std::vector<unsigned> a300(300, 'A');
  Bytes narrow = nine_bit_codes(a300);
  narrow.insert(narrow.begin(), 9);
  archive = make_archive({{8, "N.TXT", narrow, Bytes(300, 'A')}});
  EXPECT_TRUE(decode(read_members(archive)[0], archive) == Bytes(300, 'A'));
  // The older crunching: 'A' is slot 0A5h and "AA", being defined, slot D1Fh.
  archive = make_archive({{5, "O.TXT", {0x0A, 0x5D, 0x1F}, test::bytes_of("AAA")}});
  EXPECT_TRUE(decode(read_members(archive)[0], archive) == test::bytes_of("AAA"));
}

TEST(ArcDecode, RejectsBadData) {
  const Bytes abc = test::bytes_of("abc");
  RawMember bad_crc{2, "C.TXT", abc, test::bytes_of("abd")};
  RawMember longer{3, "L.TXT", {0x41, 0x90, 0xFF}, Bytes(10, 0x41)};
  RawMember shorter{2, "S.TXT", abc, abc};
  shorter.original_size = 0xFFFFFFFF;  // a claimed 4 GiB: nothing may be sized by it
  Bytes ahead = nine_bit_codes({'A', 300});
  Bytes after_clear = nine_bit_codes({'A', 256});
  after_clear.resize(9);        // the rest of the group is abandoned at a clear
  after_clear.push_back(0x02);  // then a 9-bit code 258 in a fresh group
  after_clear.push_back(0x01);
  Bytes width = {13};
  width.insert(width.end(), ahead.begin(), ahead.end());
  Bytes deep_tree = {1, 0, 5, 0, 0xFF, 0xFF};  // node 0 points to node 5 of 1
  Bytes wide_leaf = {1, 0, 0xFD, 0xFE, 0xFF, 0xFF};  // leaf value 258
  const struct {
    RawMember member;
    const char* message;
  } cases[] = {
      {bad_crc, "C.TXT: bad CRC"},
      {longer, "L.TXT: data is longer than the header says"},
      {shorter, "S.TXT: data is shorter than the header says (3 of 4294967295 bytes)"},
      {{9, "P.TXT", ahead, abc}, "P.TXT: LZW code points past the table"},
      {{9, "F.TXT", nine_bit_codes({300}), abc}, "not a byte"},
      {{9, "K.TXT", after_clear, abc}, "K.TXT: LZW code after a clear is not a byte"},
      {{8, "W.TXT", width, abc}, "W.TXT: crunched with 13-bit codes"},
      {{8, "E.TXT", {}, abc}, "E.TXT: crunched data is empty"},
      {{4, "T.TXT", deep_tree, abc}, "T.TXT: squeezed tree is damaged"},
      {{4, "V.TXT", wide_leaf, abc}, "V.TXT: squeezed tree is damaged"},
      {{4, "N.TXT", {0x01, 0x02}, abc}, "N.TXT: squeezed tree has 513 nodes"},
      {{4, "U.TXT", {0x02, 0x00, 0, 0}, abc}, "U.TXT: squeezed tree is truncated"},
      {{5, "O.TXT", {0xFF, 0xF0}, abc}, "O.TXT: crunched data starts with an unknown code"},
      // 'A' (slot 0A5h), then the empty slot 001h where only D1Fh could be named.
      {{5, "Q.TXT", {0x0A, 0x50, 0x01}, abc}, "Q.TXT: crunched code names an empty slot"},
      {{10, "Z.TXT", abc, abc}, "Z.TXT: unsupported method 10 (crushed)"},
  };
  for (const auto& c : cases) {
    const Bytes archive = make_archive({c.member});
    try {
      decode(read_members(archive)[0], archive);
      ADD_FAILURE() << c.member.name << ": accepted";
    } catch (const ArcError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.member.name << ": " << e.what();
    }
  }
}

TEST(ArcDecode, SqueezedTreeOfNothingIsEmpty) {
  const Bytes archive = make_archive({{4, "E.TXT", {0, 0}, {}}});
  EXPECT_TRUE(decode(read_members(archive)[0], archive).empty());
}

}  // namespace
}  // namespace arc
