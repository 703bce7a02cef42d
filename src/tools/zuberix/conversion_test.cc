// The conversion sequence as the outside programs see it: fakes on
// ZUBERIX_TOOLS record every command line, and fail on demand.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "dos/scoped_temp_dir.h"
#include "tools/zuberix/zuberix_runner.h"

namespace {

namespace fs = std::filesystem;

// One script stands in for the extractors; LHARC is the real one behind a
// script that can fail or misbehave on demand. $FAIL names what goes wrong.
const char* kFake = R"(#!/bin/sh
me=$(basename "$0" | tr a-z A-Z)
echo "$me $*" >> "$LOG"
case "$me $1" in
  "PKUNZIP -v"|"PKUNPAK -v")
    [ "$FAIL" = list ] && exit 1
    printf 'listing of %s\r\n' "$2"
    if [ "$me" = PKUNZIP ]; then
      printf '   1234                                               2\r\n'
    else
      printf '   2            1234\r\n'
    fi
    exit 0 ;;
  "LHARC a")
    [ "$FAIL" = lharc ] && exit 2
    [ "$FAIL" = lharc-nothing ] && exit 0
    [ "$FAIL" = lharc-short ] && exec "$LHARC" a "$2" 'LHARC.#$%\MEMBER.TXT' > /dev/null
    [ "$FAIL" = change ] && echo changed >> A.ZIP
    exec "$LHARC" "$@" > /dev/null ;;
  *)
    [ "$FAIL" = extract ] && exit 1
    [ "$FAIL" = extract-partly ] && { echo part > "$2/PART.TXT"; exit 1; }
    [ "$FAIL" = extract-killed ] && { echo part > "$2/PART.TXT"; kill -9 $$; }
    [ "$FAIL" = extract-nothing ] && exit 0
    [ "$FAIL" = extract-long ] && echo long > "$2/long-file-name.txt"
    [ "$FAIL" = lharc-short ] && echo other > "$2/OTHER.TXT"
    echo "from $1" > "$2/MEMBER.TXT"
    exit 0 ;;
esac
)";

class Conversion : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories("tools");
    fs::create_directories("work");
    for (const char* name : {"pkunzip", "pkunpak", "lharc"}) {
      dos::ScopedTempDir::write(fs::path("tools") / name, kFake);
      ::chmod((fs::path("tools") / name).c_str(), 0755);
    }
  }
  // What the run left in the work folder, by name.
  std::string leftovers() {
    std::string out;
    for (const char* name : {"LHARC.#$%", "COMP.VUE", "A.LZH"})
      if (fs::exists(fs::path("work") / name)) out += std::string(out.empty() ? "" : " ") + name;
    return out;
  }
  ZuberixRun run(const std::string& args, const std::string& fail = "") {
    fs::remove("log");
    return run_zuberix(dir_.path() / "work", args,
                       "ZUBERIX_TOOLS='" + (dir_.path() / "tools").string() + "' LHARC='" +
                           ZUBERIX_LIBEXEC_DIR "/lharc' LOG='" +
                           (dir_.path() / "log").string() + "' FAIL='" + fail + "'");
  }
  std::string log() { return read_whole("log"); }
  dos::ScopedTempDir dir_;
};

