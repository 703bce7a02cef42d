#include "tools/pkunpak/listing.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "formats/printable/printable.h"

namespace pkunpak {
namespace {

arc::MemberHeader member(std::string name, uint8_t method, uint32_t length, uint32_t packed) {
  arc::MemberHeader m;
  m.name = std::move(name);
  m.method = method;
  m.original_size = length;
  m.packed_size = packed;
  m.modified = {(44 << 9) | (3 << 5) | 23, (19 << 11) | (12 << 5)};  // 2024-03-23 19:12
  m.crc = 0xD179;
  return m;
}

// The last line as a reader that ends lines at CR (CR LF counting as one end) sees it.
std::string last_line(const std::string& text) {
  EXPECT_EQ(text.find('\x1a'), std::string::npos);
  EXPECT_EQ(text.find('\0'), std::string::npos);
  EXPECT_GE(text.size(), 2u);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "lone LF at " << i;
    }
  }
  const std::string body = text.substr(0, text.size() - 2);
  const size_t cut = body.rfind("\r\n");
  return cut == std::string::npos ? body : body.substr(cut + 2);
}

double slice_number(const std::string& line, size_t first_column, size_t last_column) {
  if (line.size() < first_column) return 0;
  return std::strtod(line.substr(first_column - 1, last_column - first_column + 1).c_str(), nullptr);
}

// A code-page name takes one column a byte on every reader: its row's
// fields stand where the other rows have them, counted in characters.
TEST(PkunpakListing, CodePageNamesKeepTheColumns) {
  using formats::NameCharset;
  const NameCharset before = formats::name_charset();
  for (NameCharset shown : {NameCharset::kUtf8, NameCharset::kAscii, NameCharset::kBytes}) {
    formats::set_name_charset(shown);
    const std::string text =
        verbose_listing("T.ARC", {member("CAF\x82.TXT", 2, 1000, 1000), member("PLAIN.TXT", 2, 2000, 2000)});
    std::vector<size_t> columns;
    for (const char* length : {" 1000 ", " 2000 "}) {
      const size_t at = text.find(length);
      ASSERT_NE(at, std::string::npos) << text;
      const size_t row = text.rfind('\n', at) + 1;
      columns.push_back(formats::shown_width(text.substr(row, at - row)));
    }
    EXPECT_EQ(columns[0], columns[1]) << text;
  }
  formats::set_name_charset(before);
}

TEST(PkunpakListing, TotalsAreTheLastLineInTheirColumns) {
  const struct {
    std::vector<arc::MemberHeader> members;
    double files, length;
  } cases[] = {
      {{}, 0, 0},
      {{member("TECT.TXT", 4, 15498, 8651), member("TEST.EXE", 8, 45056, 25383),
        member("TEST.JPG", 3, 40372, 39895)},
       3, 100926},
      {{member("BIG.DAT", 2, 3000000, 3000000), member("B", 9, 7, 5)}, 2, 3000000},
      {std::vector<arc::MemberHeader>(12, member("X", 2, 640, 640)), 12, 7680},
  };
  for (const auto& c : cases) {
    const std::string text = verbose_listing("TEST.ARC", c.members);
    const std::string line = last_line(text);
    EXPECT_EQ(slice_number(line, 1, 4), c.files) << line;
    EXPECT_EQ(slice_number(line, 17, 22), c.length) << line;
    EXPECT_EQ(line[15], ' ') << line;  // nothing of the total before column 17
  }
}

TEST(PkunpakListing, ShowsEachMember) {
  const std::string text = verbose_listing(
      "TEST.ARC", {member("TEST.EXE", 8, 45056, 25383), member("BAD\x1a\rNAME", 10, 0, 3)});
  EXPECT_NE(text.find("TEST.EXE         45056  Crunched   44%     25383  03-23-24  19:12  D179\r\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("BAD\\x1A\\x0DNAME         0  Crushed     0%         3"),
            std::string::npos)
      << text;
  EXPECT_EQ(last_line(text), "   2  members    45056             44%     25386");
}

}  // namespace
}  // namespace pkunpak
