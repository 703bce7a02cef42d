// The LZH decoder: round trips through our encoder; the archives jlha writes
// at test time and the DOS-era fixtures, decoded as liblhasa decodes them; the
// older methods from the test writers, which liblhasa confirms; damaged and
// hand-made streams, refused with LzhError; and the liberties real writers
// take, which it accepts.
#include "formats/lzh/decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dos/scoped_temp_dir.h"
#include "formats/lzh/bit_reader.h"
#include "formats/lzh/crc16.h"
#include "formats/lzh/encoder.h"
#include "formats/lzh/header.h"
#include "formats/lzh/huffman_table.h"
#include "formats/lzh/lhasa_check.h"
#include "formats/lzh/lzh_error.h"
#include "formats/lzh/test_method_writers.h"
#include "testing/datagen.h"

namespace lzh {
namespace {

using testing::Bytes;
using testing::HandBlock;
using testing::VectorSink;

const std::filesystem::path kFixtures = ZUBERIX_SOURCE_DIR "/../shared/fixtures";

// Yields its bytes `piece` at a time (all it is asked for when 0), so that
// the bit reader also takes its path for the end of a piece.
struct PieceSource : ByteSource {
  PieceSource(const Bytes& b, size_t p) : bytes(b), piece(p) {}
  size_t read(uint8_t* data, size_t size) override {
    size_t n = std::min(size, bytes.size() - at);
    if (piece) n = std::min(n, piece);
    if (n > 0) std::memcpy(data, bytes.data() + at, n);
    at += n;
    return n;
  }
  const Bytes& bytes;
  size_t piece;
  size_t at = 0;
};

struct MeasuringSink : ByteSink {
  void write(const uint8_t* data, size_t size) override {
    out.insert(out.end(), data, data + size);
    largest = std::max(largest, size);
  }
  Bytes out;
  size_t largest = 0;
};

struct Decoded {
  Bytes out;            // what reached the sink, also when decoding failed
  DecodeResult result;
  std::string error;    // the LzhError's message; empty when it decoded
  size_t largest = 0;   // the largest single write
};

Decoded decode(std::string_view method, const Bytes& packed, uint32_t size, size_t piece = 0) {
  PieceSource source(packed, piece);
  MeasuringSink sink;
  Decoded d;
  try {
    d.result = decode_member(method, source, size, sink);
  } catch (const LzhError& e) {
    d.error = e.what();
  }
  d.out = std::move(sink.out);
  d.largest = sink.largest;
  return d;
}

uint16_t crc_of(const Bytes& b) { return crc16(0, b.data(), b.size()); }

using datagen::machine_code;
using datagen::noise;
using datagen::repeat;
using datagen::text;

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes encode_with(Method method, const Bytes& data) {
  PieceSource source(data, 0);
  VectorSink sink;
  encode(source, sink, method, UINT64_MAX);
  return sink.out;
}

Bytes slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// One member of data, packed by method, as liblhasa decodes it.
Bytes lhasa_decode(std::string_view method, const Bytes& packed, const Bytes& data) {
  Bytes archive = make_level1_header({method, "DATA.BIN", packed.size(), data.size(), crc_of(data), {0x5821, 0}});
  archive = concat(archive, packed);
  archive.push_back(0);
  PieceSource source(archive, 0);
  Bytes out;
  try {
    auto members = check_with_lhasa(source, [&](const CheckedMember&, std::string_view piece) {
      out.insert(out.end(), piece.begin(), piece.end());
    });
    EXPECT_EQ(members.size(), 1u);
  } catch (const LzhError& e) {
    ADD_FAILURE() << "liblhasa: " << e.what();
  }
  return out;
}

bool have_program(const std::string& name) {
  return std::system(("command -v '" + name + "' >/dev/null 2>&1").c_str()) == 0;
}

const MethodInfo kLh4Info = {"-lh4-", 12, 14, 4};

TEST(LzhDecoder, RoundTripsOurEncoder) {
  struct Case {
    const char* what;
    Bytes data;
  };
  const std::vector<Case> cases = {
      {"empty", {}},
      {"one byte", {'A'}},
      {"one byte repeated", Bytes(300000, 'x')},
      {"random", noise(100000, 1)},
      {"text", text(200000, 2)},
      {"machine code", machine_code(300000, 3)},
      {"8 KiB + 1", text(8193, 4)},
      {"64 KiB + 1", machine_code(65537, 5)},
      // Short matches do not pay on 5-bit bytes: blocks are cut at 65535 codes.
      {"more codes than a block holds", noise(300000, 6, 32)},
      // Copies from exactly one window back.
      {"period of 8 KiB", repeat(noise(8192, 7), 4)},
      {"period of 32 KiB", repeat(noise(32768, 8), 3)},
      {"period of 64 KiB", repeat(noise(65536, 9), 3)},
      // Copies that overlap what they write, byte by byte and eight at a time.
      {"period of 3", repeat(Bytes{'a', 'b', 'c'}, 30000)},
      {"period of 7", repeat(noise(7, 10), 20000)},
      {"period of 9", repeat(noise(9, 11), 20000)},
  };
  for (Method method : {Method::kLh5, Method::kLh6, Method::kLh7}) {
    const char* id = method_info(method).id;
    for (const Case& c : cases) {
      Bytes packed = encode_with(method, c.data);
      for (size_t piece : {0, 5}) {
        SCOPED_TRACE(std::string(id) + " " + c.what + " in pieces of " + std::to_string(piece));
        Decoded d = decode(id, packed, static_cast<uint32_t>(c.data.size()), piece);
        ASSERT_EQ(d.error, "");
        EXPECT_TRUE(d.out == c.data);
        EXPECT_EQ(d.result.crc, crc_of(c.data));
        EXPECT_EQ(d.result.packed_used, packed.size());
        EXPECT_LE(d.largest, size_t{65536});
      }
      // The same from the packed bytes in memory.
      MeasuringSink sink;
      DecodeResult r = decode_member(id, std::span<const uint8_t>(packed), static_cast<uint32_t>(c.data.size()), sink);
      EXPECT_TRUE(sink.out == c.data) << id << " " << c.what << " from memory";
      EXPECT_EQ(r.packed_used, packed.size()) << id << " " << c.what << " from memory";
    }
  }
}

// The test writers' output decodes through liblhasa to the input, which
// shows they write the methods right; ours must then give the same bytes.
TEST(LzhDecoder, DecodesOlderMethodsAsLhasaDoes) {
  struct Writer {
    const char* method;
    Bytes (*write)(const Bytes&);
    Bytes preset;  // what the window starts with
  };
  const std::vector<Writer> writers = {
      {"-lh1-", testing::write_lh1, testing::lh1_preset()},
      {"-lh4-", testing::write_lh4, {}},
      {"-lzs-", testing::write_lzs, testing::lzs_preset()},
      {"-lz5-", testing::write_lz5, testing::lz5_preset()},
  };
  for (const Writer& w : writers) {
    struct Case {
      std::string what;
      Bytes data;
    };
    std::vector<Case> cases = {
        {"empty", {}},
        {"one byte", {'A'}},
        {"text", text(60000, 20)},
        {"machine code", machine_code(100000, 21)},
        // -lh1-'s code tree is rebuilt each 32768 - 314 symbols.
        {"random", noise(100000, 22)},
        {"one byte repeated", Bytes(50000, 'x')},
    };
    if (!w.preset.empty()) {
      // Copies from the preset, at its start and its end.
      Bytes from_preset(w.preset.begin(), w.preset.begin() + 600);
      from_preset = concat(from_preset, text(3000, 23));
      from_preset = concat(from_preset, Bytes(w.preset.end() - 40, w.preset.end()));
      cases.push_back({"the preset's bytes", from_preset});
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(w.method) + " " + c.what);
      Bytes packed = w.write(c.data);
      ASSERT_TRUE(lhasa_decode(w.method, packed, c.data) == c.data) << "the test writer is wrong";
      Decoded d = decode(w.method, packed, static_cast<uint32_t>(c.data.size()), c.what == "text" ? 3 : 0);
      ASSERT_EQ(d.error, "");
      EXPECT_TRUE(d.out == c.data);
      EXPECT_EQ(d.result.crc, crc_of(c.data));
    }
  }
  // The preset case did copy from the preset.
  Bytes spaces_first = concat(Bytes(100, ' '), text(1000, 24));
  EXPECT_TRUE(testing::parse_lh1(spaces_first).reached_preset);
  EXPECT_TRUE(testing::parse_lzs(spaces_first).reached_preset);
  EXPECT_TRUE(testing::parse_lz5(concat(Bytes(13, 7), spaces_first)).reached_preset);
}

TEST(LzhDecoder, DecodesWhatJlhaWrites) {
  if (!have_program("jlha")) GTEST_SKIP() << "jlha not installed";
  dos::ScopedTempDir dir;
  const std::map<std::string, Bytes> files = {
      {"TEXT.TXT", text(150000, 30)},     {"CODE.BIN", machine_code(200000, 31)},
      {"NOISE.BIN", noise(20000, 32)},    {"EMPTY.TXT", {}},
      {"ONE.TXT", {'x'}},                 {"ZEROS.DAT", Bytes(100000, 0)},
  };
  std::string names;
  for (const auto& [name, data] : files) {
    dos::ScopedTempDir::write(name, std::string(data.begin(), data.end()));
    names += " " + name;
  }
  std::set<std::string> methods;
  for (const char* option : {"o5", "o6", "o7", "z"}) {
    const std::string archive = std::string("J_") + option + ".LZH";
    const std::string command = "jlha a" + std::string(option) + " " + archive + names + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    Bytes bytes = slurp(archive);
    std::vector<MemberHeader> members = read_members(bytes);
    EXPECT_EQ(members.size(), files.size()) << archive;
    for (const MemberHeader& m : members) {
      SCOPED_TRACE(archive + " " + m.name + " " + m.method);
      methods.insert(m.method);
      auto file = files.find(m.name);
      ASSERT_NE(file, files.end());
      Bytes packed(bytes.begin() + static_cast<ptrdiff_t>(m.offset + m.header_size),
                   bytes.begin() + static_cast<ptrdiff_t>(m.offset + m.member_size()));
      Decoded d = decode(m.method, packed, m.original_size);
      ASSERT_EQ(d.error, "");
      EXPECT_TRUE(d.out == file->second);
      EXPECT_EQ(d.result.crc, m.crc);
    }
  }
  for (const char* m : {"-lh0-", "-lh5-", "-lh6-", "-lh7-"}) EXPECT_TRUE(methods.count(m)) << m;
}

struct FixtureMember {
  std::string method;
  uint64_t data_offset = 0, packed_size = 0;
  uint32_t original_size = 0;
  uint16_t crc = 0;
};

uint32_t u32_at(const Bytes& b, size_t at) {
  return b[at] | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

// The members of an archive: levels 0-2 through our header reader, level 3
// (which it refuses) read here: a 4-byte total header size at 24 and a packed
// size that counts the data alone.
std::vector<FixtureMember> fixture_members(const Bytes& archive) {
  std::vector<FixtureMember> out;
  if (archive.size() > 28 && archive[20] == 3) {
    for (size_t at = 0; at + 28 < archive.size() && archive[at] != 0;) {
      FixtureMember m;
      m.method.assign(archive.begin() + static_cast<ptrdiff_t>(at + 2), archive.begin() + static_cast<ptrdiff_t>(at + 7));
      m.packed_size = u32_at(archive, at + 7);
      m.original_size = u32_at(archive, at + 11);
      m.crc = static_cast<uint16_t>(archive[at + 21] | archive[at + 22] << 8);
      m.data_offset = at + u32_at(archive, at + 24);
      out.push_back(m);
      at = m.data_offset + m.packed_size;
    }
    return out;
  }
  for (const MemberHeader& h : read_members(archive))
    out.push_back({h.method, h.offset + h.header_size, h.packed_size, h.original_size, h.crc});
  return out;
}

TEST(LzhDecoder, DecodesDosEraFixturesAsLhasaDoes) {
  if (!std::filesystem::is_directory(kFixtures)) GTEST_SKIP() << "../shared/fixtures absent";
  std::set<std::string> methods;
  for (const auto& e : std::filesystem::directory_iterator(kFixtures)) {
    if (e.path().extension() != ".LZH") continue;
    SCOPED_TRACE(e.path().filename().string());
    const Bytes archive = slurp(e.path());
    // liblhasa's bytes, all members in a row, cut by the lengths it reports.
    PieceSource source(archive, 0);
    Bytes all;
    std::vector<CheckedMember> theirs = check_with_lhasa(source, [&](const CheckedMember&, std::string_view piece) {
      all.insert(all.end(), piece.begin(), piece.end());
    });
    std::vector<FixtureMember> ours = fixture_members(archive);
    ASSERT_EQ(ours.size(), theirs.size());
    size_t at = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
      const FixtureMember& m = ours[i];
      SCOPED_TRACE(theirs[i].path + " " + m.method);
      methods.insert(m.method);
      Bytes packed(archive.begin() + static_cast<ptrdiff_t>(m.data_offset),
                   archive.begin() + static_cast<ptrdiff_t>(m.data_offset + m.packed_size));
      Decoded d = decode(m.method, packed, m.original_size, i % 2 ? 7 : 0);
      ASSERT_EQ(d.error, "");
      ASSERT_LE(at + theirs[i].length, all.size());
      EXPECT_TRUE(d.out == Bytes(all.begin() + static_cast<ptrdiff_t>(at),
                                 all.begin() + static_cast<ptrdiff_t>(at + theirs[i].length)));
      if (m.method != "-lhd-") {
        EXPECT_EQ(d.result.crc, m.crc);
      }
      // What real writers leave after the last code: at most a spare byte.
      EXPECT_LE(m.packed_size - d.result.packed_used, 1u);
      at += theirs[i].length;
    }
  }
  for (const char* m : {"-lh0-", "-lh1-", "-lh5-", "-lh6-", "-lh7-", "-lhd-"}) EXPECT_TRUE(methods.count(m)) << m;
}

// Lengths of a complete code over n symbols: the shortest lengths possible.
std::vector<uint8_t> complete_lengths(int n) {
  int k = 0;
  while ((2 << k) <= n) ++k;  // 2^k <= n < 2^(k+1)
  const int longer = 2 * (n - (1 << k));
  std::vector<uint8_t> lengths(static_cast<size_t>(n - longer), static_cast<uint8_t>(k));
  lengths.insert(lengths.end(), static_cast<size_t>(longer), static_cast<uint8_t>(k + 1));
  return lengths;
}

// A block with a literal/length tree of the 16 literals 'a' to 'p' and the
// copy lengths 3 to 18 (5 bits each) and a complete position tree.
HandBlock simple_block(const MethodInfo& method, std::vector<Token> tokens) {
  HandBlock b;
  b.literal.assign(256 + 16, 0);
  std::fill_n(b.literal.begin() + 'a', 16, 5);
  std::fill_n(b.literal.begin() + 256, 16, 5);
  b.position = complete_lengths(method.position_codes);
  b.tokens = std::move(tokens);
  return b;
}

Bytes hand_stream(const std::vector<HandBlock>& blocks, const MethodInfo& method) {
  VectorSink sink;
  BitWriter out(sink);
  for (const HandBlock& b : blocks) testing::write_hand_block(out, b, method);
  out.flush();
  return sink.out;
}

Token literal(char c) { return {0, 0, static_cast<uint8_t>(c)}; }
Token copy(uint32_t distance, uint16_t length) { return {distance, length, 0}; }

std::vector<Token> literals(size_t n) {
  std::vector<Token> t;
  for (size_t i = 0; i < n; ++i) t.push_back(literal(static_cast<char>('a' + i % 16)));
  return t;
}

Bytes bits_of(std::initializer_list<std::pair<int, uint32_t>> fields) {
  VectorSink sink;
  BitWriter out(sink);
  for (auto [bits, value] : fields) out.put(bits, value);
  out.flush();
  return sink.out;
}

TEST(LzhDecoder, RefusesDamagedData) {
  struct Case {
    std::string what;
    std::string method;
    Bytes packed;
    uint32_t size;
    std::string message;  // part of the LzhError's text
  };
  std::vector<Case> cases;
  const MethodInfo& lh5 = method_info(Method::kLh5);
  auto hand = [&](const std::string& what, const HandBlock& b, uint32_t size, const std::string& message,
                  const MethodInfo& method = method_info(Method::kLh5)) {
    cases.push_back({what, method.id, hand_stream({b}, method), size, message});
  };

  hand("a copy before the start", simple_block(lh5, {literal('a'), copy(2, 3)}), 4,
       "a copy from before the start of the member");
  hand("a copy as the first code", simple_block(lh5, {copy(1, 3)}), 3, "before the start of the member");
  std::vector<Token> far = literals(5000);
  far.push_back(copy(4097, 3));
  hand("-lh4- copy from beyond its window", simple_block(kLh4Info, far), 5003, "a copy from beyond the window",
       kLh4Info);
  hand("a copy past the size", simple_block(lh5, {literal('a'), copy(1, 10)}), 5, "a copy past the member's size");
  hand("more codes than the size", simple_block(lh5, literals(3)), 2, "more codes than the member's size takes");
  HandBlock empty = simple_block(lh5, {});
  hand("a block of no codes", empty, 1, "a block of no codes");

  HandBlock incomplete = simple_block(lh5, literals(4));
  std::fill_n(incomplete.literal.begin() + 256, 16, 0);
  hand("incomplete literal/length tree", incomplete, 4, "bad literal/length tree: not a complete code");
  HandBlock overfull = simple_block(lh5, literals(4));
  std::fill_n(overfull.literal.begin() + 'A', 10, 5);
  hand("over-full literal/length tree", overfull, 4, "bad literal/length tree: not a complete code");
  HandBlock single_out = simple_block(lh5, literals(4));
  single_out.literal_single = 510;
  hand("one-symbol literal/length tree of symbol 510", single_out, 4,
       "bad literal/length tree: a symbol it does not have");
  HandBlock beyond_510 = simple_block(lh5, literals(4));
  beyond_510.literal.resize(511, 0);
  beyond_510.literal[510] = 5;
  std::fill_n(beyond_510.literal.begin() + 256, 16, 0);
  std::fill_n(beyond_510.literal.begin() + 256, 15, 5);
  hand("a length for symbol 510", beyond_510, 4, "bad literal/length tree: a symbol it does not have");
  HandBlock run_past = simple_block(lh5, literals(4));
  run_past.literal.assign(19, 0);
  run_past.literal_pre = {{2, 0}};  // 20 zero lengths in a count of 19
  hand("zero lengths past the count", run_past, 4, "bad literal/length tree: zero lengths past its count");

  HandBlock overfull_pre = simple_block(lh5, literals(4));
  overfull_pre.pre.assign(19, 4);
  hand("over-full pre-tree", overfull_pre, 4, "bad pre-tree: not a complete code");
  HandBlock long_pre = simple_block(lh5, literals(4));
  long_pre.pre[18] = 17;
  hand("a pre-tree code of 17 bits", long_pre, 4, "bad pre-tree: a code longer than 16 bits");
  HandBlock pre_single = simple_block(lh5, literals(4));
  pre_single.pre_single = 19;
  hand("one-symbol pre-tree of symbol 19", pre_single, 4, "bad pre-tree: a symbol it does not have");

  HandBlock incomplete_position = simple_block(lh5, {literal('a'), copy(1, 3)});
  incomplete_position.position = {1};
  hand("incomplete position tree", incomplete_position, 4, "bad position tree: not a complete code");
  HandBlock position_extra = simple_block(lh5, {literal('a'), copy(1, 3)});
  position_extra.position = complete_lengths(15);  // one symbol more than -lh5- has
  hand("a length for position code 14 of -lh5-", position_extra, 4, "bad position tree: a symbol it does not have");
  HandBlock position_single = simple_block(lh5, {literal('a'), copy(1, 3)});
  position_single.position_single = 14;
  hand("one-symbol position tree of code 14", position_single, 4, "bad position tree: a symbol it does not have");

  // Members of our encoder, cut short or given the wrong size.
  const Bytes data = concat(text(20000, 40), machine_code(20000, 41));
  for (Method method : {Method::kLh5, Method::kLh6, Method::kLh7}) {
    const std::string id = method_info(method).id;
    const Bytes packed = encode_with(method, data);
    const uint32_t size = static_cast<uint32_t>(data.size());
    for (size_t keep : {size_t{0}, size_t{1}, packed.size() / 2, packed.size() - 1})
      cases.push_back({id + " cut to " + std::to_string(keep) + " bytes", id,
                       Bytes(packed.begin(), packed.begin() + static_cast<ptrdiff_t>(keep)), size, "data ends early"});
    cases.push_back({id + " one byte short of its size", id, packed, size + 1, id + " data ends early"});
    cases.push_back({id + " one byte over its size", id, packed, size - 1, "the member's size"});
  }
  // -lh1- ends in a copy here, so a size one short ends inside it.
  const Bytes lh1_data = concat(text(20000, 42), Bytes(100, 'z'));
  const Bytes lh1 = testing::write_lh1(lh1_data);
  const uint32_t lh1_size = static_cast<uint32_t>(lh1_data.size());
  cases.push_back({"-lh1- cut by half", "-lh1-", Bytes(lh1.begin(), lh1.begin() + static_cast<ptrdiff_t>(lh1.size() / 2)),
                   lh1_size, "-lh1- data ends early"});
  cases.push_back({"-lh1- one byte short of its size", "-lh1-", lh1, lh1_size + 1, "-lh1- data ends early"});
  cases.push_back({"-lh1- one byte over its size", "-lh1-", lh1, lh1_size - 1, "a copy past the member's size"});
  cases.push_back({"-lh1- copy from before the spaces", "-lh1-", testing::write_lh1_tokens({copy(4037, 3)}), 3,
                   "a copy from before the start of the window"});
  using Writer = Bytes (*)(const Bytes&);
  for (const auto& [id, write] : {std::pair<const char*, Writer>{"-lzs-", testing::write_lzs}, {"-lz5-", testing::write_lz5}}) {
    const Bytes packed = write(lh1_data);
    cases.push_back({std::string(id) + " cut by half", id,
                     Bytes(packed.begin(), packed.begin() + static_cast<ptrdiff_t>(packed.size() / 2)), lh1_size,
                     std::string(id) + " data ends early"});
    cases.push_back({std::string(id) + " one byte over its size", id, packed, lh1_size - 1,
                     "a copy past the member's size"});
  }
  cases.push_back({"stored data short of its size", "-lh0-", {'a', 'b', 'c'}, 4, "-lh0- data ends early"});
  cases.push_back({"a directory with a size", "-lhd-", {}, 1, "a directory with a size"});

  for (const Case& c : cases) {
    Decoded d = decode(c.method, c.packed, c.size);
    EXPECT_NE(d.error.find(c.message), std::string::npos) << c.what << ": \"" << d.error << "\"";
    EXPECT_LE(d.out.size(), c.size) << c.what;
  }
}

// Every bit of a member flipped in turn (and a few bytes overwritten): the
// decoder gives exactly the member's size or refuses with LzhError, and
// never writes more.
TEST(LzhDecoder, SurvivesFlippedBits) {
  const Bytes data = concat(text(6000, 50), machine_code(6000, 51));
  const uint32_t size = static_cast<uint32_t>(data.size());
  std::vector<std::pair<std::string, Bytes>> members = {
      {"-lh1-", testing::write_lh1(data)}, {"-lh4-", testing::write_lh4(data)},
      {"-lzs-", testing::write_lzs(data)}, {"-lz5-", testing::write_lz5(data)}};
  for (Method m : {Method::kLh5, Method::kLh6, Method::kLh7}) members.push_back({method_info(m).id, encode_with(m, data)});
  std::mt19937 rng(52);
  for (const auto& member : members) {
    const std::string& method = member.first;
    const Bytes& packed = member.second;
    int refused = 0, tries = 0;
    auto check = [&](const Bytes& damaged, const std::string& what) {
      Decoded d = decode(method, damaged, size);
      ++tries;
      if (!d.error.empty()) ++refused;
      if (d.error.empty()) {
        EXPECT_EQ(d.out.size(), size) << method << " " << what;
      }
      EXPECT_LE(d.out.size(), size) << method << " " << what;
    };
    // Every bit of the first 64 bytes (the trees), then one bit in 64 of the rest.
    for (size_t bit = 0; bit < packed.size() * 8; bit += bit < 512 ? 1 : 61) {
      Bytes damaged = packed;
      damaged[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
      check(damaged, "bit " + std::to_string(bit));
    }
    for (int k = 0; k < 100; ++k) {
      Bytes damaged = packed;
      size_t at = rng() % damaged.size(), n = 1 + rng() % 8;
      for (size_t i = at; i < std::min(damaged.size(), at + n); ++i) damaged[i] = static_cast<uint8_t>(rng());
      check(damaged, "bytes at " + std::to_string(at));
    }
    // Damage to a Huffman-coded stream is seldom silent.
    if (method != "-lzs-" && method != "-lz5-") {
      EXPECT_GT(refused, tries / 4) << method;
    }
  }
}

TEST(LzhDecoder, AcceptsWhatRealWritersLeave) {
  struct Case {
    std::string what;
    std::string method;
    Bytes packed;
    Bytes expected;
    uint64_t packed_used;
  };
  std::vector<Case> cases;
  const Bytes data = text(30000, 60);
  const Bytes lh5 = encode_with(Method::kLh5, data);
  cases.push_back({"spare bytes after the last code", "-lh5-", concat(lh5, {0xFF, 0x00, 0x12}), data, lh5.size()});
  const Bytes lh1 = testing::write_lh1(data);
  cases.push_back({"-lh1- spare bytes after the last code", "-lh1-", concat(lh1, {0xFF}), data, lh1.size()});

  // An old writer's pre-tree of three lengths whose 2-bit field skips three
  // more: past its count, harmless.
  HandBlock skip_past;
  skip_past.pre = {1, 2, 2};
  skip_past.pre_skip = 3;
  skip_past.literal_single = 'a';
  skip_past.position_single = 0;
  skip_past.tokens = {literal('a'), literal('a'), literal('a'), literal('a'), literal('a')};
  cases.push_back({"a pre-tree skip past its count", "-lh5-", hand_stream({skip_past}, method_info(Method::kLh5)),
                   Bytes(5, 'a'), 0});
  // Counts that send a zero length for a symbol more than the tree has.
  for (Method m : {Method::kLh5, Method::kLh7}) {
    const MethodInfo& info = method_info(m);
    HandBlock extra = simple_block(info, {literal('a'), literal('b'), copy(2, 4)});
    extra.position.push_back(0);
    cases.push_back({std::string(info.id) + " position count of " + std::to_string(extra.position.size()), info.id,
                     hand_stream({extra}, info), {'a', 'b', 'a', 'b', 'a', 'b'}, 0});
  }
  HandBlock literal_511 = simple_block(method_info(Method::kLh5), {literal('p')});
  literal_511.literal.resize(511, 0);
  cases.push_back({"literal/length count of 511", "-lh5-", hand_stream({literal_511}, method_info(Method::kLh5)),
                   {'p'}, 0});
  // Two blocks, the second with other trees.
  std::vector<HandBlock> two = {simple_block(method_info(Method::kLh6), {literal('c'), copy(1, 18)}), {}};
  two[1].literal_single = 'z';
  two[1].position_single = 0;
  two[1].tokens = {literal('z')};
  Bytes two_out(19, 'c');
  two_out.push_back('z');
  cases.push_back({"two blocks", "-lh6-", hand_stream(two, method_info(Method::kLh6)), two_out, 0});
  cases.push_back({"-lh1- copy from the preset spaces", "-lh1-", testing::write_lh1_tokens({copy(4036, 3), literal('x')}),
                   {' ', ' ', ' ', 'x'}, 0});
  // LArc's rings are filled whole before the first byte: a first copy may
  // read the places from where writing starts to the ring's end, and across
  // it (the bytes lhasa gives for the same streams).
  cases.push_back({"-lzs- copy from the ring ahead of the first byte", "-lzs-",
                   bits_of({{1, 0}, {11, 2031 + 5}, {4, 1}}), Bytes(3, ' '), 0});
  cases.push_back({"-lz5- copy from the ring ahead of the first byte", "-lz5-", {0x00, 0xF3, 0xF0}, Bytes(3, 0), 0});
  cases.push_back({"-lz5- copy from the preset's spaces", "-lz5-", {0x00, 0xA0, 0xF0}, Bytes(3, ' '), 0});
  Bytes across_end(14, 0);
  across_end.insert(across_end.end(), 4, 1);
  cases.push_back({"-lz5- copy across the ring's end", "-lz5-", {0x00, 0xFF, 0xFF}, across_end, 0});
  cases.push_back({"an empty member with data", "-lh5-", {0xDE, 0xAD}, {}, 0});
  cases.push_back({"stored data longer than its size", "-lh0-", {'a', 'b', 'c', 'd'}, {'a', 'b', 'c'}, 3});
  cases.push_back({"a directory", "-lhd-", {}, {}, 0});

  for (const Case& c : cases) {
    Decoded d = decode(c.method, c.packed, static_cast<uint32_t>(c.expected.size()));
    EXPECT_EQ(d.error, "") << c.what;
    EXPECT_TRUE(d.out == c.expected) << c.what;
    EXPECT_EQ(d.result.crc, crc_of(c.expected)) << c.what;
    if (c.packed_used) {
      EXPECT_EQ(d.result.packed_used, c.packed_used) << c.what;
    }
  }
}

TEST(LzhDecoder, NamesTheMethodsItRefuses) {
  for (const char* m : {"-lh0-", "-lh1-", "-lh4-", "-lh5-", "-lh6-", "-lh7-", "-lhd-", "-lz4-", "-lzs-", "-lz5-",
                        "-pm0-"}) {
    EXPECT_TRUE(method_decodable(m)) << m;
    EXPECT_EQ(unsupported_method_message(m), "") << m;
  }
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"-lh2-", "-lh2- (dynamic Huffman with an 8 KiB window) is not supported"},
      {"-lh3-", "-lh3- (static Huffman with an 8 KiB window) is not supported"},
      {"-lh9-", "-lh9- (Joe Jared's LHA with a 128 KiB window) is not supported"},
      {"-lhx-", "-lhx- (an extension of later archivers) is not supported"},
      {"-lz2-", "-lz2- (LArc) is not supported"},
      {"-pm1-", "-pm1- (PMarc) is not supported"},
      {"-pm2-", "-pm2- (PMarc) is not supported"},
      {"-LH5-", "-LH5- is not a known LZH method"},
      {"-lh5", "-lh5 is not a known LZH method"},
      {std::string("-l\x01" "5-"), "-l\\x015- is not a known LZH method"},
  };
  for (const auto& [method, message] : refused) {
    EXPECT_FALSE(method_decodable(method)) << method;
    EXPECT_EQ(unsupported_method_message(method), message);
    EXPECT_EQ(decode(method, {0}, 1).error, message);
  }
}

