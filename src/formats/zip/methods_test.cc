// The bzip2, LZMA, xz, zstd and PPMd decoders on members that real writers made at
// test time (Python's zipfile, 7-Zip, and for xz and zstd, which no installed
// tool puts into a ZIP, a small writer of our own), and on damaged variants of
// those members, which must be refused with ZipError.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "dos/scoped_temp_dir.h"
#include "formats/zip/archive.h"
#include "formats/zip/test_sink.h"
#include "formats/zip/decoders.h"
#include "formats/zip/zip_error.h"
#include "testing/datagen.h"

namespace zip {
namespace {

namespace fs = std::filesystem;
using dos::ScopedTempDir;

// Python's zipfile for bzip2 and LZMA; for xz (Python's lzma) and zstd (the
// zstd tool) it packs the archive itself: local headers, central directory,
// end record.
const char* const kWriter = R"PY(
import lzma, struct, subprocess, sys, zipfile, zlib
kind, out, files = sys.argv[1], sys.argv[2], sys.argv[3:]
if kind in ("zipfile-bzip2", "zipfile-lzma"):
    method = zipfile.ZIP_BZIP2 if kind == "zipfile-bzip2" else zipfile.ZIP_LZMA
    with zipfile.ZipFile(out, "w", method) as z:
        for f in files:
            z.write(f)
    sys.exit(0)
body = directory = b""
for f in files:
    data = open(f, "rb").read()
    if kind == "xz":
        method, packed = 95, lzma.compress(data, format=lzma.FORMAT_XZ)
    else:
        method = 93
        packed = subprocess.run(["zstd", "-q", "-c", "-19", f], check=True, stdout=subprocess.PIPE).stdout
    crc, name, offset = zlib.crc32(data), f.encode(), len(body)
    body += struct.pack("<IHHHHHIIIHH", 0x04034B50, 63, 0, method, 0x6000, 0x2821, crc,
                        len(packed), len(data), len(name), 0) + name + packed
    directory += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 63, 63, 0, method, 0x6000, 0x2821,
                             crc, len(packed), len(data), len(name), 0, 0, 0, 0, 0, offset) + name
end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(files), len(files), len(directory), len(body), 0)
open(out, "wb").write(body + directory + end)
)PY";

const char* const kFiles = "EMPTY.TXT ONE.TXT LICENCE.TXT MIXED.DAT";

struct Maker {
  const char* name;
  const char* tool;  // skipped without it
  uint16_t method;
  const char* command;  // run in the work directory; %s is the archive's name
};

const Maker kMakers[] = {
    {"zipfile_bzip2", "python3", 12, "python3 writer.py zipfile-bzip2 %s "},
    {"zipfile_lzma", "python3", 14, "python3 writer.py zipfile-lzma %s "},
    {"sevenzip_bzip2", "7zz", 12, "7zz a -bd -bso0 -bsp0 -tzip -mm=BZip2 %s "},
    {"sevenzip_lzma", "7zz", 14, "7zz a -bd -bso0 -bsp0 -tzip -mm=LZMA %s "},
    {"sevenzip_lzma_no_eos", "7zz", 14, "7zz a -bd -bso0 -bsp0 -tzip -mm=LZMA:eos=off %s "},
    {"sevenzip_ppmd", "7zz", 98, "7zz a -bd -bso0 -bsp0 -tzip -mm=PPMd %s "},
    {"sevenzip_ppmd_order2_1m", "7zz", 98, "7zz a -bd -bso0 -bsp0 -tzip -mm=PPMd -mo=2 -mmem=1m %s "},
    // MIXED.DAT fills a model of 1 MiB many times over: it starts again each time.
    {"sevenzip_ppmd_order16_1m", "7zz", 98, "7zz a -bd -bso0 -bsp0 -tzip -mm=PPMd -mo=16 -mmem=1m %s "},
    {"sevenzip_ppmd_order10_64m", "7zz", 98, "7zz a -bd -bso0 -bsp0 -tzip -mm=PPMd -mo=10 -mmem=64m %s "},
    {"writer_xz", "python3", 95, "python3 writer.py xz %s "},
    {"writer_zstd", "zstd", 93, "python3 writer.py zstd %s "},
};

