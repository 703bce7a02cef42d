#include "tools/common/flat_extractor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "dos/scoped_temp_dir.h"

namespace tools {
namespace {

void write(OutputFile& f, std::string_view text) {
  f.write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

namespace fs = std::filesystem;

TEST(FlatExtractor, WritesBaseNamesWithTheirDosTime) {
  dos::ScopedTempDir dir;
  fs::create_directory("OUT");
  {
    FlatExtractor x("out");
    std::vector<std::string> names = x.claim_all({{"docs/READ.ME"}, {"BIN\\TOOL.EXE"}});
    ASSERT_EQ(names.size(), 2u);
    const std::string a = names[0], b = names[1];
    EXPECT_EQ(a, "READ.ME");
    EXPECT_EQ(b, "TOOL.EXE");
    OutputFile& f = x.open(a);
    write(f, "hello ");
    write(f, "world");
    x.close(f, {(11 << 9) | (3 << 5) | 14, (13 << 11) | (45 << 5) | 10});  // 1991-03-14 13:45:20
    x.close(x.open(b), {0x21, 0});
    x.commit();
  }
  EXPECT_EQ(dos::ScopedTempDir::read("OUT/READ.ME"), "hello world");
  EXPECT_TRUE(fs::exists("OUT/TOOL.EXE"));
  struct stat st;
  ASSERT_EQ(::stat("OUT/READ.ME", &st), 0);
  struct tm local;
  ::localtime_r(&st.st_mtime, &local);
  EXPECT_EQ(local.tm_year + 1900, 1991);
  EXPECT_EQ(local.tm_mday, 14);
  EXPECT_EQ(local.tm_min, 45);
  EXPECT_EQ(local.tm_sec, 20);
}

TEST(FlatExtractor, RefusesUnsafeNames) {
  dos::ScopedTempDir dir;
  fs::create_directory("OUT");
  dos::ScopedTempDir::write("OUT/Taken.txt", "mine");
  const char* bad[] = {"",           "dir/",        "..",         "a/..",      ".",
                       "\\",         "TAKEN.TXT",   "x/taken.txt", "/etc/A.TXT", "C:A.TXT",
                       "../A.TXT"};
  for (const char* name : bad) {
    FlatExtractor x("OUT");
    EXPECT_THROW(x.claim_all({{"GOOD.TXT"}, {name}}), ToolError) << "name=" << name;
  }
  EXPECT_EQ(dos::ScopedTempDir::read("OUT/Taken.txt"), "mine");
  EXPECT_EQ(std::distance(fs::directory_iterator("OUT"), fs::directory_iterator()), 1);
}

// The directory's entries, read when the extractor opens it, are names the
// members may not take: their own name fails, a tail steps over them.
TEST(FlatExtractor, ClaimsAroundTheDirectorysEntries) {
  dos::ScopedTempDir dir;
  fs::create_directory("OUT");
  dos::ScopedTempDir::write("OUT/readme~1.txt", "mine");
  fs::create_directory("OUT/SUB.TXT");
  FlatExtractor x("OUT");
  EXPECT_EQ(x.claim_all({{"a/README.TXT"}, {"b/readme.txt"}}),
            (std::vector<std::string>{"README.TXT", "README~2.TXT"}));
  EXPECT_THROW(x.claim_all({{"OTHER"}}), ToolError) << "claimed twice";
  EXPECT_THROW(x.open("OTHER"), ToolError) << "never claimed";
  FlatExtractor y("OUT");
  EXPECT_THROW(y.claim_all({{"d/sub.txt"}}), ToolError) << "a folder of the name";
}

TEST(FlatExtractor, UndoesEverythingWithoutCommit) {
  dos::ScopedTempDir dir;
  fs::create_directory("OUT");
  dos::ScopedTempDir::write("OUT/KEEP", "k");
  {
    FlatExtractor x("OUT");
    x.claim_all({{"A"}, {"B"}});
    x.close(x.open("A"), {0x21, 0});
    write(x.open("B"), "partial");
  }
  EXPECT_EQ(std::distance(fs::directory_iterator("OUT"), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::exists("OUT/KEEP"));
}

TEST(FlatExtractor, NeverWritesThroughALink) {
  dos::ScopedTempDir dir;
  fs::create_directory("OUT");
  dos::ScopedTempDir::write("victim", "safe");
  FlatExtractor x("OUT");
  std::string name = x.claim_all({{"LINK"}}).at(0);
  fs::create_symlink("../victim", "OUT/LINK");  // appears after the check
  EXPECT_THROW(x.open(name), ToolError);
  EXPECT_EQ(dos::ScopedTempDir::read("victim"), "safe");
}

// Restoring folders: a folder made here, one already there, and a link that
// takes a folder's place after the claim, which open refuses to go through.
TEST(FlatExtractor, RestoresFoldersNeverThroughALink) {
  dos::ScopedTempDir dir;
  fs::create_directories("OUT/Had");
  fs::create_directory("victim");
  FlatExtractor x("OUT", Folders::kRestored);
  const std::vector<std::string> paths =
      x.claim_all({{"new/deep/A.TXT"}, {"HAD/B.TXT"}, {"LATER/C.TXT"}, {"e/", false, {}, PathPart::kDropped, true}});
  EXPECT_EQ(paths, (std::vector<std::string>{"new\\deep\\A.TXT", "Had\\B.TXT", "LATER\\C.TXT", "e"}));
  write(x.open(paths[0]), "a");
  write(x.open(paths[1]), "b");
  x.make_folder(paths[3], {0x21, 0});
  fs::create_directory_symlink("../victim", "OUT/LATER");
  EXPECT_THROW(x.open(paths[2]), ToolError);
  EXPECT_TRUE(fs::is_empty("victim"));
  EXPECT_THROW(x.open("OTHER\\A.TXT"), ToolError) << "never claimed";
  x.commit();
  EXPECT_EQ(dos::ScopedTempDir::read("OUT/new/deep/A.TXT"), "a");
  EXPECT_EQ(dos::ScopedTempDir::read("OUT/Had/B.TXT"), "b");
  EXPECT_TRUE(fs::is_directory("OUT/e"));
}

// Without commit, every folder made goes, however deep, and only those.
TEST(FlatExtractor, UndoesTheFoldersItMade) {
  dos::ScopedTempDir dir;
  fs::create_directories("OUT/HAD");
  std::string deep;
  for (int i = 0; i < 1000; ++i) deep += "D/";
  {
    FlatExtractor x("OUT", Folders::kRestored);
    const std::vector<std::string> paths =
        x.claim_all({{deep + "A.TXT"}, {"HAD/NEW/B.TXT"}, {"HAD/C.TXT"}, {"E/F/", false, {}, PathPart::kDropped, true}});
    for (size_t i = 0; i < 3; ++i) write(x.open(paths[i]), "x");
    x.make_folder(paths[3], {0x21, 0});
    EXPECT_TRUE(fs::exists("OUT/D/D/D/D"));
  }
  EXPECT_EQ(std::distance(fs::recursive_directory_iterator("OUT"), fs::recursive_directory_iterator()), 1);
  EXPECT_TRUE(fs::is_directory("OUT/HAD"));
}

TEST(FlatExtractor, NeedsAnExistingDirectory) {
  dos::ScopedTempDir dir;
  EXPECT_THROW(FlatExtractor("NOPE"), ToolError);
}

size_t open_descriptors() {
  return size_t(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// With one descriptor left to the process, the extractor opens the directory
// and then fails to open its listing: what it opened must be closed again.
TEST(FlatExtractor, AFailedConstructorLeavesNothingOpen) {
  dos::ScopedTempDir dir;
  fs::create_directory("OUT");
  const size_t before = open_descriptors();
  const int lowest_free = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lowest_free, 0);
  ::close(lowest_free);
  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  struct rlimit one_left = old;
  one_left.rlim_cur = rlim_t(lowest_free) + 1;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &one_left), 0);
  std::string failure;
  try {
    FlatExtractor x("OUT");
  } catch (const ToolError& e) {
    // The limit goes first: a sanitizer's checks of the call below need a
    // descriptor of their own.
    ::setrlimit(RLIMIT_NOFILE, &old);
    failure = e.what();
  }
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
  EXPECT_NE(failure.find("cannot read directory OUT"), std::string::npos) << failure;
  EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
}  // namespace tools
