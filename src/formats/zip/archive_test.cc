// The reader against archives written byte by byte: the shapes real archives
// take (comment, prefix, padding, descriptors) and the damage it must refuse.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "formats/zip/archive.h"
#include "formats/zip/test_sink.h"
#include "formats/zip/test_zip_writer.h"
#include "formats/zip/zip_error.h"

namespace zip {
namespace {

using testing::make_zip;
using testing::TestMember;

using testing::StringSink;

std::span<const uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

void patch32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

// Every member's name and content, or the failure's message.
std::string read_all(const std::string& bytes) {
  try {
    Archive archive(as_bytes(bytes));
    std::string out;
    for (const Entry& e : archive.entries()) {
      StringSink sink;
      archive.extract(e, sink);
      out += e.name + "=" + sink.text + ";";
    }
    return out;
  } catch (const ZipError& e) {
    return std::string("error: ") + e.what();
  }
}

const std::string kText = "The quick brown fox jumps over the lazy dog. The quick brown fox.";

std::vector<TestMember> two_members() {
  return {TestMember{.name = "A.TXT", .data = "alpha"},
          TestMember{.name = "B.TXT", .data = kText, .method = 8}};
}

TEST(ZipArchive, ReadsOrRefusesEachShape) {
  const std::string good = "A.TXT=alpha;B.TXT=" + kText + ";";
  struct Case {
    const char* what;
    std::function<std::string()> build;
    std::string expected;  // the contents, or "error: " and the start of the message
  };
  const std::vector<Case> cases = {
      {"plain", [] { return make_zip(two_members()); }, good},
      {"comment after the end record", [] { return make_zip(two_members(), "PK\x05\x06 not me"); },
       good},
      {"self-extractor code in front", [] { return make_zip(two_members(), "", std::string(700, 'M')); },
       good},
      {"padding after the archive", [] { return make_zip(two_members()) + std::string(100, '\x1a'); },
       good},
      {"data descriptors",
       [] {
         auto m = two_members();
         for (auto& x : m) x.descriptor = true;
         return make_zip(m);
       },
       good},
      {"no members", [] { return make_zip({}); }, ""},
      {"empty member", [] { return make_zip({TestMember{.name = "E", .data = ""}}); }, "E=;"},
      {"not a ZIP", [] { return std::string(300, 'x'); }, "error: not a ZIP archive"},
      {"too short", [] { return std::string("PK"); }, "error: not a ZIP archive"},
      {"cut in half",
       [] {
         std::string z = make_zip(two_members());
         return z.substr(0, z.size() / 2);
       },
       "error: truncated ZIP archive"},
      {"damaged directory entry",
       [] {
         std::string z = make_zip(two_members());
         z[z.find("PK\x01\x02") + 2] = 'X';
         return z;
       },
       "error: damaged ZIP archive (central directory entry 1"},
      {"directory offset past its place",
       [] {
         std::string z = make_zip(two_members());
         patch32(z, z.size() - 6, 0x00FFFFFF);
         return z;
       },
       "error: damaged ZIP archive (central directory out of place"},
      {"local name differs",
       [] {
         std::string z = make_zip(two_members());
         z[30] = 'Z';  // first local header's name
         return z;
       },
       "error: damaged ZIP archive (local header of A.TXT disagrees"},
      {"local size differs",
       [] {
         std::string z = make_zip(two_members());
         z[18] = 9;  // first local header's compressed size
         return z;
       },
       "error: damaged ZIP archive (local header of A.TXT disagrees"},
      {"members overlap",
       [] {
         std::string z = make_zip({TestMember{.name = "A", .data = "alpha"},
                                   TestMember{.name = "A", .data = "alpha"}});
         size_t second = z.rfind("PK\x01\x02");
         patch32(z, second + 42, 0);
         return z;
       },
       "error: damaged ZIP archive (members overlap"},
      {"descriptor disagrees",
       [] {
         std::string z = make_zip({TestMember{.name = "A", .data = "alpha", .descriptor = true}});
         z[z.find("PK\x07\x08") + 4] ^= 1;
         return z;
       },
       "error: damaged ZIP archive (data descriptor of A"},
      {"ZIP64 locator without its record",
       [] {
         std::string z = make_zip(two_members());
         std::string locator = "PK\x06\x07" + std::string(16, '\0');
         size_t end = z.rfind("PK\x05\x06");
         z.insert(end, locator);
         return z;
       },
       "error: damaged ZIP archive (no ZIP64 end of central directory)"},
      {"spanned",
       [] {
         std::string z = make_zip(two_members());
         z[z.rfind("PK\x05\x06") + 4] = 1;
         return z;
       },
       "error: archives spanning several disks"},
      {"bad CRC",
       [] { return make_zip({TestMember{.name = "A", .data = "alpha", .crc = 1234}}); },
       "error: A: bad CRC-32"},
      {"encrypted",
       [] { return make_zip({TestMember{.name = "S", .data = "secret", .flags = 1}}); },
       "error: S is encrypted"},
      {"unknown method",
       [] { return make_zip({TestMember{.name = "B", .data = "x", .method = 97, .packed = "x"}}); },
       "error: B uses method 97 (WavPack), which cannot be unpacked"},
      {"huge claimed size",
       [] {
         return make_zip({TestMember{.name = "H", .data = kText, .method = 8, .size = 0xFFFFFFF0u}});
       },
       "error: H: data ends after 65 of 4294967280 bytes"},
      {"deflated past its size",
       [] { return make_zip({TestMember{.name = "L", .data = kText, .method = 8, .size = 10}}); },
       "error: L: deflated data is longer than its stated size"},
      {"stored sizes differ",
       [] { return make_zip({TestMember{.name = "S", .data = "abc", .size = 4}}); },
       "error: S: stored sizes differ"},
      {"deflated data cut short",
       [] {
         std::string packed = testing::deflate_raw(kText);
         return make_zip({TestMember{.name = "C", .data = kText, .method = 8,
                                     .packed = packed.substr(0, packed.size() / 2)}});
       },
       "error: C: deflated data ends early"},
      {"not deflate data",
       [] {
         return make_zip({TestMember{.name = "D", .data = kText, .method = 8, .packed = "\xff\xff\xff"}});
       },
       "error: D: damaged deflated data"},
      {"imploded tree too small",
       [] {
         return make_zip({TestMember{.name = "I", .data = kText, .method = 6, .packed = std::string("\x00\x11", 2)}});
       },
       "error: I: damaged imploded data (tree too small)"},
      {"shrunk data cut short",
       [] {
         return make_zip({TestMember{.name = "U", .data = kText, .method = 1, .packed = "A"}});
       },
       "error: U: shrunk data ends early"},
      {"reduced data cut short",
       [] { return make_zip({TestMember{.name = "R", .data = kText, .method = 3, .packed = std::string(1, '\0')}}); },
       "error: R: reduced data ends early"},
  };
  for (const Case& c : cases) {
    std::string got = read_all(c.build());
    if (c.expected.rfind("error: ", 0) == 0)
      EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << c.what << ": " << got;
    else
      EXPECT_EQ(got, c.expected) << c.what;
  }
}

// The name a member's writer meant, and whether it is UTF-8.
TEST(ZipArchive, MeantNameFromFieldFlagAndHost) {
  const std::string utf8 = "r\xC3\xA9sum\xC3\xA9.txt";
  auto field = [](const std::string& stored, const std::string& text, char version = 1) {
    std::string f = testing::unicode_path_field(stored, text);
    f[4] = version;
    return f;
  };
  const struct {
    const char* what;
    TestMember member;
    std::string name;  // meant_name()
    bool utf8;
  } cases[] = {
      {"plain ASCII from Unix", {.name = "a.txt", .made_by = 3 << 8}, "a.txt", false},
      {"flagged", {.name = utf8, .flags = 0x0800}, utf8, true},
      {"UTF-8 from Unix", {.name = utf8, .made_by = 3 << 8}, utf8, true},
      {"UTF-8 from NTFS", {.name = utf8, .made_by = 10 << 8}, utf8, true},
      {"UTF-8 from macOS", {.name = utf8, .made_by = 19 << 8}, utf8, true},
      {"UTF-8 bytes from DOS", {.name = utf8}, utf8, false},
      {"UTF-8 bytes from Windows' FAT", {.name = utf8, .made_by = 11 << 8}, utf8, false},
      {"a code page name from Unix", {.name = "r\x82sum\x82.txt", .made_by = 3 << 8},
       "r\x82sum\x82.txt", false},
      {"a truncated sequence from Unix", {.name = "caf\xC3", .made_by = 3 << 8}, "caf\xC3", false},
      {"an overlong form from Unix", {.name = "\xC0\xAF.txt", .made_by = 3 << 8}, "\xC0\xAF.txt", false},
      {"a surrogate from Unix", {.name = "\xED\xA0\x80.txt", .made_by = 3 << 8},
       "\xED\xA0\x80.txt", false},
      {"a Unicode Path field", {.name = "\x01.txt", .central_extra = field("\x01.txt", utf8)},
       utf8, true},
      {"a field for another name", {.name = "cv.txt", .central_extra = field("old.txt", utf8)},
       "cv.txt", false},
      {"a field of another version", {.name = "cv.txt", .central_extra = field("cv.txt", utf8, 2)},
       "cv.txt", false},
  };
  for (const auto& c : cases) {
    const std::string zip = make_zip({c.member});
    Archive archive(as_bytes(zip));
    ASSERT_EQ(archive.entries().size(), 1u) << c.what;
    const Entry& e = archive.entries()[0];
    EXPECT_EQ(e.meant_name(), c.name) << c.what;
    EXPECT_EQ(e.meant_utf8(), c.utf8) << c.what;
    EXPECT_EQ(e.name, c.member.name) << c.what << ": the stored name stays as it is";
  }
}

TEST(ZipArchive, KindFromNameAndAttributes) {
  constexpr uint16_t kUnix = 3 << 8 | 20;
  struct Case {
    TestMember member;
    Kind kind;
  };
  const std::vector<Case> cases = {
      {{.name = "PLAIN.TXT", .data = "x"}, Kind::kFile},
      {{.name = "DIR/", .data = ""}, Kind::kFolder},
      {{.name = "DIR\\", .data = ""}, Kind::kFolder},
      {{.name = "DOSDIR", .data = "", .attributes = 0x10}, Kind::kFolder},
      {{.name = "DISK1", .data = "", .attributes = 0x08}, Kind::kLabel},
      {{.name = "link", .data = "target", .made_by = kUnix, .attributes = 0120777u << 16}, Kind::kLink},
      {{.name = "fifo", .data = "", .made_by = kUnix, .attributes = 0010644u << 16}, Kind::kSpecial},
      // What "zip - -" makes of its standard input: a pipe's mode, a file's data.
      {{.name = "-", .data = "", .made_by = kUnix, .attributes = 0010600u << 16}, Kind::kFile},
      {{.name = "stream", .data = "x", .made_by = kUnix, .attributes = 0010600u << 16}, Kind::kFile},
      {{.name = "dir/", .data = "", .made_by = kUnix, .attributes = 0040755u << 16}, Kind::kFolder},
      {{.name = "file", .data = "x", .made_by = kUnix, .attributes = 0100644u << 16}, Kind::kFile},
      {{.name = "bare", .data = "x", .made_by = kUnix, .attributes = 0644u << 16}, Kind::kFile},
      // Attributes with data mean a file whatever the bits say.
      {{.name = "ODD", .data = "x", .attributes = 0x10}, Kind::kFile},
      // A trailing separator means a folder whatever the attributes say; a
      // Unix mode of FFFFh alone is a special file.
      {{.name = "EXE/", .data = "", .made_by = kUnix, .attributes = 0xFFFFu << 16}, Kind::kFolder},
      {{.name = "EXE\\", .data = "", .made_by = kUnix, .attributes = 0xFFFFu << 16}, Kind::kFolder},
      {{.name = "ln/", .data = "", .made_by = kUnix, .attributes = 0120777u << 16}, Kind::kFolder},
      {{.name = "dev/", .data = "", .made_by = kUnix, .attributes = 0020644u << 16}, Kind::kFolder},
      {{.name = "EXE", .data = "", .made_by = kUnix, .attributes = 0xFFFFu << 16}, Kind::kSpecial},
  };
  for (const Case& c : cases) {
    std::string z = make_zip({c.member});
    Archive archive(as_bytes(z));
    EXPECT_EQ(int(archive.entries().at(0).kind()), int(c.kind)) << c.member.name;
  }
}

}  // namespace
}  // namespace zip