// gtest names the writer instead of dumping the struct's bytes.
void PrintTo(const Maker& maker, std::ostream* os) { *os << maker.name; }

bool have(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::span<const uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

uint32_t crc_of(const std::string& s) {
  return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(s.data()), uInt(s.size())));
}

// A few MB of text (licences, C headers) in pieces, with random bytes between:
// long matches, literals and incompressible stretches in one member.
std::string mixed_data() {
  std::vector<fs::path> texts;
  for (const char* dir : {"/usr/share/common-licenses", "/usr/include"}) {
    std::error_code ignored;
    for (const auto& e : fs::directory_iterator(dir, ignored))
      if (e.is_regular_file()) texts.push_back(e.path());
  }
  std::sort(texts.begin(), texts.end());
  std::string text;
  for (const fs::path& p : texts) {
    text += ScopedTempDir::read(p);
    if (text.size() > (3 << 20)) break;
  }
  if (text.empty()) text = "no text on this machine ";
  std::string out;
  for (size_t at = 0, seed = 12345; out.size() < (3u << 20); ++seed) {
    for (size_t i = 0; i < (200u << 10); ++i, ++at) out += text[at % text.size()];
    out += datagen::noise<std::string>(40u << 10, uint32_t(seed));
  }
  return out;
}

using testing::StringSink;

void decode(uint16_t method, uint16_t flags, const std::string& in, uint64_t out_size,
            formats::ByteSink& out) {
  switch (method) {
    case 12: bunzip2(as_bytes(in), out_size, out); break;
    case 14: unlzma(as_bytes(in), out_size, (flags & 2) != 0, out); break;
    case 93: unzstd(as_bytes(in), out_size, out); break;
    case 95: unxz(as_bytes(in), out_size, out); break;
    case 98: unppmd(as_bytes(in), out_size, out); break;
    default: throw std::logic_error("no decoder for method " + std::to_string(method));
  }
}

struct Member {
  std::string packed;
  uint16_t method = 0;
  uint16_t flags = 0;
  uint64_t size = 0;
  uint32_t crc = 0;
};

// One work directory with the inputs for the whole suite; each archive is
// made the first time a test asks for it.
class ZipMethods : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<ScopedTempDir>();
    inputs_ = {{"EMPTY.TXT", ""},
               {"ONE.TXT", "x"},
               {"LICENCE.TXT", ScopedTempDir::read("/usr/share/common-licenses/GPL-3")},
               {"MIXED.DAT", mixed_data()}};
    if (inputs_["LICENCE.TXT"].empty()) inputs_["LICENCE.TXT"] = std::string(30000, 'L');
    for (const auto& [name, data] : inputs_) ScopedTempDir::write(name, data);
    ScopedTempDir::write("writer.py", kWriter);
  }
  static void TearDownTestSuite() {
    archives_.clear();
    dir_.reset();
  }

  // The archive's bytes, made now unless made before; empty when the tool
  // failed (reported as a failure).
  static const std::string& archive(const Maker& maker) {
    auto found = archives_.find(maker.name);
    if (found != archives_.end()) return found->second;
    std::string zip = std::string(maker.name) + ".zip";
    char command[256];
    std::snprintf(command, sizeof command, maker.command, zip.c_str());
    std::string line = std::string(command) + kFiles + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(line.c_str()), 0) << line;
    return archives_[maker.name] = ScopedTempDir::read(zip);
  }

  static Member member(const Maker& maker, const std::string& name) {
    const std::string& bytes = archive(maker);
    Archive a(as_bytes(bytes));
    for (const Entry& e : a.entries()) {
      if (e.name != name) continue;
      return Member{bytes.substr(size_t(e.data), e.compressed_size), e.method, e.flags,
                    e.uncompressed_size, e.crc32};
    }
    ADD_FAILURE() << maker.name << ": no member " << name;
    return {};
  }

  static std::unique_ptr<ScopedTempDir> dir_;
  static std::map<std::string, std::string> inputs_;
  static std::map<std::string, std::string> archives_;
};

std::unique_ptr<ScopedTempDir> ZipMethods::dir_;
std::map<std::string, std::string> ZipMethods::inputs_;
std::map<std::string, std::string> ZipMethods::archives_;

