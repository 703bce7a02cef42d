#include "tools/lharc/member_patterns.h"

#include <gtest/gtest.h>

namespace lharc {
namespace {

lzh::MemberHeader member(std::string path) {
  lzh::MemberHeader m;
  m.name = path;
  const size_t slash = path.rfind('\\');
  m.base_name = slash == std::string::npos ? path : path.substr(slash + 1);
  return m;
}

TEST(MemberPatterns, NamesAndPatternsAsAnLhaUserTypesThem) {
  const struct {
    const char* pattern;
    const char* member;
    bool matches;
  } cases[] = {
      {"*.BAK", "OLD.BAK", true},
      {"*.bak", "DOCS\\OLD.BAK", true},        // base name, letter case ignored
      {"*.BAK", "OLD.BAKE", false},
      {"README.TXT", "DOCS\\README.TXT", true},
      {"DOCS\\README.TXT", "DOCS\\README.TXT", true},
      {"docs/readme.txt", "DOCS\\README.TXT", true},  // '/' for '\'
      {"OTHER\\README.TXT", "DOCS\\README.TXT", false},
      {"DOCS\\*", "DOCS\\A\\B.TXT", false},          // '*' stays in its folder
      {"DOCS\\*\\*.TXT", "DOCS\\A\\B.TXT", true},
      {"*.*", "MAKEFILE", true},                      // DOS: *.* is every name
      {"*", "MAKEFILE", true},
      {"*", "A.TXT", true},
      {"?.TXT", "A.TXT", true},
      {"?.TXT", "AB.TXT", false},
      {"A*B*C", "AXXBYYC", true},
      {"A*B*C", "AXXBYY", false},
      {"DOCS", "DOCS\\", true},                      // a folder entry by its name
      {"long name.text", "Long Name.TEXT", true},    // no 8.3 fields
  };
  for (const auto& c : cases)
    EXPECT_EQ(member_matches(c.pattern, member(c.member)), c.matches) << c.pattern << " " << c.member;
  EXPECT_TRUE(any_matches({}, member("X")));
  EXPECT_TRUE(any_matches({"Y", "X"}, member("X")));
  EXPECT_FALSE(any_matches({"Y"}, member("X")));
}

}  // namespace
}  // namespace lharc
