// The extraction and test loops with a stand-in decoder: what each member's
// line says, which failures stop the loop, and that a failed extraction
// leaves nothing behind.
#include "tools/common/member_loops.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "dos/scoped_temp_dir.h"

namespace tools {
namespace {

namespace fs = std::filesystem;

const Tool kTester{"tester", {}, "", nullptr};

// A format's own failure, and a failure of something else.
struct FormatError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Writes each member's text, or throws what `failures` holds for it.
struct Decoder {
  std::vector<std::string> texts;
  std::vector<int> failures;  // 0: none, 1: a FormatError, 2: a std::runtime_error
  std::vector<size_t> called;

  void operator()(size_t i, formats::ByteSink& out) {
    called.push_back(i);
    out.write(reinterpret_cast<const uint8_t*>(texts[i].data()), texts[i].size());
    if (failures[i] == 1) throw FormatError("bad data in " + texts[i]);
    if (failures[i] == 2) throw std::runtime_error("cannot read");
  }
};

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(MemberLoops, TestGoesOnAfterAMembersFailureOnly) {
  const std::vector<TestedMember> members = {{"A", 1}, {"B.TXT", 1}, {"LONGNAME.TXT", 1}};
  const struct {
    std::vector<int> failures;
    std::string out, err, thrown;
    std::vector<size_t> called;
  } cases[] = {
      {{0, 0, 0},
       "  Testing: A             OK\n  Testing: B.TXT         OK\n  Testing: LONGNAME.TXT  OK\n"
       "No errors in T.ZIP: 3 members tested\n",
       "", "", {0, 1, 2}},
      {{1, 0, 1},
       "  Testing: A             FAILED\n  Testing: B.TXT         OK\n  Testing: LONGNAME.TXT  FAILED\n",
       "tester: bad data in a\ntester: bad data in c\n",
       "T.ZIP: 2 of 3 members failed the test",
       {0, 1, 2}},
      // Not the format's failure: the test ends there, mid-line.
      {{0, 2, 1}, "  Testing: A             OK\n  Testing: B.TXT       ", "", "cannot read", {0, 1}},
  };
  for (const auto& c : cases) {
    Decoder decoder{{"a", "b", "c"}, c.failures, {}};
    std::ostringstream out;
    std::string thrown;
    testing::internal::CaptureStderr();
    try {
      test_members<FormatError>(kTester, "T.ZIP", members, out, std::ref(decoder));
    } catch (const std::exception& e) {
      thrown = e.what();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.out;
    EXPECT_EQ(out.str(), c.out);
    EXPECT_EQ(thrown, c.thrown) << c.out;
    EXPECT_EQ(decoder.called, c.called) << c.out;
  }
}

TEST(MemberLoops, ExtractionWritesEveryMemberOrNone) {
  dos::ScopedTempDir dir;
  fs::create_directory("OUT");
  const std::vector<ExtractedMember> members = {
      {MemberName{"docs/README.TXT"}, "Inflating", 5, {0x21, 0}},
      {MemberName{"src/readme.txt"}, "Exploding", 5, {0x21, 0}},
      {MemberName{"Long Name.text"}, "Inflating", 5, {0x21, 0}},
  };
  {
    Decoder decoder{{"first", "other", "third"}, {0, 1, 0}, {}};
    std::ostringstream out;
    FlatExtractor extractor("OUT");
    EXPECT_THROW(extract_members(extractor, members, out, std::ref(decoder)), FormatError);
    // The failed member's line ends, so that the message starts one of its own.
    EXPECT_EQ(out.str(), "  Inflating: README.TXT\n  Exploding: src/readme.txt  as README~1.TXT\n");
  }
  EXPECT_EQ(entries("OUT"), std::vector<std::string>{}) << "what was written is gone again";

  Decoder decoder{{"first", "other", "third"}, {0, 0, 0}, {}};
  std::ostringstream out;
  {
    FlatExtractor extractor("OUT");
    extract_members(extractor, members, out, std::ref(decoder));
  }
  EXPECT_EQ(out.str(),
            "  Inflating: README.TXT\n  Exploding: src/readme.txt  as README~1.TXT\n"
            "  Inflating: Long Name.text  as LONG_NAM.TEX\n");
  EXPECT_EQ(entries("OUT"), (std::vector<std::string>{"LONG_NAM.TEX", "README.TXT", "README~1.TXT"}));
  EXPECT_EQ(dos::ScopedTempDir::read("OUT/README~1.TXT"), "other");

  // A name taken already is refused before any member is decoded.
  decoder.called.clear();
  std::ostringstream again;
  FlatExtractor extractor("OUT");
  EXPECT_THROW(extract_members(extractor, members, again, std::ref(decoder)), ToolError);
  EXPECT_EQ(again.str(), "");
  EXPECT_TRUE(decoder.called.empty());
}

}  // namespace
}  // namespace tools
