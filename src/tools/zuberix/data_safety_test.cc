// The rules that keep a conversion from losing a user's data, each tried with
// the real outside programs on archives made here: two old archives of one
// base name, an LZH archive already there, a killed extractor, a full disk, an
// archive changed during its conversion, and members whose names DOS cannot
// hold.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "dos/scoped_temp_dir.h"
#include "formats/crc16/crc16.h"
#include "tools/common/test_support.h"
#include "tools/zuberix/zuberix_runner.h"

namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = ZUBERIX_SOURCE_DIR "/../shared/fixtures";

std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return text;
}

class DataSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"zip", "unzip", "arc", "lhasa", "python3"})
      if (!tools::have_program(tool)) GTEST_SKIP() << tool << " is not installed";
    fs::create_directories("work");
    fs::create_directories("src");
  }

  // Makes a file in src/ (outside the work folder) for archiving.
  static void source(const std::string& name, const std::string& content) {
    dos::ScopedTempDir::write(fs::path("src") / name, content);
  }
  static void zip(const std::string& archive, const std::string& names) {
    ASSERT_EQ(tools::shell("cd src && zip -q -9 ../work/" + archive + " " + names), 0) << archive;
  }
  static void arc(const std::string& archive, const std::string& names) {
    ASSERT_EQ(tools::shell("cd src && arc a ../work/" + archive + " " + names + " >/dev/null"), 0)
        << archive;
  }

  // Every member of an LZH archive, extracted by lhasa, under its upper-case
  // name (lhasa lower-cases DOS names).
  static std::map<std::string, std::string> members_of(const fs::path& lzh) {
    fs::remove_all("out");
    fs::create_directories("out");
    EXPECT_EQ(tools::shell("lhasa -t '" + lzh.string() + "' >/dev/null"), 0) << lzh;
    EXPECT_EQ(tools::shell("lhasa -xw=out '" + lzh.string() + "' >/dev/null"), 0) << lzh;
    std::map<std::string, std::string> members;
    for (const auto& entry : fs::directory_iterator("out"))
      members[upper(entry.path().filename().string())] = read_whole(entry.path());
    return members;
  }

  ZuberixRun run(const std::string& args, const std::string& env = "") {
    return run_zuberix(dir_.path() / "work", args, env);
  }

  dos::ScopedTempDir dir_;
};

TEST_F(DataSafety, TwoOldArchivesOfOneBaseNameNeverLoseAMember) {
  struct Case {
    const char* zip_text;
    int status;
    bool zip_kept;
  } cases[] = {
      {"from the arc\n", 0, false},  // the same bytes again: no loss, both go
      {"from the zip\n", 1, true},   // other bytes: the ZIP must not replace the ARC's member
  };
  for (const Case& c : cases) {
    fs::remove_all("work");
    fs::create_directories("work");
    source("X.TXT", "from the arc\n");
    arc("A.ARC", "X.TXT");
    source("X.TXT", c.zip_text);
    zip("A.ZIP", "X.TXT");
    std::string zip_bytes = read_whole("work/A.ZIP");
    ZuberixRun result = run("'A.*'");
    EXPECT_EQ(result.status, c.status) << c.zip_text << result.err;
    EXPECT_FALSE(fs::exists("work/A.ARC")) << "its member is safe in A.LZH";
    EXPECT_EQ(fs::exists("work/A.ZIP"), c.zip_kept) << c.zip_text;
    if (c.zip_kept) {
      EXPECT_EQ(read_whole("work/A.ZIP"), zip_bytes);
      EXPECT_NE(result.err.find("A.LZH already holds a member X.TXT with other contents"),
                std::string::npos)
          << result.err;
    } else {
      // The tally counts A.LZH once against both old archives.
      EXPECT_NE(result.out.find("Files Converted: 2"), std::string::npos) << result.out;
    }
    EXPECT_EQ(members_of("work/A.LZH"),
              (std::map<std::string, std::string>{{"X.TXT", "from the arc\n"}}))
        << c.zip_text;
  }
}

