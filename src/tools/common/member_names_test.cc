#include "tools/common/member_names.h"

#include <gtest/gtest.h>

#include "dos/dos_name.h"
#include "tools/common/tool_main.h"

namespace tools {
namespace {

// Joined with '|' so a whole plan shows in one failure message.
std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : "|") + n;
  return out;
}

TEST(MemberNames, RefusesNamesAFlatExtractionMustNot) {
  const struct {
    std::string stored;
    const char* message;  // empty: accepted
  } cases[] = {
      {"README.TXT", ""},
      {"doc/README.TXT", ""},
      {"a\\b/c.txt", ""},
      {"./A.TXT", ""},
      {"a..b", ""},
      {"...", ""},
      {"A B", ""},
      {"\x80\x81.DAT", ""},
      {"dir/C:x", ""},  // a drive only counts at the start
      {std::string("A\0B", 3), ""},  // control bytes become '_' in the DOS name
      {"A\x1a.TXT", ""},
      {"X\x7f", ""},
      {"sub/\x1b[2J", ""},
      {"/etc/passwd", "has an absolute path"},
      {"\\DOS\\A.TXT", "has an absolute path"},
      {"\\", "has an absolute path"},
      {"C:A.TXT", "names a drive"},
      {"c:\\A.TXT", "names a drive"},
      {"..", "climbs out of its folder"},
      {"../EVIL", "climbs out of its folder"},
      {"..\\EVIL", "climbs out of its folder"},
      {"a/../../b", "climbs out of its folder"},
      {"a/..", "climbs out of its folder"},
      {"", "has an empty name"},
      {"dir/", "has an empty name"},
      {"dir\\", "has an empty name"},
      {".", "has no usable name"},
      {"a/.", "has no usable name"},
  };
  for (const auto& c : cases) {
    std::string shown = "stored=" + c.stored;
    if (*c.message == '\0') {
      EXPECT_NO_THROW(check_member_name(c.stored)) << shown;
      continue;
    }
    try {
      check_member_name(c.stored);
      ADD_FAILURE() << shown << ": accepted";
    } catch (const ToolError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << shown << ": " << e.what();
    }
  }
}

TEST(MemberNames, DroppedPathsLeaveOnlyTheBaseNameToJudge) {
  const struct {
    std::string stored;
    const char* message;  // empty: accepted
  } cases[] = {
      {"../EVIL", ""},
      {"..\\..\\evil.txt", ""},
      {"/abs/name", ""},
      {"\\DOS\\A.TXT", ""},
      {"C:\\name", ""},
      {"C:name", ""},
      {"a/../../b", ""},
      {"..", "has no usable name"},
      {"a/..", "has no usable name"},
      {"../.", "has no usable name"},
      {"/", "has an empty name"},
      {"C:", "has an empty name"},
      {"../", "has an empty name"},
      {"../A\x1b[2J", ""},
      {std::string("/A\0B", 4), ""},
  };
  for (const auto& c : cases) {
    std::string shown = "stored=" + c.stored;
    if (*c.message == '\0') {
      EXPECT_NO_THROW(check_member_name(c.stored, PathPart::kDropped)) << shown;
      continue;
    }
    try {
      check_member_name(c.stored, PathPart::kDropped);
      ADD_FAILURE() << shown << ": accepted";
    } catch (const ToolError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << shown << ": " << e.what();
    }
  }
  // The names the members get: the base names, tails where they meet.
  const std::vector<MemberName> members = {
      {"../EVIL.TXT", false, {}, PathPart::kDropped},
      {"/tmp/evil.txt", false, {}, PathPart::kDropped},
      {"C:README", false, {}, PathPart::kDropped},
  };
  EXPECT_EQ(joined(dos_names_for(members, {}, "OUT")), "EVIL.TXT|EVIL~1.TXT|README");
}

// Names holding control bytes (some archivers' names hold a ZIP signature's
// 06h and 07h) convert like any name DOS cannot hold: each byte becomes '_'.
TEST(MemberNames, ControlBytesBecomeUnderscores) {
  const std::vector<MemberName> members = {
      {std::string("A\0B", 3)}, {"A\x1a.TXT"}, {"X\x7f"}, {"sub/\x1b[2J"}, {"PK\x06\x07.DAT"}};
  EXPECT_EQ(joined(dos_names_for(members, {}, "OUT")), "A_B|A_.TXT|X_|__2J|PK__.DAT");
}

TEST(MemberNames, BaseNameFollowsTheLastSeparator) {
  const struct {
    const char* stored;
    const char* base;
  } cases[] = {
      {"README.TXT", "README.TXT"}, {"doc/README.TXT", "README.TXT"},
      {"a\\b\\C.EXE", "C.EXE"},     {"a/b\\c/D", "D"},
      {"a\\b/E", "E"},              {"dir/", ""},
      {"C:F.TXT", "F.TXT"},         {"c:\\G", "G"},
      {"dir/C:H", "C:H"},
  };
  for (const auto& c : cases) EXPECT_EQ(base_name(c.stored), c.base) << "stored=" << c.stored;
}