TEST_F(Conversion, ZipAndArcInTableOrder) {
  dos::ScopedTempDir::write("work/OLD.ARC", std::string(100, 'a'));
  dos::ScopedTempDir::write("work/reports.zip", std::string(100, 'z'));
  ZuberixRun result = run("'?*.*' /K");  // not "*.*", yet every name matches
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(log(),
            "PKUNPAK -v OLD.ARC\n"
            "PKUNPAK OLD.ARC LHARC.#$%\n"
            "LHARC a OLD.LZH LHARC.#$%\\*.*\n"
            "PKUNZIP -v REPORTS.ZIP\n"
            "PKUNZIP REPORTS.ZIP LHARC.#$%\n"
            "LHARC a REPORTS.LZH LHARC.#$%\\*.*\n");
  EXPECT_TRUE(fs::exists("work/OLD.ARC"));
  EXPECT_TRUE(fs::exists("work/reports.zip"));
  EXPECT_TRUE(fs::exists("work/REPORTS.LZH"));
  EXPECT_FALSE(fs::exists("work/LHARC.#$%"));
  EXPECT_FALSE(fs::exists("work/COMP.VUE"));
  EXPECT_NE(result.out.find("ZUBERIX Statistics"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Files Converted: 2"), std::string::npos) << result.out;
  int saved = 200 - int(fs::file_size("work/OLD.LZH") + fs::file_size("work/REPORTS.LZH"));
  EXPECT_NE(result.out.find("Bytes saved: " + std::to_string(saved)), std::string::npos)
      << result.out;
}

TEST_F(Conversion, TheOptionDecidesWhetherOldArchivesGo) {
  struct Case {
    const char* option;
    bool kept;
  } cases[] = {{"/K", true}, {"-k", true}, {"' /K'", false}, {"'/K '", false},
               {"/K /X", false}, {"", false}};
  for (const Case& c : cases) {
    fs::remove("work/A.LZH");
    dos::ScopedTempDir::write("work/A.ZIP", "zip");
    ZuberixRun result = run(std::string("A.ZIP ") + c.option);
    EXPECT_EQ(result.status, 0) << "option=" << c.option << " " << result.err;
    EXPECT_EQ(fs::exists("work/A.ZIP"), c.kept) << "option=" << c.option;
    EXPECT_TRUE(fs::exists("work/A.LZH")) << "option=" << c.option;
  }
}

TEST_F(Conversion, FailuresEndInTheTrapAndKeepTheOldArchive) {
  const std::string listed = "PKUNZIP -v A.ZIP\n";
  const std::string extracted = listed + "PKUNZIP A.ZIP LHARC.#$%\n";
  const std::string packed = extracted + "LHARC a A.LZH LHARC.#$%\\*.*\n";
  struct Case {
    const char* fail;
    std::string log;
    const char* cause;
    const char* left;  // what stays in the folder besides A.ZIP
  } cases[] = {
      {"list", listed, "PKUNZIP could not list A.ZIP (exit status 1); A.ZIP is kept",
       "LHARC.#$% COMP.VUE"},
      // A failed extraction is never packed, and what it wrote is removed.
      {"extract", extracted, "PKUNZIP failed on A.ZIP (exit status 1); A.ZIP is kept",
       "LHARC.#$% COMP.VUE"},
      {"extract-partly", extracted, "PKUNZIP failed on A.ZIP (exit status 1); A.ZIP is kept",
       "LHARC.#$% COMP.VUE"},
      {"extract-killed", extracted,
       "PKUNZIP failed on A.ZIP (ended by signal 9, Killed); A.ZIP is kept", "LHARC.#$% COMP.VUE"},
      {"extract-nothing", extracted,
       "A.ZIP holds no file members, nothing to convert; A.ZIP is kept", "LHARC.#$% COMP.VUE"},
      {"extract-long", extracted,
       "LHARC.#$% holds \"long-file-name.txt\", which is not an ordinary file with a DOS "
       "name; A.ZIP is kept",
       "LHARC.#$% COMP.VUE"},
      {"lharc", packed, "LHARC failed on A.LZH (exit status 2); A.ZIP is kept",
       "LHARC.#$% COMP.VUE"},
      {"lharc-nothing", packed, "LHARC made no A.LZH; A.ZIP is kept", "LHARC.#$% COMP.VUE"},
      {"lharc-short", packed,
       "the new A.LZH does not hold OTHER.TXT as it was extracted; the incomplete A.LZH is "
       "removed; A.ZIP is kept",
       "LHARC.#$% COMP.VUE"},
  };
  for (const Case& c : cases) {
    fs::remove_all("work");
    fs::create_directory("work");
    dos::ScopedTempDir::write("work/A.ZIP", "zip");
    ZuberixRun result = run("A.ZIP", c.fail);
    EXPECT_EQ(result.status, 1) << "fail=" << c.fail;
    EXPECT_EQ(log(), c.log) << "fail=" << c.fail;
    EXPECT_NE(result.out.find("An ERROR has occurred, file(s) not converted."), std::string::npos)
        << "fail=" << c.fail;
    EXPECT_NE(result.err.find(c.cause), std::string::npos) << "fail=" << c.fail << " " << result.err;
    EXPECT_EQ(read_whole("work/A.ZIP"), "zip") << "fail=" << c.fail;
    EXPECT_EQ(leftovers(), c.left) << "fail=" << c.fail;
    if (std::string(c.fail).starts_with("extract-p") || std::string(c.fail).starts_with("extract-k")) {
      EXPECT_TRUE(fs::is_empty("work/LHARC.#$%")) << "fail=" << c.fail;
    }
    EXPECT_EQ(result.out.find("Statistics"), std::string::npos) << "fail=" << c.fail;
  }
}

TEST_F(Conversion, AnArchiveChangedMeanwhileIsKept) {
  dos::ScopedTempDir::write("work/A.ZIP", "zip");
  ZuberixRun result = run("A.ZIP", "change");
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("A.ZIP changed while it was converted; it is kept as it is now"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(read_whole("work/A.ZIP"), "zipchanged\n");
}

TEST_F(Conversion, TheListingIsNeverWrittenThroughALink) {
  dos::ScopedTempDir::write("precious.txt", "precious");
  dos::ScopedTempDir::write("work/A.ZIP", "zip");
  struct Case {
    const char* how;
    const char* cause;
  } cases[] = {{"hard", "cannot redirect to COMP.VUE: the file has other links"},
               {"symbolic", "cannot redirect to COMP.VUE: not an ordinary file"}};
  for (const Case& c : cases) {
    fs::remove_all("work/LHARC.#$%");
    if (std::string(c.how) == "hard") fs::create_hard_link("precious.txt", "work/comp.vue");
    else fs::create_symlink("../precious.txt", "work/COMP.VUE");
    ZuberixRun result = run("A.ZIP");
    EXPECT_EQ(result.status, 1) << c.how;
    EXPECT_NE(result.err.find(c.cause), std::string::npos) << c.how << " " << result.err;
    EXPECT_EQ(read_whole("precious.txt"), "precious") << c.how;
    EXPECT_EQ(read_whole("work/A.ZIP"), "zip") << c.how;
    fs::remove("work/comp.vue");
    fs::remove("work/COMP.VUE");
  }
}

TEST_F(Conversion, APatternWithAFolderRunsInThatFolder) {
  dos::ScopedTempDir::write("work/A.ZIP", "here");
  for (const char* pattern : {"'SUB\\*.ZIP'", "sub/a.zip"}) {
    dos::ScopedTempDir::write("work/sub/A.ZIP", "there");
    ZuberixRun result = run(pattern);
    EXPECT_EQ(result.status, 0) << pattern << " " << result.err;
    EXPECT_EQ(log(), "PKUNZIP -v A.ZIP\nPKUNZIP A.ZIP LHARC.#$%\nLHARC a A.LZH LHARC.#$%\\*.*\n")
        << pattern;
    EXPECT_FALSE(fs::exists("work/sub/A.ZIP")) << pattern;
    EXPECT_TRUE(fs::exists("work/sub/A.LZH")) << pattern;
    EXPECT_FALSE(fs::exists("work/sub/COMP.VUE")) << pattern;
    EXPECT_EQ(read_whole("work/A.ZIP"), "here") << pattern;
    EXPECT_FALSE(fs::exists("work/A.LZH")) << pattern;
    fs::remove("work/sub/A.LZH");
  }
  ZuberixRun missing = run("'NONE\\*.ZIP'");
  EXPECT_EQ(missing.status, 0);
  EXPECT_NE(missing.out.find("No files found matching NONE\\*.ZIP"), std::string::npos)
      << missing.out;
}

TEST_F(Conversion, FailuresBeforeAnyProgramRuns) {
  struct Case {
    const char* setup;  // a file to make besides the archive
    const char* archive;
    const char* args;
    const char* log;
    const char* cause;
  } cases[] = {
      {"LHARC.#$%/", "A.ZIP", "A.ZIP", "", "cannot make directory LHARC.#$%: it already exists"},
      {"lharc.#$%", "A.ZIP", "A.ZIP", "", "cannot make directory LHARC.#$%: it already exists"},
      {"", "AB", "AB", "", "shorter than four characters"},
      {"", "READ.ME", "READ.ME", "", "READ.ME is neither a ZIP nor an ARC archive; READ.ME is kept"},
      // An extension needs its dot.
      {"", "QZIP", "QZIP", "", "QZIP is neither a ZIP nor an ARC archive"},
      {"", "BACKZIP", "'BACK*'", "", "BACKZIP is neither a ZIP nor an ARC archive"},
  };
  for (const Case& c : cases) {
    fs::remove_all("work");
    fs::create_directory("work");
    dos::ScopedTempDir::write(fs::path("work") / c.archive, "old");
    std::string setup = c.setup;
    if (!setup.empty() && setup.back() == '/') fs::create_directory("work/" + setup);
    else if (!setup.empty()) dos::ScopedTempDir::write("work/" + setup, "");
    ZuberixRun result = run(c.args);
    EXPECT_EQ(result.status, 1) << c.args << " " << c.setup;
    EXPECT_EQ(log(), c.log) << c.args << " " << c.setup;
    EXPECT_NE(result.err.find(c.cause), std::string::npos) << c.args << " " << result.err;
    EXPECT_EQ(read_whole(fs::path("work") / c.archive), "old");
    for (const auto& entry : fs::directory_iterator("work"))
      EXPECT_NE(entry.path().extension(), ".LZH") << c.args << " made " << entry.path();
  }
}

TEST_F(Conversion, AReadOnlyOldArchiveStaysAndStopsTheRun) {
  dos::ScopedTempDir::write("work/A.ZIP", "zip");
  dos::ScopedTempDir::write("work/B.ZIP", "zip");
  ::chmod("work/A.ZIP", 0444);
  ZuberixRun result = run("'?.ZIP'");
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("cannot delete A.ZIP: the file is read-only"), std::string::npos)
      << result.err;
  EXPECT_TRUE(fs::exists("work/A.ZIP"));
  EXPECT_TRUE(fs::exists("work/A.LZH"));
  EXPECT_TRUE(fs::exists("work/B.ZIP")) << "the run ends at the first failure";
}

}  // namespace