TEST_F(DataSafety, AMemberOfAnExistingLzhIsNeverReplacedWithOtherBytes) {
  source("X.TXT", "first\n");
  zip("A.ZIP", "X.TXT");
  ASSERT_EQ(run("A.ZIP /K").status, 0);
  ZuberixRun again = run("A.ZIP /K");
  EXPECT_EQ(again.status, 0) << "the same bytes again are no loss: " << again.err;

  std::string lzh = read_whole("work/A.LZH");
  fs::remove("work/A.ZIP");
  source("X.TXT", "second, other bytes\n");
  source("Y.TXT", "new\n");
  zip("A.ZIP", "X.TXT Y.TXT");
  std::string zip_bytes = read_whole("work/A.ZIP");
  for (const char* option : {"/K", ""}) {
    ZuberixRun result = run(std::string("A.ZIP ") + option);
    EXPECT_EQ(result.status, 1) << option;
    EXPECT_NE(result.err.find("A.LZH already holds a member X.TXT with other contents, which "
                              "LHARC would replace; A.LZH and A.ZIP are kept"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.out.find("An ERROR has occurred"), std::string::npos);
    EXPECT_EQ(read_whole("work/A.LZH"), lzh) << option;
    EXPECT_EQ(read_whole("work/A.ZIP"), zip_bytes) << option;
    fs::remove_all("work/LHARC.#$%");
  }
}

TEST_F(DataSafety, AKilledExtractorIsNeverPacked) {
  // 4 MB of text that packs small, so only the extraction meets the limit.
  ASSERT_EQ(tools::shell("seq 1 600000 > src/BIG.TXT"), 0);
  source("SMALL.TXT", "small\n");
  zip("BIG.ZIP", "BIG.TXT SMALL.TXT");
  std::string zip_bytes = read_whole("work/BIG.ZIP");
  // RLIMIT_FSIZE kills the extractor with SIGXFSZ halfway through BIG.TXT.
  const std::string limited = "ulimit -f 1024;";
  for (bool earlier_lzh : {false, true}) {
    fs::remove("work/BIG.LZH");
    fs::remove_all("work/LHARC.#$%");
    std::string good;
    if (earlier_lzh) {
      ASSERT_EQ(run("BIG.ZIP /K").status, 0);
      good = read_whole("work/BIG.LZH");
    }
    ZuberixRun result = run("BIG.ZIP", limited);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_NE(result.err.find("PKUNZIP failed on BIG.ZIP (ended by signal"), std::string::npos)
        << result.err;
    EXPECT_EQ(read_whole("work/BIG.ZIP"), zip_bytes);
    if (earlier_lzh)
      EXPECT_EQ(read_whole("work/BIG.LZH"), good) << "the good LZH made earlier is untouched";
    else
      EXPECT_FALSE(fs::exists("work/BIG.LZH")) << "no truncated LZH that looks valid";
    ASSERT_TRUE(fs::exists("work/LHARC.#$%"));
    EXPECT_TRUE(fs::is_empty("work/LHARC.#$%")) << "the truncated files are removed";
  }
}

TEST_F(DataSafety, AFullDiskIsNeverPacked) {
  ASSERT_EQ(tools::shell("yes 'a line of text that packs well' | head -c 4000000 > src/BIG.TXT"), 0);
  zip("BIG.ZIP", "BIG.TXT");
  fs::create_directories("disk");
  if (::mount("tmpfs", "disk", "tmpfs", 0, "size=512k") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): " << std::strerror(errno);
  struct Unmount {
    ~Unmount() { ::umount("disk"); }
  } unmount;
  fs::copy_file("work/BIG.ZIP", "disk/BIG.ZIP");
  std::string zip_bytes = read_whole("disk/BIG.ZIP");
  ZuberixRun result = run_zuberix(dir_.path() / "disk", "BIG.ZIP");
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("PKUNZIP failed on BIG.ZIP (exit status 1); BIG.ZIP is kept"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(read_whole("disk/BIG.ZIP"), zip_bytes);
  EXPECT_FALSE(fs::exists("disk/BIG.LZH"));

  // A run that goes on keeps BIG.ZIP, clears what its extraction wrote, and
  // converts the small archive beside it on the same full disk.
  fs::remove_all("disk/LHARC.#$%");
  fs::remove("disk/COMP.VUE");
  source("SMALL.TXT", "small\n");
  zip("SMALL.ZIP", "SMALL.TXT");
  fs::copy_file("work/SMALL.ZIP", "disk/SMALL.ZIP");
  ZuberixRun going = run_zuberix(dir_.path() / "disk", "--keep-going '*.ZIP'");
  EXPECT_EQ(going.status, 1) << going.err;
  EXPECT_NE(going.err.find("zuberix: kept BIG.ZIP: PKUNZIP failed on BIG.ZIP (exit status 1)"),
            std::string::npos)
      << going.err;
  EXPECT_EQ(read_whole("disk/BIG.ZIP"), zip_bytes);
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator("disk")) left.insert(entry.path().filename());
  EXPECT_EQ(left, (std::set<std::string>{"BIG.ZIP", "SMALL.LZH"}));
  EXPECT_EQ(members_of("disk/SMALL.LZH"),
            (std::map<std::string, std::string>{{"SMALL.TXT", "small\n"}}));
}

TEST_F(DataSafety, AnArchiveChangedWhileLharcRunsIsKept) {
  source("X.TXT", "x\n");
  source("LATE.TXT", "added during the conversion\n");
  zip("A.ZIP", "X.TXT");
  // LHARC behind a script that adds a member to the old archive first.
  fs::create_directories("tools");
  dos::ScopedTempDir::write("tools/lharc", "#!/bin/sh\nzip -q -j -g A.ZIP '" +
                                               (dir_.path() / "src/LATE.TXT").string() +
                                               "'\nexec '" ZUBERIX_LIBEXEC_DIR "/lharc' \"$@\"\n");
  ::chmod("tools/lharc", 0755);
  ZuberixRun result = run("A.ZIP", "ZUBERIX_TOOLS='" + (dir_.path() / "tools").string() + "'");
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("A.ZIP changed while it was converted"), std::string::npos)
      << result.err;
  ASSERT_TRUE(fs::exists("work/A.ZIP"));
  EXPECT_EQ(tools::shell("unzip -p work/A.ZIP LATE.TXT | grep -q 'added during'"), 0)
      << "the member added meanwhile is still there";
}