TEST(MemberNames, Utf8BecomesCodePage437) {
  const struct {
    const char* utf8;
    const char* cp437;
  } cases[] = {
      {"plain.txt", "plain.txt"},
      {"Caf\xC3\xA9.txt", "Caf\x82.txt"},            // e-acute
      {"\xC3\x87\xC3\xBC\xC3\x85", "\x80\x81\x8F"},   // C-cedilla, u-umlaut, A-ring
      {"\xE2\x94\x80\xCE\xB1\xC2\xA0", "\xC4\xE0\xFF"},  // box line, alpha, no-break space
      {"\xD1\x82\xD0\xB5\xD1\x81\xD1\x82", "____"},  // Cyrillic: one '_' a character
      {"\xE6\x97\xA5\xE6\x9C\xAC.txt", "__.txt"},    // CJK
      {"\xF0\x9F\x98\x80!", "_!"},                    // an emoji outside the BMP
      {"\xE2\x98\xBA\xE2\x8C\x82\xC2\xB6", "___"},    // pictures of 01h, 7Fh and 14h
      {"\xC2\x85", "_"},                              // C1 control NEL
      // Broken UTF-8: each byte that belongs to no valid sequence is one '_'.
      {"\xC3(", "_("},
      {"\xC0\xAF", "__"},                  // overlong '/'
      {"\xE0\x80\xAF", "___"},             // overlong '/', three bytes
      {"\xED\xA0\x80", "___"},             // a surrogate
      {"\xF4\x90\x80\x80", "____"},        // past U+10FFFF
      {"\xE2\x82", "__"},                  // cut short
      {"\x82\xFF", "__"},                  // CP437 bytes wrongly flagged
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_to_cp437(c.utf8), c.cp437) << "utf8=" << c.utf8;
}

TEST(MemberNames, MapsBaseNamesToDosNames) {
  const struct {
    const char* base;
    const char* dos;
  } cases[] = {
      // DOS names stay as they are, letter case and code page bytes included.
      {"README.TXT", "README.TXT"},
      {"readme.txt", "readme.txt"},
      {"\xE2\xA5\xE1\xE2.txt", "\xE2\xA5\xE1\xE2.txt"},
      {"LHARC.#$%", "LHARC.#$%"},
      // Others are made into one.
      {"Long File Name.text", "LONG_FIL.TEX"},
      {"a.b.c", "A_B.C"},
      {"archive.tar.gz", "ARCHIVE_.GZ"},
      {".profile", "_PROFILE"},
      {".config.json", "_CONFIG.JSO"},
      {"name.", "NAME"},
      {"chapter10.html", "CHAPTER1.HTM"},
      {"a+b,c;d=e[f]g", "A_B_C_D_"},
      {"q\"*:<>?|.t x", "Q_______.T_X"},
      {"x.[]", "X.__"},
      {".txt.", "_TXT"},
      {"...", "__"},
      {".", "_"},
      {" ", "_"},
      {"caf\x82 au lait.txt", "CAF\x82_AU_.TXT"},
      {"\x80\x81\x82\x83\x84\x85\x86\x87\x88", "\x80\x81\x82\x83\x84\x85\x86\x87"},
  };
  for (const auto& c : cases) {
    const std::string dos = dos_name_of(c.base);
    EXPECT_EQ(dos, c.dos) << "base=" << c.base;
    EXPECT_TRUE(dos::is_dos_name(dos)) << "base=" << c.base << " gave " << dos;
  }
}