class ZipMethodsByWriter : public ZipMethods, public ::testing::WithParamInterface<Maker> {
 protected:
  void SetUp() override {
    if (!have(GetParam().tool)) GTEST_SKIP() << GetParam().tool << " is not installed";
  }
};

TEST_P(ZipMethodsByWriter, EveryMemberDecodesToItsOriginal) {
  const Maker& maker = GetParam();
  const std::string& bytes = archive(maker);
  ASSERT_FALSE(bytes.empty()) << maker.name;
  Archive a(as_bytes(bytes));
  ASSERT_EQ(a.entries().size(), inputs_.size()) << maker.name;
  for (const Entry& e : a.entries()) {
    const std::string& original = inputs_.at(e.name);
    // 7-Zip stores what its method would not shrink (the empty and 1-byte
    // files); everything larger must have gone through the method.
    if (e.method == 0 && original.size() < 2) continue;
    ASSERT_EQ(e.method, maker.method) << maker.name << " " << e.name;
    StringSink sink;
    try {
      decode(e.method, e.flags, bytes.substr(size_t(e.data), e.compressed_size), e.uncompressed_size,
             sink);
    } catch (const ZipError& error) {
      ADD_FAILURE() << maker.name << " " << e.name << ": " << error.what();
      continue;
    }
    EXPECT_EQ(sink.text.size(), original.size()) << maker.name << " " << e.name;
    EXPECT_TRUE(sink.text == original) << maker.name << " " << e.name;
    EXPECT_EQ(crc_of(sink.text), e.crc32) << maker.name << " " << e.name;
    // Output comes in pieces, whatever size the member claims.
    EXPECT_LE(sink.largest, size_t(1) << 20) << maker.name << " " << e.name;
  }
}

enum class Expect {
  kOriginal,        // decodes to the original bytes
  kRefused,         // ZipError
  kRefusedOrWrong,  // ZipError, or bytes the caller's check of out_size and CRC-32 rejects
};

struct Variant {
  std::string what;
  std::string packed;
  uint64_t out_size;
  Expect expect;
  std::string message = "";  // a part of the ZipError's message, when given
};

// Runs one variant of a member; failures name the writer and the variant.
void check(const std::string& who, const Member& m, const Variant& v, const std::string& original) {
  StringSink sink;
  std::string tag = who + ", " + v.what;
  try {
    decode(m.method, m.flags, v.packed, v.out_size, sink);
  } catch (const ZipError& error) {
    EXPECT_NE(v.expect, Expect::kOriginal) << tag << ": " << error.what();
    EXPECT_NE(std::string(error.what()).find(v.message), std::string::npos)
        << tag << ": \"" << error.what() << "\" lacks \"" << v.message << "\"";
    return;
  }
  EXPECT_LE(sink.text.size(), v.out_size) << tag;
  switch (v.expect) {
    case Expect::kOriginal:
      EXPECT_TRUE(sink.text == original) << tag << ": " << sink.text.size() << " bytes";
      break;
    case Expect::kRefused:
      ADD_FAILURE() << tag << ": no ZipError (" << sink.text.size() << " bytes)";
      break;
    case Expect::kRefusedOrWrong:
      EXPECT_TRUE(sink.text.size() != v.out_size || crc_of(sink.text) != m.crc)
          << tag << ": decoded as the original";
      break;
  }
}

TEST_P(ZipMethodsByWriter, DamagedMembersAreRefused) {
  const Maker& maker = GetParam();
  const std::string& original = inputs_.at("LICENCE.TXT");
  Member m = member(maker, "LICENCE.TXT");
  ASSERT_EQ(m.method, maker.method) << maker.name;
  const std::string& p = m.packed;
  const uint64_t n = m.size;
  std::string flipped = p;
  flipped[p.size() / 2] = char(flipped[p.size() / 2] ^ 0x10);
  // LZMA and PPMd have no check of their own: a flipped byte may decode to
  // other bytes, which only the member's CRC-32 catches.
  Expect after_flip = m.method == 14 || m.method == 98 ? Expect::kRefusedOrWrong : Expect::kRefused;
  const std::vector<Variant> variants = {
      {"as written", p, n, Expect::kOriginal},
      {"no bytes", "", n, Expect::kRefused, "ends early"},
      {"first byte only", p.substr(0, 1), n, Expect::kRefused},
      {"first half", p.substr(0, p.size() / 2), n, Expect::kRefused, "ends early"},
      {"all but the last byte", p.substr(0, p.size() - 1), n, Expect::kRefused},
      {"a byte flipped in the middle", flipped, n, after_flip},
      {"trailing junk", p + "junk!", n, Expect::kRefused, "trailing"},
      {"a trailing null byte", p + std::string(1, '\0'), n, Expect::kRefused, "trailing"},
      {"out_size one short", p, n - 1, Expect::kRefused},
      {"out_size zero", p, 0, Expect::kRefused},
      {"out_size far beyond", p, uint64_t(1) << 32, Expect::kRefusedOrWrong},
  };
  for (const Variant& v : variants) check(maker.name, m, v, original);
}

