#include "tools/common/progress.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace tools {
namespace {

TEST(Progress, MarksOnlyForLargeMembersAndNeverPastColumn79) {
  constexpr uint64_t kLarge = 50'000'000;
  struct Case {
    uint64_t size;
    size_t column;
    bool wanted;
    size_t marks;
  } cases[] = {
      {kLarge, 20, true, 20},      // a short line takes the whole row
      {kLarge, 20, false, 0},      // output that is neither a terminal nor zuberix
      {kProgressThreshold, 20, true, 0},
      {kProgressThreshold + 1, 20, true, 20},
      {kLarge, 64, true, 10},      // 64 + blank + 10 + 4 left free = 79
      {kLarge, 73, true, 1},
      {kLarge, 74, true, 0},       // no room left
      {kLarge, 200, true, 0},
  };
  for (const Case& c : cases) {
    size_t marks = marks_for(c.size, c.column, c.wanted);
    EXPECT_EQ(marks, c.marks) << c.size << " bytes at column " << c.column;
    if (marks > 0) {
      EXPECT_LE(c.column + 1 + marks + kRoomAfterMarks, 79u);
    }
  }
}

TEST(Progress, TheRowFillsInAsTheBytesGoThrough) {
  struct Keep : formats::ByteSink {
    void write(const uint8_t*, size_t size) override { bytes += size; }
    uint64_t bytes = 0;
  } next;
  std::ostringstream out;
  const uint64_t size = 10 * (uint64_t(1) << 20);
  ProgressMarks marks(next, out, size, 20);
  std::vector<uint8_t> chunk(size / 40);
  std::vector<std::string> seen;
  for (int i = 0; i < 40; ++i) {
    marks.write(chunk.data(), chunk.size());
    seen.push_back(out.str());
  }
  EXPECT_EQ(next.bytes, size) << "every byte is passed on";
  EXPECT_EQ(seen[0], "") << "no mark before its share is done";
  EXPECT_EQ(seen[1], " o");
  EXPECT_EQ(seen[19], " " + std::string(10, 'o')) << "half the member, half the row";
  EXPECT_EQ(seen[39], " " + std::string(20, 'o'));

  std::ostringstream none;
  ProgressMarks without(next, none, size, 0);
  without.write(chunk.data(), chunk.size());
  EXPECT_EQ(none.str(), "");
}

}  // namespace
}  // namespace tools

namespace tools {
namespace {

// A signal's end of the program writes a line end only while marks stand on
// a line not ended yet: after the first mark, before end_line.
TEST(Progress, AnOpenRowIsEndedForASignalOnlyWhileItIsOpen) {
  const auto ended_for_signal = [] {
    testing::internal::CaptureStdout();
    end_open_line_from_signal();
    return testing::internal::GetCapturedStdout();
  };
  std::ostringstream out;
  ProgressRow row(out, 100, 4);
  EXPECT_EQ(ended_for_signal(), "") << "no mark yet";
  row.reach(50);
  EXPECT_EQ(ended_for_signal(), "\n");
  EXPECT_EQ(ended_for_signal(), "") << "ended once";
  row.reach(75);
  row.end_line("  OK\n");
  EXPECT_EQ(out.str(), " ooo  OK\n");
  EXPECT_EQ(ended_for_signal(), "") << "the line has its end";

  ProgressRow none(out, 100, 0);
  none.reach(100);
  none.end_line("\n");
  EXPECT_EQ(ended_for_signal(), "");
}

}  // namespace
}  // namespace tools
