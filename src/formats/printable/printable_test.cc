#include "formats/printable/printable.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace formats {
namespace {

using enum NameCharset;

// A code-page name as each reader is given it; controls are \xNN in all.
TEST(Printable, CodePageNamesInEachCharset) {
  const struct {
    std::string_view name;
    std::string bytes, utf8, ascii;
  } cases[] = {
      {"README.TXT", "README.TXT", "README.TXT", "README.TXT"},
      {"CAF\x82.DOC", "CAF\x82.DOC", "CAF\u00e9.DOC", "CAF?.DOC"},
      {"\x80\xE1\xFF", "\x80\xE1\xFF", "\u00c7\u00df\u00a0", "???"},
      {"\xC9\xCD\xBB", "\xC9\xCD\xBB", "\u2554\u2550\u2557", "???"},
      {std::string_view("A\x1B[2J\x7F\0B", 8), "A\\x1B[2J\\x7F\\x00B", "A\\x1B[2J\\x7F\\x00B",
       "A\\x1B[2J\\x7F\\x00B"},
      {"\x9B" "31m", "\x9B" "31m", "\u00a2" "31m", "?31m"},  // CSI of 8-bit terminals: a cent sign
  };
  for (const auto& c : cases) {
    EXPECT_EQ(printable(c.name, kBytes), c.bytes) << c.name;
    EXPECT_EQ(printable(c.name, kUtf8), c.utf8) << c.name;
    EXPECT_EQ(printable(c.name, kAscii), c.ascii) << c.name;
  }
}

TEST(Printable, Utf8NamesInEachCharset) {
  const struct {
    std::string_view name;
    std::string utf8, bytes, ascii;
  } cases[] = {
      {"r\u00e9sum\u00e9.txt", "r\u00e9sum\u00e9.txt", "r\x82sum\x82.txt", "r?sum?.txt"},
      {"\u0416\u20ac\U0001F600", "\u0416\u20ac\U0001F600", "???", "???"},
      {"\u2554\u2550\u00df", "\u2554\u2550\u00df", "\xC9\xCD\xE1", "???"},
      {"\xC2\x9B" "2J", "\\xC2\\x9B2J", "\\xC2\\x9B2J", "\\xC2\\x9B2J"},  // C1 CSI as UTF-8: escaped
      {"a\xFF" "b\xC3", "a\\xFFb\\xC3", "a\\xFFb\\xC3", "a\\xFFb\\xC3"},  // no UTF-8, or cut short
      {"\xC0\xAF", "\\xC0\\xAF", "\\xC0\\xAF", "\\xC0\\xAF"},           // an overlong '/'
      {"\xED\xA0\x80", "\\xED\\xA0\\x80", "\\xED\\xA0\\x80", "\\xED\\xA0\\x80"},  // a surrogate
      {"tab\there", "tab\\x09here", "tab\\x09here", "tab\\x09here"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(printable_utf8(c.name, kUtf8), c.utf8) << c.name;
    EXPECT_EQ(printable_utf8(c.name, kBytes), c.bytes) << c.name;
    EXPECT_EQ(printable_utf8(c.name, kAscii), c.ascii) << c.name;
  }
}

// Columns count characters on a UTF-8 terminal and bytes everywhere else,
// where each byte is one cell (zuberix's screen) or one ASCII character.
TEST(Printable, WidthAndPaddingCountColumns) {
  const std::string cafe = printable("CAF\x82.DOC", kUtf8);
  EXPECT_EQ(cafe.size(), 9u);
  EXPECT_EQ(shown_width(cafe, kUtf8), 8u);
  EXPECT_EQ(shown_width(printable("\xC9\xCD\xBB", kUtf8), kUtf8), 3u);
  EXPECT_EQ(shown_width("CAF\x82.DOC", kBytes), 8u);
  EXPECT_EQ(shown_width("CAF?.DOC", kAscii), 8u);

  const NameCharset before = name_charset();
  set_name_charset(kUtf8);
  EXPECT_EQ(padded(cafe, 12), cafe + "    ");
  EXPECT_EQ(padded(cafe, 4), cafe);
  EXPECT_EQ(printable("CAF\x82.DOC"), cafe);
  set_name_charset(kBytes);
  EXPECT_EQ(padded("CAF\x82.DOC", 12), "CAF\x82.DOC    ");
  set_name_charset(before);
}

TEST(Printable, CharsetOfTheLocale) {
  const char* saved = std::getenv("LC_ALL");
  const std::string keep = saved ? saved : "";
  // C.UTF-8 is always there on Debian; "C" is ASCII.
  const struct {
    const char* locale;
    NameCharset charset;
  } cases[] = {{"C.UTF-8", kUtf8}, {"C", kAscii}, {"POSIX", kAscii}};
  for (const auto& c : cases) {
    ::setenv("LC_ALL", c.locale, 1);
    EXPECT_EQ(charset_of_locale(), c.charset) << c.locale;
  }
  if (saved) ::setenv("LC_ALL", keep.c_str(), 1); else ::unsetenv("LC_ALL");
}

}  // namespace
}  // namespace formats