TEST(MemberNames, ClaimsNamesWithTails) {
  const struct {
    const char* what;
    std::vector<MemberName> members;
    std::vector<std::string> existing;
    std::string names;  // joined with '|'
  } cases[] = {
      {"flat, unchanged", {{"A.TXT"}, {"sub/B.TXT"}}, {}, "A.TXT|B.TXT"},
      {"one base name twice", {{"doc/README.TXT"}, {"src/README.TXT"}}, {}, "README.TXT|README~1.TXT"},
      {"case of a-z ignored, tails in upper case",
       {{"doc/README.TXT"}, {"src/readme.txt"}, {"x/Readme.Txt"}}, {},
       "README.TXT|README~1.TXT|README~2.TXT"},
      {"DOS names claim before mapped ones",
       {{"chapter10.html"}, {"CHAPTER1.HTM"}}, {}, "CHAPTE~1.HTM|CHAPTER1.HTM"},
      {"a kept name keeps its case", {{"readme.txt"}, {"doc/README.TXT"}}, {}, "readme.txt|README~1.TXT"},
      {"short names keep all their bytes", {{"a/X"}, {"b/x"}, {"c/X"}}, {}, "X|X~1|X~2"},
      {"a tail never takes a member's own name",
       {{"a/README.TXT"}, {"b/README.TXT"}, {"README~1.TXT"}}, {},
       "README.TXT|README~2.TXT|README~1.TXT"},
      {"nor a name a mapping gave out",
       {{"a/README.TXT"}, {"b/README.TXT"}, {"readme~1 .txt"}}, {},
       "README.TXT|README~2.TXT|README~1.TXT"},
      {"nor a name in the directory",
       {{"a/README.TXT"}, {"b/README.TXT"}}, {"readme~1.txt", "README~2.TXT"},
       "README.TXT|README~3.TXT"},
      {"host names DOS cannot see do not block",
       {{"Long File Name.text"}}, {"Long File Name.text"}, "LONG_FIL.TEX"},
      {"mapped names collide as well",
       {{"Long File Name.text"}, {"long file names.text"}}, {}, "LONG_FIL.TEX|LONG_F~1.TEX"},
      {"no extension", {{"a/.profile"}, {"b/.profile"}}, {}, "_PROFILE|_PROFI~1"},
      {"UTF-8 flagged names are converted",
       {{"Caf\xC3\xA9.txt", true}, {"x/Caf\x82.txt"}}, {}, "Caf\x82.txt|CAF\x82~1.TXT"},
      {"unflagged bytes are never converted", {{"Caf\xC3\xA9.txt"}}, {}, "Caf\xC3\xA9.txt"},
      {"code page bytes compare as they are",
       {{"CAF\x82.TXT"}, {"CAF\x90.TXT"}}, {"caf\x83.txt"}, "CAF\x82.TXT|CAF\x90.TXT"},
  };
  for (const auto& c : cases) {
    std::string got;
    try {
      got = joined(dos_names_for(c.members, c.existing, "OUT"));
    } catch (const ToolError& e) {
      got = std::string("error: ") + e.what();
    }
    EXPECT_EQ(got, c.names) << c.what;
  }
}

TEST(MemberNames, TailsGrowIntoTheName) {
  std::vector<MemberName> members(12, MemberName{"CHAPTERS.TXT"});
  for (size_t i = 0; i < members.size(); ++i) members[i].stored = std::to_string(i) + "/CHAPTERS.TXT";
  std::vector<std::string> names = dos_names_for(members, {}, "OUT");
  EXPECT_EQ(names[0], "CHAPTERS.TXT");
  EXPECT_EQ(names[1], "CHAPTE~1.TXT");
  EXPECT_EQ(names[9], "CHAPTE~9.TXT");
  EXPECT_EQ(names[10], "CHAPT~10.TXT") << "a longer tail keeps fewer bytes";
  EXPECT_EQ(names[11], "CHAPT~11.TXT");
}

TEST(MemberNames, FailsForANamePresentInTheDirectory) {
  const struct {
    const char* what;
    std::vector<MemberName> members;
    std::vector<std::string> existing;
    const char* message;
  } cases[] = {
      {"same name", {{"A.TXT"}}, {"A.TXT"}, "A.TXT already exists in OUT"},
      {"other case", {{"dir/a.txt"}}, {"A.TXT"}, "a.txt already exists in OUT"},
      {"a mapped name", {{"Long File Name.text"}}, {"long_fil.tex"}, "LONG_FIL.TEX already exists in OUT"},
      {"extracted before, tails and all",
       {{"a/README.TXT"}, {"b/README.TXT"}}, {"README.TXT", "README~1.TXT"},
       "README.TXT already exists in OUT"},
      {"a converted name", {{"Caf\xC3\xA9.txt", true}}, {"CAF\x82.TXT"}, "Caf\x82.txt already exists"},
      {"a refused name among good ones", {{"A.TXT"}, {"../B.TXT"}}, {}, "climbs out"},
  };
  for (const auto& c : cases) {
    try {
      dos_names_for(c.members, c.existing, "OUT");
      ADD_FAILURE() << c.what << ": no failure";
    } catch (const ToolError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

TEST(MemberNames, ExtractionLineShowsBothNamesOfARenamedMember) {
  const struct {
    const char* stored;
    const char* dos;
    const char* line;
  } cases[] = {
      {"README.TXT", "README.TXT", "README.TXT"},
      {"doc/README.TXT", "README.TXT", "README.TXT"},
      {"src/README.TXT", "README~1.TXT", "src/README.TXT  as README~1.TXT"},
      {"Long File Name.text", "LONG_FIL.TEX", "Long File Name.text  as LONG_FIL.TEX"},
      {"Caf\xC3\xA9.txt", "Caf\x82.txt", "Caf\xC3\xA9.txt  as Caf\x82.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(extracted_as(c.stored, c.dos), c.line) << "stored=" << c.stored;
}

}  // namespace
}  // namespace tools