INSTANTIATE_TEST_SUITE_P(Writers, ZipMethodsByWriter, ::testing::ValuesIn(kMakers),
                         [](const auto& test) { return std::string(test.param.name); });

const Maker& maker_named(const std::string& name) {
  for (const Maker& m : kMakers)
    if (name == m.name) return m;
  throw std::logic_error("no maker " + name);
}

// Method-specific shapes, each from one writer's licence member.
class ZipMethodsShapes : public ZipMethods {
 protected:
  // The member, or a skip when the writer's tool is absent.
  bool load(const std::string& name, Member& m) {
    const Maker& maker = maker_named(name);
    if (!have(maker.tool)) return false;
    m = member(maker, "LICENCE.TXT");
    return !m.packed.empty();
  }
  const std::string& licence() { return inputs_.at("LICENCE.TXT"); }
};

void put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char(v >> (8 * i));
}

TEST_F(ZipMethodsShapes, Lzma) {
  Member eos, plain;
  if (!load("zipfile_lzma", eos)) GTEST_SKIP() << "python3 is not installed";
  ASSERT_TRUE(eos.flags & 2) << "zipfile writes an end marker and says so";
  const std::string& p = eos.packed;
  const uint64_t n = eos.size;
  auto with_header = [&](uint8_t b2, uint8_t b3) {
    std::string s = p;
    s[2] = char(b2);
    s[3] = char(b3);
    return s;
  };
  auto with_dictionary = [&](uint32_t size) {
    std::string s = p;
    put32(s, 5, size);
    return s;
  };
  const std::vector<Variant> variants = {
      {"properties size 4", with_header(4, 0), n, Expect::kRefused, "properties"},
      {"properties size 6", with_header(6, 0), n, Expect::kRefused, "properties"},
      {"properties size 0x0105", with_header(5, 1), n, Expect::kRefused, "properties"},
      {"header of 3 bytes", p.substr(0, 3), n, Expect::kRefused, "header"},
      {"header without its last property byte", p.substr(0, 8), n, Expect::kRefused, "header"},
      {"bad lc/lp/pb byte", [&] { std::string s = p; s[4] = char(0xFF); return s; }(), n,
       Expect::kRefused},
      // Only what the member can use is allocated: a claimed 4 GiB dictionary
      // on a small member still decodes...
      {"4 GiB dictionary, small member", with_dictionary(0xFFFFFFFF), n, Expect::kOriginal},
      // ... but a member that claims to need it is refused before allocating.
      {"4 GiB dictionary, 3 GiB member", with_dictionary(0xFFFFFFFF), uint64_t(3) << 30,
       Expect::kRefused, "more memory than allowed"},
      {"2 GiB dictionary, 1.5 GiB member", with_dictionary(0x80000000), uint64_t(3) << 29,
       Expect::kRefused, "more memory than allowed"},
  };
  for (const Variant& v : variants) check("zipfile_lzma", eos, v, licence());
  Member unannounced = eos;
  unannounced.flags &= ~2;
  check("zipfile_lzma", unannounced, {"end marker where none was announced", p, n, Expect::kOriginal},
        licence());

  if (!load("sevenzip_lzma_no_eos", plain)) GTEST_SKIP() << "7zz is not installed";
  ASSERT_FALSE(plain.flags & 2) << "7zz -mm=LZMA:eos=off announces no end marker";
  const std::string& q = plain.packed;
  const std::vector<Variant> no_marker = {
      {"no end marker", q, n, Expect::kOriginal},
      {"no end marker, out_size one more", q, n + 1, Expect::kRefused},
      {"no end marker, out_size one short", q, n - 1, Expect::kRefused},
      {"no end marker, trailing junk", q + "junk!", n, Expect::kRefused},
  };
  for (const Variant& v : no_marker) check("sevenzip_lzma_no_eos", plain, v, licence());
  Member announced = plain;
  announced.flags |= 2;
  check("sevenzip_lzma_no_eos", announced,
        {"end marker announced but absent", q, n, Expect::kRefused, "ends early"}, licence());
}