// Every symbol of codes up to 16 bits decodes through one lookup or two,
// whatever the first lookup's width; lengths that are no complete prefix
// code are refused.
TEST(LzhHuffmanTable, DecodesEveryCodeAndRefusesBadLengths) {
  std::vector<std::pair<const char*, std::vector<uint8_t>>> codes;
  std::vector<uint8_t> deep;  // 1, 2, ..., 15, 16, 16: the longest codes there are
  for (int len = 1; len <= 16; ++len) deep.push_back(static_cast<uint8_t>(len));
  deep.push_back(16);
  codes.push_back({"1 to 16 bits", deep});
  codes.push_back({"two", {1, 1}});
  codes.push_back({"flat 9 bits with gaps", [] {
                     std::vector<uint8_t> v(1024, 0);
                     for (int i = 0; i < 512; ++i) v[static_cast<size_t>(i) * 2 - static_cast<size_t>(i % 2)] = 9;
                     return v;
                   }()});
  std::vector<uint32_t> freq(510);
  std::mt19937 rng(70);
  for (auto& f : freq) f = rng() % 4 == 0 ? 0 : 1u << (rng() % 20);
  codes.push_back({"skewed 510", build_code(freq).lengths});
  for (const auto& [what, lengths] : codes) {
    HuffmanCode code = testing::canonical(lengths, lengths.size());
    std::vector<uint16_t> symbols;
    for (size_t s = 0; s < lengths.size(); ++s)
      if (lengths[s]) symbols.push_back(static_cast<uint16_t>(s));
    std::shuffle(symbols.begin(), symbols.end(), rng);
    VectorSink sink;
    BitWriter out(sink);
    for (uint16_t s : symbols) out.put(code.lengths[s], code.codes[s]);
    out.flush();
    for (int primary : {4, 8, 12}) {
      HuffmanTable table(primary);
      ASSERT_TRUE(table.build(lengths)) << what;
      PieceSource source(sink.out, 3);
      BitReader in(source, "test");
      for (uint16_t s : symbols) {
        in.refill();
        ASSERT_EQ(table.decode(in), s) << what << " primary " << primary;
      }
      EXPECT_EQ(in.bytes_used(), sink.out.size()) << what;
    }
  }
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> bad = {
      {"none", {0, 0, 0}}, {"one", {1}}, {"incomplete", {2, 2, 2}}, {"over-full", {1, 1, 1}},
      {"17 bits", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 17}}};
  for (const auto& [what, lengths] : bad) EXPECT_FALSE(HuffmanTable(8).build(lengths)) << what;
}

}  // namespace
}  // namespace lzh
