#include "run/savings_tally.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "dos/scoped_temp_dir.h"
#include "run/run_error.h"

namespace run {
namespace {

TEST(SavingsTally, SumsOldMinusNewAndKeepsBaseNames) {
  dos::ScopedTempDir dir;
  dos::ScopedTempDir::write("A.LZH", std::string(7500, 'x'));
  dos::ScopedTempDir::write("grown.lzh", std::string(600, 'x'));
  ArchiveTable table({{"A.ZIP", 10000}, {"GROWN.ARC", 88}, {"MISSING.ZIP", 5000}});
  EXPECT_EQ(tally_savings(table), 2500 + (88 - 600) + 0) << "a missing new archive saves 0";
  EXPECT_EQ(table.row(1).name, "A");
  EXPECT_EQ(table.row(2).name, "GROWN");
}

TEST(SavingsTally, ANewArchiveCountsOnceForEveryOldOneInIt) {
  dos::ScopedTempDir dir;
  dos::ScopedTempDir::write("A.LZH", std::string(300, 'x'));
  ArchiveTable table({{"A.ARC", 200}, {"A.ZIP", 250}, {"a.zip", 50}});
  EXPECT_EQ(tally_savings(table), 200 + 250 + 50 - 300);
}

TEST(SavingsTally, WrapsAroundAt32Bits) {
  dos::ScopedTempDir dir;
  dos::ScopedTempDir::write("A.LZH", "");
  dos::ScopedTempDir::write("B.LZH", "");
  ArchiveTable table({{"A.ZIP", INT32_MAX}, {"B.ZIP", 2}});
  EXPECT_EQ(tally_savings(table), INT32_MIN + 1);
}

TEST(SavingsTally, StripExtension) {
  std::string name = "READ.ME";
  strip_extension(name);
  EXPECT_EQ(name, "REA");
  std::string four = "ABCD";
  strip_extension(four);
  EXPECT_EQ(four, "");
  std::string short_name = "ABC";
  EXPECT_THROW(strip_extension(short_name), RunError);
}

}  // namespace
}  // namespace run