// Streams one after another, as parallel compressors write them, decode in
// turn; a second stream that is cut short is still refused.
TEST_F(ZipMethodsShapes, ConcatenatedStreams) {
  struct Case {
    const char* maker;
    std::string between;  // what goes between the two streams
  };
  const std::vector<Case> cases = {
      {"zipfile_bzip2", ""},
      {"writer_xz", ""},
      {"writer_xz", std::string(4, '\0')},  // xz stream padding
      {"writer_xz", std::string(8, '\0')},
      {"writer_zstd", ""},
  };
  bool any = false;
  for (const Case& c : cases) {
    Member m;
    if (!load(c.maker, m)) continue;
    any = true;
    const std::string& p = m.packed;
    const uint64_t n = m.size;
    std::string tag = std::string(c.maker) + " with " + std::to_string(c.between.size()) + " bytes between";
    std::string two = p + c.between + p;
    Member twice = m;
    twice.size = 2 * n;
    twice.crc = crc_of(licence() + licence());
    const std::vector<Variant> variants = {
        {"two streams", two, 2 * n, Expect::kOriginal},
        {"two streams, out_size of one", two, n, Expect::kRefused, "longer than"},
        {"second stream cut short", two.substr(0, two.size() - 3), 2 * n, Expect::kRefused},
        {"second stream's first byte only", p + c.between + p.substr(0, 1), 2 * n, Expect::kRefused},
    };
    for (const Variant& v : variants) check(tag, twice, v, licence() + licence());
  }
  if (!any) GTEST_SKIP() << "python3 is not installed";
}

// Stream padding is part of xz; anything else after the stream is not.
TEST_F(ZipMethodsShapes, XzPaddingAndDictionary) {
  Member m;
  if (!load("writer_xz", m)) GTEST_SKIP() << "python3 is not installed";
  const std::string& p = m.packed;
  const uint64_t n = m.size;
  // The block header (after the 12-byte stream header) names LZMA2 (filter
  // 0x21) with one property byte, the dictionary size; 40 means 4 GiB - 1.
  // Its CRC-32 is fixed up so that only the size is wrong.
  std::string big = p;
  size_t header_size = (uint8_t(big[12]) + 1) * 4;
  size_t filter = big.find(std::string("\x21\x01", 2), 14);
  ASSERT_LT(filter, 12 + header_size) << "LZMA2 filter flags";
  big[filter + 2] = char(40);
  put32(big, 12 + header_size - 4,
        uint32_t(crc32(0, reinterpret_cast<const Bytef*>(big.data() + 12), uInt(header_size - 4))));
  const std::vector<Variant> variants = {
      {"4 bytes of padding", p + std::string(4, '\0'), n, Expect::kOriginal},
      {"3 bytes of padding", p + std::string(3, '\0'), n, Expect::kRefused, "trailing"},
      {"padding, then junk", p + std::string(4, '\0') + "junk", n, Expect::kRefused, "trailing"},
      {"junk", p + "junk", n, Expect::kRefused, "trailing"},
      {"padding in front", std::string(4, '\0') + p, n, Expect::kRefused},
      {"4 GiB dictionary", big, n, Expect::kRefused, "more memory than allowed"},
  };
  for (const Variant& v : variants) check("writer_xz", m, v, licence());
}

