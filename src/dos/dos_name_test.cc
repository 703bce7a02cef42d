#include "dos/dos_name.h"

#include <gtest/gtest.h>

namespace dos {
namespace {

TEST(DosName, TellsDosNamesFromOthers) {
  struct Case {
    const char* name;
    bool dos;
  } cases[] = {
      {"A.ZIP", true},         {"REPORTS.ZIP", true},  {"ABCDEFGH.ZIP", true},
      {"readme", true},        {"LHARC.#$%", true},    {"A{B}~.(!)", true},
      {"ABCDEFGHI.ZIP", false}, {"A.ZIPX", false},     {".PROFILE", false},
      {"A B.ZIP", false},      {"A.", false},          {"", false},
      {"A.B.C", false},        {"A+B.ZIP", false},     {"A*.ZIP", false},
      // Bytes 80h-FFh are code page letters, in either field.
      {"\x80" "BC.ZIP", true},  {"\xE2\xA5\xE1\xE2.txt", true},  {"CAF\x82.TXT", true},
      {"A.\x80\xFF", true},     {"\xFF", true},
      {"\x80\x81\x82\x83\x84\x85\x86\x87\x88", false},  {"A.\x80\x81\x82\x83", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_dos_name(c.name), c.dos) << "name=" << c.name;
}

// The bytes a DOS name may not hold, each alone in an otherwise good name.
TEST(DosName, RefusesEachByteDosForbids) {
  const std::string refused = "\x01\x1f\x7f \"*+,/:;<=>?[\\]|";
  for (char c : refused) {
    EXPECT_FALSE(is_dos_name_char(c)) << "byte=" << int(static_cast<unsigned char>(c));
    EXPECT_FALSE(is_dos_name(std::string("A") + c + "B.TXT")) << "byte=" << int(static_cast<unsigned char>(c));
    EXPECT_FALSE(is_dos_name(std::string("AB.T") + c)) << "byte=" << int(static_cast<unsigned char>(c));
  }
  EXPECT_FALSE(is_dos_name_char('\0'));
  EXPECT_FALSE(is_dos_name_char('.')) << "a dot only parts name and extension";
  for (char c : std::string("!#$%&'()-@^_`{}~09AZaz\x80\xA0\xFF"))
    EXPECT_TRUE(is_dos_name_char(c)) << "byte=" << int(static_cast<unsigned char>(c));
}

TEST(DosName, UpperCasesOnlyAsciiLetters) {
  EXPECT_EQ(dos_upper("abc.zip /k"), "ABC.ZIP /K");
  EXPECT_EQ(dos_upper("\xe4\t"), "\xe4\t");
  EXPECT_TRUE(same_dos_name("comp.vue", "COMP.VUE"));
  EXPECT_FALSE(same_dos_name("COMP.VUE", "COMP.VU"));
  // Bytes of 80h and above compare as they are: CP437's e-acute (82h) and
  // E-acute (90h) are two names.
  EXPECT_TRUE(same_dos_name("caf\x82.txt", "CAF\x82.TXT"));
  EXPECT_FALSE(same_dos_name("CAF\x82.TXT", "CAF\x90.TXT"));
  EXPECT_EQ(dos_upper("caf\x82\xa0"), "CAF\x82\xa0");
}

}  // namespace
}  // namespace dos