TEST_F(DataSafety, MembersWhoseNamesDosCannotHoldConvert) {
  // Two members of one base name once flattened, a long name with blanks, a
  // name flagged UTF-8, and a CP437 name as DOS archivers stored it.
  ASSERT_EQ(tools::shell(R"(cd work && python3 -c '
import zipfile
with zipfile.ZipFile("NAMES.ZIP", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("doc/README.TXT", "the doc readme\n")
    z.writestr("src/readme.txt", "the src readme\n")
    z.writestr("Long File Name.text", "long\n")
    z.writestr("Caf\u00e9.txt", "utf-8 name\n")
    z.writestr("MAP_Q.TXT", "cp437 name\n")
# The DOS name with a CP437 letter, stored without the UTF-8 flag.
data = open("NAMES.ZIP", "rb").read().replace(b"MAP_Q.TXT", b"MAP\x82Q.TXT")
open("NAMES.ZIP", "wb").write(data)
')"),
            0);
  ZuberixRun listed = run_zuberix(dir_.path() / "work", "NAMES.ZIP /K");
  ASSERT_EQ(listed.status, 0) << listed.err;
  std::map<std::string, std::string> members = members_of("work/NAMES.LZH");
  EXPECT_EQ(members["README.TXT"], "the doc readme\n");
  EXPECT_EQ(members["README~1.TXT"], "the src readme\n");
  EXPECT_EQ(members["LONG_FIL.TEX"], "long\n");
  EXPECT_EQ(members["CAF\x82.TXT"], "utf-8 name\n");
  EXPECT_EQ(members["MAP\x82Q.TXT"], "cp437 name\n");
  EXPECT_EQ(members.size(), 5u) << testing::PrintToString(members);
}

TEST_F(DataSafety, AnArchiveWithoutFileMembersSaysSo) {
  fs::create_directories("src/EMPTY");
  zip("E.ZIP", "EMPTY");
  ZuberixRun result = run("E.ZIP");
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("E.ZIP holds no file members, nothing to convert; E.ZIP is kept"),
            std::string::npos)
      << result.err;
  EXPECT_TRUE(fs::exists("work/E.ZIP"));
  EXPECT_FALSE(fs::exists("work/E.LZH"));
}

TEST_F(DataSafety, TheListingIsNeverWrittenThroughALink) {
  dos::ScopedTempDir::write("precious.txt", "precious");
  source("A.TXT", "a member\n");
  zip("A.ZIP", "A.TXT");
  const std::string archive = read_whole("work/A.ZIP");
  // Each is described after the cause, never offered to rm -r with the work directory.
  struct Case {
    const char* how;
    const char* cause;
    const char* described;
  } cases[] = {{"hard", "cannot redirect to COMP.VUE: the file has other links",
                "; the work files are left for you to look at: remove them (rm -r 'LHARC.#$%') "
                "before the next run; comp.vue has other links, which is not a work file of ours"},
               {"symbolic", "cannot redirect to COMP.VUE: not an ordinary file",
                "(rm -r 'LHARC.#$%') before the next run; COMP.VUE is a symbolic link, which"},
               {"directory", "cannot redirect to COMP.VUE: not an ordinary file",
                "(rm -r 'LHARC.#$%') before the next run; COMP.VUE is a directory, which"}};
  for (const Case& c : cases) {
    fs::remove_all("work/LHARC.#$%");
    if (std::string(c.how) == "hard") fs::create_hard_link("precious.txt", "work/comp.vue");
    else if (std::string(c.how) == "symbolic") fs::create_symlink("../precious.txt", "work/COMP.VUE");
    else fs::create_directory("work/COMP.VUE");
    ZuberixRun result = run("A.ZIP");
    EXPECT_EQ(result.status, 1) << c.how;
    EXPECT_NE(result.err.find(c.cause), std::string::npos) << c.how << " " << result.err;
    EXPECT_NE(result.err.find(c.described), std::string::npos) << c.how << " " << result.err;
    EXPECT_EQ(read_whole("precious.txt"), "precious") << c.how;
    EXPECT_EQ(read_whole("work/A.ZIP"), archive) << c.how;
    EXPECT_FALSE(fs::exists("work/A.LZH")) << c.how;
    fs::remove("work/comp.vue");
    fs::remove("work/COMP.VUE");
  }
}

TEST_F(DataSafety, TheCp866FixtureConvertsWithItsThreeMembers) {
  const fs::path fixture = kFixtures / "zip_m6_m0_dirs_cp866name.ZIP";
  if (!fs::exists(fixture)) GTEST_SKIP() << "../shared/fixtures is absent";
  fs::copy_file(fixture, "work/CP866.ZIP");
  fs::permissions("work/CP866.ZIP", fs::perms::owner_write, fs::perm_options::add);
  fs::create_directories("ref");
  ASSERT_EQ(tools::shell("unzip -qq -j work/CP866.ZIP -d ref"), 0);
  std::multiset<std::string> reference;
  for (const auto& entry : fs::directory_iterator("ref")) reference.insert(read_whole(entry.path()));
  ASSERT_EQ(reference.size(), 3u);

  ZuberixRun result = run("CP866.ZIP");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_FALSE(fs::exists("work/CP866.ZIP"));
  std::multiset<std::string> converted;
  for (const auto& [name, bytes] : members_of("work/CP866.LZH")) converted.insert(bytes);
  EXPECT_EQ(converted, reference);
}

// Two reports of one size and one CRC-16 that say different things: the
// second differs in its sum and in a four-letter reference chosen to bring
// its CRC-16 to the first one's.
std::pair<std::string, std::string> reports_of_one_crc16() {
  auto report = [](const std::string& sum, const std::string& reference) {
    std::string text = "QUARTERLY REPORT\r\nDepartment: Accounts\r\nApproved budget: " + sum +
                       " dollars\r\nReference: " + reference + "\r\n";
    return text + std::string(192 - text.size() - 2, '.') + "\r\n";
  };
  auto crc = [](const std::string& text) {
    return formats::crc16(0, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  };
  const std::string first = report("12,000", "AAAA");
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string reference = "AAAA";
  for (char a : letters)
    for (char b : letters)
      for (char c : letters)
        for (char d : letters) {
          reference = {a, b, c, d};
          std::string second = report("99,000", reference);
          if (crc(second) == crc(first)) return {first, second};
        }
  return {first, ""};
}

TEST_F(DataSafety, AMemberOfOneSizeAndCrc16IsComparedOnItsBytes) {
  auto [twelve, ninety_nine] = reports_of_one_crc16();
  ASSERT_FALSE(ninety_nine.empty());
  ASSERT_EQ(twelve.size(), ninety_nine.size());
  ASSERT_NE(twelve, ninety_nine);
  source("REPORT.TXT", twelve);
  zip("BUDGET.ZIP", "REPORT.TXT");
  const std::string zip_bytes = read_whole("work/BUDGET.ZIP");
  source("REPORT.TXT", ninety_nine);
  for (const char* option : {"", "--keep-going "}) {
    // BUDGET.ARC goes first (names in byte order) and into BUDGET.LZH.
    fs::remove("work/BUDGET.LZH");
    fs::remove_all("work/LHARC.#$%");
    fs::remove("work/COMP.VUE");
    arc("BUDGET.ARC", "REPORT.TXT");
    ZuberixRun result = run(std::string(option) + "'BUDGET.*'");
    EXPECT_EQ(result.status, 1) << option << result.err;
    EXPECT_NE(result.err.find("BUDGET.LZH already holds a member REPORT.TXT with other contents"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(read_whole("work/BUDGET.ZIP"), zip_bytes) << option;
    EXPECT_EQ(members_of("work/BUDGET.LZH"),
              (std::map<std::string, std::string>{{"REPORT.TXT", ninety_nine}}))
        << option;
  }
}

TEST_F(DataSafety, AKeptGoingRunConvertsEveryGoodArchiveAndKeepsEveryBadOne) {
  source("A.TXT", "a member\n");
  ASSERT_EQ(tools::shell("seq 1 5000 > src/B.TXT && ln -s A.TXT src/L.TXT"), 0);
  zip("ZGOOD.ZIP", "A.TXT B.TXT");
  arc("AGOOD.ARC", "B.TXT");
  ASSERT_EQ(tools::shell("cd src && zip -q -y ../work/LINK.ZIP A.TXT L.TXT"), 0);
  ASSERT_EQ(tools::shell("head -c 200 work/ZGOOD.ZIP > work/DAMAGED.ZIP"), 0);
  zip("RO.ZIP", "A.TXT");
  ::chmod("work/RO.ZIP", 0444);
  // A method no reader knows: a stored member marked as method 97.
  ASSERT_EQ(tools::shell(R"(cd work && python3 -c '
import zipfile
with zipfile.ZipFile("UNKNOWN.ZIP", "w") as z:
    z.writestr("U.TXT", "unknown method\n")
data = bytearray(open("UNKNOWN.ZIP", "rb").read())
for signature, at in ((b"PK\x03\x04", 8), (b"PK\x01\x02", 10)):
    p = data.find(signature)
    data[p + at] = 97
open("UNKNOWN.ZIP", "wb").write(bytes(data))
')"),
            0);
  // X.LZH holds an A.TXT that X.ZIP's would replace.
  arc("X.ARC", "A.TXT");
  ASSERT_EQ(run("X.ARC").status, 0);
  source("A.TXT", "other bytes\n");
  zip("X.ZIP", "A.TXT");
  dos::ScopedTempDir::write("work/README.TXT", "read me\n");

  std::map<std::string, std::string> before;
  for (const auto& entry : fs::directory_iterator("work"))
    before[entry.path().filename().string()] = read_whole(entry.path());
  ZuberixRun result = run("--keep-going '?*.*'");
  EXPECT_EQ(result.status, 1) << result.err;

  std::map<std::string, std::string> after;
  for (const auto& entry : fs::directory_iterator("work"))
    after[entry.path().filename().string()] = read_whole(entry.path());
  std::map<std::string, std::string> expected = before;
  expected.erase("ZGOOD.ZIP");
  expected.erase("AGOOD.ARC");
  for (const char* made : {"ZGOOD.LZH", "AGOOD.LZH"}) {
    ASSERT_TRUE(after.count(made)) << made << " " << result.err;
    expected[made] = after[made];
  }
  EXPECT_EQ(after, expected) << "every bad archive kept byte for byte, no work file left";
  EXPECT_EQ(members_of("work/ZGOOD.LZH"),
            (std::map<std::string, std::string>{{"A.TXT", "a member\n"},
                                                {"B.TXT", read_whole("src/B.TXT")}}));
  EXPECT_EQ(members_of("work/AGOOD.LZH"),
            (std::map<std::string, std::string>{{"B.TXT", read_whole("src/B.TXT")}}));

  for (const char* line : {
           "zuberix: kept DAMAGED.ZIP: PKUNZIP could not list DAMAGED.ZIP",
           "zuberix: kept LINK.ZIP: PKUNZIP failed on LINK.ZIP (exit status 1)",
           "zuberix: kept README.TXT: README.TXT is neither a ZIP nor an ARC archive",
           "zuberix: kept RO.ZIP: cannot delete RO.ZIP: the file is read-only",
           "zuberix: kept UNKNOWN.ZIP: PKUNZIP failed on UNKNOWN.ZIP (exit status 1)",
           "zuberix: kept X.LZH: X.LZH is neither a ZIP nor an ARC archive",
           "zuberix: kept X.ZIP: X.LZH already holds a member A.TXT with other contents",
       })
    EXPECT_NE(result.err.find(line), std::string::npos) << line << "\n" << result.err;
  EXPECT_NE(result.out.find("Files Converted: 2"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Kept after a failure: 7"), std::string::npos) << result.out;
}

TEST_F(DataSafety, TheNewArchiveIsDatedLikeTheNewestOldOne) {
  source("A.TXT", "a\n");
  source("B.TXT", "b\n");
  zip("ONE.ZIP", "A.TXT");
  arc("TWO.ARC", "A.TXT");
  zip("TWO.ZIP", "B.TXT");
  ASSERT_EQ(tools::shell("touch -d '1994-03-05 10:20:30' work/ONE.ZIP && "
                         "touch -d '1991-01-01 00:00:00' work/TWO.ARC && "
                         "touch -d '1996-07-08 12:00:00' work/TWO.ZIP"),
            0);
  auto modified = [](const char* name) {
    struct stat st;
    EXPECT_EQ(::stat((std::string("work/") + name).c_str(), &st), 0) << name;
    return st.st_mtim.tv_sec;
  };
  const auto one = modified("ONE.ZIP"), two = modified("TWO.ZIP");
  ZuberixRun result = run("'???.*' /K");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(modified("ONE.LZH"), one);
  EXPECT_EQ(modified("TWO.LZH"), two) << "the newer of TWO.ARC and TWO.ZIP";
  // An LZH archive newer than what goes into it keeps its own time.
  ASSERT_EQ(tools::shell("touch -d '2001-02-03 04:05:06' work/ONE.LZH"), 0);
  const auto lzh = modified("ONE.LZH");
  ASSERT_EQ(run("ONE.ZIP /K").status, 0);
  EXPECT_EQ(modified("ONE.LZH"), lzh);
}

TEST_F(DataSafety, ADroppedZipCommentIsNamed) {
  source("A.TXT", "a\n");
  zip("NOTE.ZIP", "A.TXT");
  zip("PLAIN.ZIP", "A.TXT");
  ASSERT_EQ(tools::shell("printf 'Downloaded from the Night Owl BBS' | zip -q -z work/NOTE.ZIP"), 0);
  ZuberixRun result = run("'*.ZIP'");
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string note =
      "NOTE.ZIP has an archive comment (33 bytes), which NOTE.LZH has no place for: it is not "
      "carried over";
  EXPECT_NE(result.out.find(note), std::string::npos) << result.out;
  EXPECT_EQ(result.err, "zuberix: " + note + "\n");
}

}  // namespace