TEST_F(ZipMethodsShapes, BzipTrailingBytes) {
  Member m;
  if (!load("zipfile_bzip2", m)) GTEST_SKIP() << "python3 is not installed";
  const std::string& p = m.packed;
  const std::vector<Variant> variants = {
      {"junk", p + "junk", m.size, Expect::kRefused, "trailing"},
      {"a stream signature alone", p + "BZh9", m.size, Expect::kRefused},
      {"not bzip2 at all", "junk" + p, m.size, Expect::kRefused, "not bzip2"},
  };
  for (const Variant& v : variants) check("zipfile_bzip2", m, v, licence());
}

// Zstandard frames written byte by byte: the window a frame asks for is
// refused beyond the memory limit before anything is allocated.
TEST(ZipZstdFrames, WindowBeyondTheLimitIsRefused) {
  auto frame = [](uint8_t window_descriptor) {
    std::string s("\x28\xB5\x2F\xFD", 4);  // magic
    s += '\0';                              // no content size, checksum or dictionary
    s += char(window_descriptor);           // window log 10 + exponent (high 5 bits)
    s += std::string("\x09\x00\x00", 3);    // last block, raw, 1 byte
    s += 'x';
    return s;
  };
  struct Case {
    const char* what;
    std::string packed;
    bool refused;
    std::string result;  // the decoded bytes, or a part of the error message
  };
  const std::vector<Case> cases = {
      {"1 KiB window", frame(0x00), false, "x"},
      {"1 GiB window, the limit", frame(20 << 3), false, "x"},
      {"2 GiB window", frame(21 << 3), true, "more memory than allowed"},
      {"2 TiB window", frame(31 << 3), true, "more memory than allowed"},
      {"skippable frame after", frame(0x00) + std::string("\x50\x2A\x4D\x18\x02\0\0\0ab", 10), false,
       "x"},
      {"skippable frame alone", std::string("\x50\x2A\x4D\x18\0\0\0\0", 8), false, ""},
      {"frame, then junk", frame(0x00) + "junk", true, "trailing"},
      {"junk", "junk", true, "not zstd"},
      {"truncated skippable frame", std::string("\x50\x2A\x4D\x18\x08\0\0\0ab", 10), true,
       "ends early"},
  };
  for (const Case& c : cases) {
    StringSink sink;
    try {
      unzstd(as_bytes(c.packed), 100, sink);
      EXPECT_FALSE(c.refused) << c.what << ": decoded";
      EXPECT_EQ(sink.text, c.result) << c.what;
    } catch (const ZipError& error) {
      std::string message = error.what();
      EXPECT_TRUE(c.refused) << c.what << ": " << message;
      EXPECT_NE(message.find(c.result), std::string::npos) << c.what << ": " << message;
    }
  }
}

// The parameter word that opens a PPMd member: a model the decoder does not
// build is refused by name; one of another order decodes to other bytes,
// which the member's CRC-32 catches.
TEST_F(ZipMethodsShapes, PpmdParameters) {
  Member m;
  if (!load("sevenzip_ppmd", m)) GTEST_SKIP() << "7zz is not installed";
  const std::string& p = m.packed;
  const uint64_t n = m.size;
  const unsigned word = uint8_t(p[0]) | unsigned(uint8_t(p[1])) << 8;
  auto with_word = [&](unsigned w) {
    std::string s = p;
    s[0] = char(w);
    s[1] = char(w >> 8);
    return s;
  };
  const std::vector<Variant> variants = {
      // How a full model is restored matters only once it is full.
      {"cut off when full", with_word(word | 0x1000), n, Expect::kOriginal},
      {"frozen when full", with_word(word | 0x2000), n, Expect::kRefused, "frozen"},
      {"an unknown restoration", with_word(word | 0x3000), n, Expect::kRefused, "restoration"},
      {"order 1", with_word(word & ~0x0Fu), n, Expect::kRefused, "order"},
      {"one order more", with_word(word + 1), n, Expect::kRefusedOrWrong},
      // Memory the model never fills decodes alike, however much there is.
      {"the smallest memory", with_word(word & ~0xFF0u), n, Expect::kOriginal},
      {"parameters alone", p.substr(0, 2), n, Expect::kRefused, "ends early"},
      {"half a parameter word", p.substr(0, 1), n, Expect::kRefused, "parameters"},
  };
  for (const Variant& v : variants) check("sevenzip_ppmd", m, v, licence());
}

}  // namespace
}  // namespace zip
