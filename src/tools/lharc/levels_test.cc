// `lharc a -h0`, `-h1` and `-h2` as other readers see them: lhasa, 7-Zip and
// bsdtar list the three archives of the same files alike (names, sizes,
// times), lhasa extracts the same bytes and times from each, and level 2
// carries the Unix mode lhasa restores. A reader that is not installed is
// left out, saying so.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dos/scoped_temp_dir.h"
#include "formats/lzh/header.h"
#include "formats/lzh/lhasa_check.h"
#include "formats/lzh/stream.h"
#include "testing/datagen.h"
#include "tools/common/test_support.h"

namespace lharc {
namespace {

namespace fs = std::filesystem;
using dos::ScopedTempDir;

const std::string kProgram = ZUBERIX_LIBEXEC_DIR "/lharc";
// Nine hours east of UTC, with no table to look up: DOS stamps are local
// time and Unix times are not, so a writer or reader that mixes them up
// shows it here.
const std::string kZone = "TZ=JST-9 ";
constexpr time_t kWritten = 981173106;  // 2001-02-03 04:05:06 UTC, 13:05:06 in that zone
constexpr const char* kShownWritten = "2001-02-03 13:05:06";

struct File {
  const char* name;
  std::string content;
  mode_t mode;
};

std::vector<File> files() {
  return {{"EMPTY", "", 0644},
          {"ONE.TXT", "x", 0600},
          {"TEXT.TXT", datagen::text<std::string>(100000, 7), 0640},
          {"RANDOM.BIN", datagen::noise<std::string>(5000, 8), 0755}};
}

// The files in IN, written at kWritten with their modes.
void write_files() {
  for (const File& f : files()) {
    const fs::path p = fs::path("IN") / f.name;
    ScopedTempDir::write(p, f.content);
    ::chmod(p.c_str(), f.mode);
    const struct timespec times[2] = {{kWritten, 0}, {kWritten, 0}};
    ::utimensat(AT_FDCWD, p.c_str(), times, 0);
  }
}

std::string output_of(const std::string& command) {
  EXPECT_EQ(tools::shell(command + " >.listing 2>&1"), 0) << command << "\n" << ScopedTempDir::read(".listing");
  return ScopedTempDir::read(".listing");
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A reader's listing and the words of a member's line that say its name,
// size and time (the columns of the OS, mode and owner differ by level on
// purpose). `last` words from the end of the line, the name last.
struct Reader {
  const char* program;
  const char* command;  // the archive's name follows
  size_t last;
};
const Reader kReaders[] = {
    {"lha", "lha l", 6},        // size, ratio, month, day, year, name
    {"7zz", "7zz l", 6},        // date, time, attributes, size, packed size, name
    {"bsdtar", "bsdtar -tvf", 5},  // size, month, day, year, name
};

// Member name (lower case: lhasa shows DOS names so) -> the words of its line.
std::map<std::string, std::vector<std::string>> listed(const Reader& reader, const std::string& archive) {
  std::map<std::string, std::vector<std::string>> rows;
  std::istringstream in(output_of(kZone + reader.command + " " + archive));
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> w = words(line);
    if (w.size() < reader.last) continue;
    for (const File& f : files()) {
      if (lower(w.back()) != lower(f.name)) continue;
      w.back() = lower(w.back());
      rows[lower(f.name)] = std::vector<std::string>(w.end() - long(reader.last), w.end());
    }
  }
  return rows;
}

TEST(LharcLevels, EveryReaderListsTheThreeLevelsAlike) {
  ScopedTempDir dir;
  write_files();
  const int levels[] = {0, 1, 2};
  for (int level : levels) {
    const std::string archive = "L" + std::to_string(level) + ".LZH";
    ASSERT_EQ(tools::shell(kZone + kProgram + " a -h" + std::to_string(level) + " " + archive +
                           " 'IN\\*.*' >.out 2>&1"),
              0)
        << ScopedTempDir::read(".out");
    std::string bytes = ScopedTempDir::read(archive);
    std::vector<lzh::MemberHeader> members =
        lzh::read_members({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    ASSERT_EQ(members.size(), files().size());
    for (const lzh::MemberHeader& m : members) {
      EXPECT_EQ(m.level, level) << m.name;
      EXPECT_EQ(m.os_id, level == 0 ? 0 : level == 1 ? 'M' : 'U') << m.name;
      if (level == 2) {
        EXPECT_EQ(m.unix_time, kWritten) << m.name;
      }
    }
  }

  for (const Reader& reader : kReaders) {
    if (!tools::have_program(reader.program)) {
      std::printf("note: %s is not installed; its listing is not compared\n", reader.program);
      continue;
    }
    const auto level1 = listed(reader, "L1.LZH");
    ASSERT_EQ(level1.size(), files().size()) << reader.command;
    for (int level : {0, 2})
      EXPECT_EQ(listed(reader, "L" + std::to_string(level) + ".LZH"), level1)
          << reader.command << " at level " << level;
    if (std::string(reader.program) == "7zz") {
      for (const File& f : files()) {
        const std::vector<std::string>& w = level1.at(lower(f.name));
        EXPECT_EQ(w[0] + " " + w[1], kShownWritten) << f.name;
        EXPECT_EQ(w[3], std::to_string(f.content.size())) << f.name;
      }
    }
  }
}

TEST(LharcLevels, LhasaExtractsTheSameFilesFromEachLevel) {
  if (!tools::have_program("lha")) GTEST_SKIP() << "lha (lhasa) is not installed";
  ScopedTempDir dir;
  write_files();
  for (int level : {0, 1, 2}) {
    SCOPED_TRACE("level " + std::to_string(level));
    const std::string out = "OUT" + std::to_string(level);
    fs::create_directory(out);
    ASSERT_EQ(tools::shell(kZone + kProgram + " a -h" + std::to_string(level) + " A.LZH 'IN\\*.*' >.out 2>&1"), 0);
    ASSERT_EQ(tools::shell("cd " + out + " && " + kZone + "lha xq ../A.LZH >../.out 2>&1"), 0)
        << ScopedTempDir::read(".out");
    fs::remove("A.LZH");
    for (const File& f : files()) {
      // lhasa writes a DOS header's upper-case name in lower case.
      const fs::path p = fs::path(out) / (level == 2 ? std::string(f.name) : lower(f.name));
      struct stat st {};
      ASSERT_EQ(::stat(p.c_str(), &st), 0) << p;
      EXPECT_EQ(ScopedTempDir::read(p), f.content) << p;
      EXPECT_EQ(st.st_mtime, kWritten) << p;
      // Level 2 carries the mode; lhasa gives DOS members its own default.
      if (level == 2) {
        EXPECT_EQ(st.st_mode & 07777, f.mode) << p;
      }
    }
  }
}

TEST(LharcLevels, NewMembersTakeTheLevelAskedForAndOldOnesKeepTheirs) {
  ScopedTempDir dir;
  write_files();
  ASSERT_EQ(tools::shell(kProgram + " a -h2 A.LZH 'IN\\*.TXT' >.out 2>&1"), 0);
  const std::string before = ScopedTempDir::read("A.LZH");
  ASSERT_EQ(tools::shell(kProgram + " a A.LZH /H0 'IN\\RANDOM.BIN' >.out 2>&1"), 0);
  ASSERT_EQ(tools::shell(kProgram + " a A.LZH 'IN\\EMPTY' >.out 2>&1"), 0);
  const std::string after = ScopedTempDir::read("A.LZH");
  // The two level-2 members first, byte for byte, then the new ones.
  EXPECT_EQ(after.substr(0, before.size() - 1), before.substr(0, before.size() - 1));
  std::vector<lzh::MemberHeader> members =
      lzh::read_members({reinterpret_cast<const uint8_t*>(after.data()), after.size()});
  std::map<std::string, int> levels;
  for (const lzh::MemberHeader& m : members) levels[m.name] = m.level;
  EXPECT_EQ(levels, (std::map<std::string, int>{{"ONE.TXT", 2}, {"TEXT.TXT", 2}, {"RANDOM.BIN", 0}, {"EMPTY", 1}}));

  // The same bytes whatever the number of threads, at every level.
  for (const char* level : {"-h0", "-h2"}) {
    ASSERT_EQ(tools::shell("ZUBERIX_THREADS=1 " + kProgram + " a " + level + " ONE.LZH 'IN\\*.*' >.out 2>&1"), 0);
    ASSERT_EQ(tools::shell("ZUBERIX_THREADS=4 " + kProgram + " a " + level + " FOUR.LZH 'IN\\*.*' >.out 2>&1"), 0);
    EXPECT_EQ(ScopedTempDir::read("ONE.LZH"), ScopedTempDir::read("FOUR.LZH")) << level;
    fs::remove("ONE.LZH");
    fs::remove("FOUR.LZH");
  }
}

TEST(LharcLevels, RefusesALevelItDoesNotWrite) {
  ScopedTempDir dir;
  write_files();
  ASSERT_EQ(tools::shell(kProgram + " a A.LZH 'IN\\ONE.TXT' >.out 2>&1"), 0);
  const std::string before = ScopedTempDir::read("A.LZH");
  const struct {
    const char* args;
    const char* message;
  } cases[] = {
      {"a -h3 A.LZH IN\\\\EMPTY", "lharc: the header level is -h0, -h1 or -h2, not -h3"},
      {"a A.LZH -h IN\\\\EMPTY", "lharc: the header level is -h0, -h1 or -h2, not -h"},
      {"a -h9 NEW.LZH IN\\\\EMPTY", "lharc: the header level is -h0, -h1 or -h2, not -h9"},
      {"l -h2 A.LZH", "lharc: -h2 goes with the a, u, f and m commands only"},
      {"a -h2 A.LZH /h0 IN\\\\EMPTY", "lharc: give one header level"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tools::shell(kProgram + " " + c.args + " >.out 2>.err"), 1) << c.args;
    const std::string err = ScopedTempDir::read(".err");
    EXPECT_EQ(err.substr(0, err.find('\n')), c.message) << c.args;
    EXPECT_EQ(ScopedTempDir::read("A.LZH"), before) << c.args;
    EXPECT_FALSE(fs::exists("NEW.LZH")) << c.args;
  }
}

}  // namespace
}  // namespace lharc
