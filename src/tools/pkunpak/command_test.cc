// PKUNPAK as a program: run from its build location inside a scratch directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "dos/scoped_temp_dir.h"
#include "formats/arc/archive.h"
#include "formats/arc/test_support.h"
#include "tools/pkunpak/command.h"

namespace pkunpak {
namespace {

namespace fs = std::filesystem;
using arc::test::Bytes;
using arc::test::make_archive;
using arc::test::RawMember;

struct Outcome {
  int status;
  std::string out, err;
};

// Runs pkunpak in the current directory; arguments are quoted for the shell.
// Names are shown as a UTF-8 terminal shows them, whatever the test's own locale.
Outcome pkunpak(const std::vector<std::string>& args) {
  std::string command = "LC_ALL=C.UTF-8 " ZUBERIX_LIBEXEC_DIR "/pkunpak";
  for (const std::string& a : args) command += " '" + a + "'";
  Outcome r;
  r.out = arc::test::run_output(command + " 2>stderr.txt", &r.status);
  r.status = WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1;
  const Bytes err = arc::test::read_bytes("stderr.txt");
  r.err.assign(err.begin(), err.end());
  fs::remove("stderr.txt");
  return r;
}

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

Bytes arc_print(const std::string& archive, const std::string& name) {
  std::string out = arc::test::run_output("arc p '" + archive + "' '" + name + "' 2>/dev/null");
  if (!out.empty() && out.back() == '\f') out.pop_back();
  return Bytes(out.begin(), out.end());
}

time_t mtime(const fs::path& file) {
  struct stat st;
  return ::stat(file.c_str(), &st) == 0 ? st.st_mtime : 0;
}

// The test's own reading of the stamp, so that a fault in the program's is seen.
time_t local_time(dos::DosStamp stamp) {
  struct tm t = {};
  t.tm_year = 80 + (stamp.date >> 9);
  t.tm_mon = ((stamp.date >> 5) & 15) - 1;
  t.tm_mday = stamp.date & 31;
  t.tm_hour = stamp.time >> 11;
  t.tm_min = (stamp.time >> 5) & 63;
  t.tm_sec = (stamp.time & 31) * 2;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

TEST(Pkunpak, ExtractsEveryFixtureAsArcDoes) {
  const fs::path dir = ZUBERIX_SOURCE_DIR "/../shared/fixtures";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "../shared/fixtures absent";
  if (!arc::test::have_program("arc")) GTEST_SKIP() << "arc not installed";
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".ARC") continue;
    dos::ScopedTempDir tmp;
    fs::create_directory("LHARC.#$%");
    const std::string path = entry.path().string();
    Outcome r = pkunpak({path, "lharc.#$%"});
    ASSERT_EQ(r.status, 0) << path << ": " << r.err;
    const Bytes archive = arc::test::read_bytes(path);
    const auto members = arc::read_members(archive);
    EXPECT_EQ(entries("LHARC.#$%").size(), members.size()) << path;
    for (const arc::MemberHeader& m : members) {
      const fs::path file = fs::path("LHARC.#$%") / m.name;
      EXPECT_TRUE(arc::test::read_bytes(file) == arc_print(path, m.name)) << path << " " << m.name;
      EXPECT_EQ(mtime(file), local_time(m.modified)) << path << " " << m.name;
    }
    r = pkunpak({"-t", path});
    EXPECT_EQ(r.status, 0) << path << ": " << r.err;
  }
}

TEST(Pkunpak, ListsWithTotalsInTheLastLine) {
  dos::ScopedTempDir tmp;
  const Bytes data(1500, 'x');
  arc::test::write_bytes("TWO.ARC", make_archive({{2, "A.TXT", data, data},
                                                 {3, "B.TXT", {'y', 0x90, 200}, Bytes(200, 'y')}}));
  for (const char* option : {"-v", "/V"}) {
    const Outcome r = pkunpak({option, "two.arc"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_GE(r.out.size(), 2u);
    EXPECT_EQ(r.out.substr(r.out.size() - 2), "\r\n");
    const std::string body = r.out.substr(0, r.out.size() - 2);
    const std::string last = body.substr(body.rfind("\r\n") + 2);
    EXPECT_EQ(last.substr(0, 4), "   2") << last;
    EXPECT_EQ(last.substr(16, 6), "  1700") << last;
  }
  const Outcome r = pkunpak({"-v", "two"});  // the extension is taken as .ARC
  EXPECT_EQ(r.status, 0) << r.err;
}

// Bad archives and bad names: a message, status 1, and the directory as it was.
TEST(Pkunpak, FailuresLeaveTheDirectoryAsItWas) {
  const Bytes good = arc::test::bytes_of("good data");
  const RawMember first{2, "FIRST.TXT", good, good};
  RawMember bad_crc{2, "SECOND.TXT", good, arc::test::bytes_of("good datA")};
  RawMember huge{2, "HUGE.BIN", good, good};
  huge.original_size = 0xFFFFFFF0;
  Bytes past_table = {'A', 0x2C, 0x06};  // 9-bit codes 'A' then 300
  Bytes truncated = make_archive({first});
  truncated.resize(truncated.size() - 5);
  const struct {
    const char* what;
    Bytes archive;
    const char* message;
  } cases[] = {
      {"not an ARC", arc::test::bytes_of("PK\x03\x04 not this"), "not an ARC archive"},
      {"truncated", truncated, "truncated"},
      {"bad CRC after a good member", make_archive({first, bad_crc}), "SECOND.TXT: bad CRC"},
      {"crushed", make_archive({first, {10, "C.TXT", good, good}}), "method 10 (crushed)"},
      {"distilled", make_archive({first, {11, "D.TXT", good, good}}), "method 11 (distilled)"},
      {"dot dot", make_archive({first, {2, "..", good, good}}), "has no usable name"},
      {"dot dot after a folder", make_archive({first, {2, "SUB\\..", good, good}}),
       "member \"SUB\\..\" has no usable name"},
      {"dot", make_archive({first, {2, ".", good, good}}), "has no usable name"},
      {"empty name", make_archive({first, {2, "", good, good}}), "has an empty name"},
      {"a drive alone", make_archive({first, {2, "C:", good, good}}), "has an empty name"},
      {"exists", make_archive({first, {2, "KEEP.ME", good, good}}), "already exists"},
      {"exists under its base name", make_archive({first, {2, "SUB\\keep.me", good, good}}),
       "keep.me already exists in OUT"},
      {"past table", make_archive({first, {9, "P.TXT", past_table, good}}), "past the table"},
      {"huge size", make_archive({first, huge}), "shorter than the header says"},
  };
  for (const auto& c : cases) {
    dos::ScopedTempDir tmp;
    fs::create_directory("OUT");
    arc::test::write_bytes("OUT/KEEP.ME", good);
    arc::test::write_bytes("BAD.ARC", c.archive);
    const Outcome r = pkunpak({"BAD.ARC", "OUT"});
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    EXPECT_EQ(entries("OUT"), std::vector<std::string>{"KEEP.ME"}) << c.what;
    EXPECT_TRUE(arc::test::read_bytes("OUT/KEEP.ME") == good) << c.what;
    EXPECT_EQ(entries("."), (std::vector<std::string>{"BAD.ARC", "OUT"})) << c.what;
  }
}

TEST(Pkunpak, TestReportsEveryBadMember) {
  dos::ScopedTempDir tmp;
  const Bytes good = arc::test::bytes_of("good data");
  arc::test::write_bytes(
      "T.ARC", make_archive({{2, "ONE", good, Bytes(9, 'x')}, {2, "TWO", good, good},
                             {2, "THREE", good, Bytes(3, 'x')}}));
  const Outcome r = pkunpak({"/t", "T.ARC"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("pkunpak: ONE: bad CRC"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("THREE: data is longer"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("2 of 3 members failed"), std::string::npos) << r.err;
}

// A member's name reaches a message only made printable: an escape sequence in
// it cannot reach the terminal, on either stream.
TEST(Pkunpak, MessagesShowNamesPrintable) {
  const Bytes good = arc::test::bytes_of("good data");
  Bytes truncated = make_archive({{2, "FIRST.TXT", good, good}, {2, "T\x1b[2J", good, good}});
  truncated.resize(truncated.size() - 5);
  const struct {
    const char* what;
    Bytes archive;
    std::vector<std::string> args;
    const char* err;  // part of standard error
    const char* out;  // part of standard output
  } cases[] = {
      {"bad CRC", make_archive({{2, "B\x1b[2J", good, Bytes(9, 'x')}}), {"-t", "N.ARC"},
       "pkunpak: B\\x1B[2J: bad CRC", "Testing: B\\x1B[2J"},
      {"crushed", make_archive({{10, "C\x07.TXT", good, good}}), {"-t", "N.ARC"},
       "pkunpak: C\\x07.TXT: unsupported method 10 (crushed)", "Testing: C\\x07.TXT"},
      {"short data", make_archive({{2, "S\r.TXT", good, Bytes(20, 'x')}}), {"-t", "N.ARC"},
       "pkunpak: S\\x0D.TXT: data is shorter than the header says", ""},
      {"truncated", truncated, {"-v", "N.ARC"},
       "pkunpak: N.ARC: archive is truncated in the data of T\\x1B[2J", ""},
      {"listed", make_archive({{2, "L\x1b[2J", good, good}}), {"-v", "N.ARC"}, "",
       "L\\x1B[2J"},
  };
  for (const auto& c : cases) {
    dos::ScopedTempDir tmp;
    arc::test::write_bytes("N.ARC", c.archive);
    const Outcome r = pkunpak(c.args);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.what << ": " << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << c.what << ": " << r.out;
    for (char control : {'\x1b', '\x07'}) {
      EXPECT_EQ(r.err.find(control), std::string::npos) << c.what << ": " << r.err;
      EXPECT_EQ(r.out.find(control), std::string::npos) << c.what << ": " << r.out;
    }
  }
}

TEST(Pkunpak, CommandLineMistakes) {
  dos::ScopedTempDir tmp;
  arc::test::write_bytes("E.ARC", make_archive({}));
  const struct {
    std::vector<std::string> args;
    int status;
    const char* message;
  } cases[] = {
      {{}, 1, "usage: pkunpak -v ARCHIVE[.ARC]"},
      {{"-v", "MISSING.ARC"}, 1, "archive MISSING.ARC not found"},
      {{"E.ARC", "NODIR"}, 1, "directory NODIR not found"},
      {{"-x", "E.ARC"}, 1, "unknown option -x"},
      {{"-v"}, 1, "give one archive name"},
      {{"E.ARC", "A", "B"}, 1, "too many arguments"},
      {{"e.arc"}, 0, ""},
  };
  for (const auto& c : cases) {
    const Outcome r = pkunpak(c.args);
    EXPECT_EQ(r.status, c.status) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.message << ": " << r.err;
  }
}

// Every member gets a DOS name: a path part is dropped, a name DOS cannot see
// is made into one, and members that would share a name get tails.
TEST(Pkunpak, ExtractsEveryMemberUnderADosName) {
  dos::ScopedTempDir tmp;
  fs::create_directory("OUT");
  const struct {
    const char* stored;
    const char* extracted;  // the file's name in OUT
    const char* line;       // what follows "Extracting: "
  } members[] = {
      {"READ.ME", "READ.ME", "READ.ME"},
      {"SUB\\read.me", "READ~1.ME", "SUB\\read.me  as READ~1.ME"},
      {"a b.txt", "A_B.TXT", "a b.txt  as A_B.TXT"},
      // A code page letter, kept as it is, and shown as its character.
      {"\x8eHRE.txt", "\x8eHRE.txt", "\u00c4HRE.txt"},
      {"x.tar.gz", "X_TAR.GZ", "x.tar.gz  as X_TAR.GZ"},
      // The path in front of the base name is dropped, whatever it holds.
      {"..\\..\\EVIL", "EVIL", "EVIL"},
      {"../e v.t", "E_V.T", "../e v.t  as E_V.T"},
      {"\\ABS", "ABS", "ABS"},
      {"C:DRIVE", "DRIVE", "DRIVE"},
      {"c:\\D\\DRV2", "DRV2", "DRV2"},
  };
  std::vector<RawMember> raw;
  for (const auto& m : members) raw.push_back({2, m.stored, arc::test::bytes_of(m.stored), arc::test::bytes_of(m.stored)});
  arc::test::write_bytes("NAMES.ARC", make_archive(raw));
  Outcome r = pkunpak({"NAMES.ARC", "OUT"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> expected;
  for (const auto& m : members) {
    expected.push_back(m.extracted);
    EXPECT_TRUE(arc::test::read_bytes(fs::path("OUT") / m.extracted) == arc::test::bytes_of(m.stored))
        << m.stored;
    EXPECT_NE(r.out.find(std::string("  Extracting: ") + m.line + "\n"), std::string::npos)
        << m.stored << ": " << r.out;
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(entries("OUT"), expected);
  EXPECT_EQ(entries("."), (std::vector<std::string>{"NAMES.ARC", "OUT"})) << "nothing beside OUT";

  // A second extraction into the same folder meets the first one's files.
  r = pkunpak({"NAMES.ARC", "OUT"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("READ.ME already exists in OUT"), std::string::npos) << r.err;
  EXPECT_EQ(entries("OUT"), expected);
}

}  // namespace
}  // namespace pkunpak
