// The program as a user meets it with its output piped: help text, no match,
// and nothing on disk changed before a conversion begins.
#include <gtest/gtest.h>

#include <filesystem>

#include "dos/scoped_temp_dir.h"
#include "tools/zuberix/zuberix_runner.h"

namespace {

namespace fs = std::filesystem;

const char* kHelp =
    "Syntax:  ZUBERIX <filename> [/K]\n"
    "\n"
    "You can use wildcards in the <filename> as long as the extension\n"
    "is understood to be ZIP or ARC. You CANNOT use the *.* wildcard.\n"
    "The '/K' option (you can also use '-K') will KEEP all converted\n"
    "ARC/ZIP files along with the new LZH file.\n";

size_t entries(const fs::path& p) {
  return size_t(std::distance(fs::directory_iterator(p), fs::directory_iterator()));
}

TEST(Zuberix, HelpTextForEmptyTailsAndStarDotStar) {
  dos::ScopedTempDir dir;
  fs::create_directory("work");
  dos::ScopedTempDir::write("work/A.ZIP", "not touched");
  for (const char* args : {"", "' '", "'   '", "'*.*'", "'*.*' /K", "'*.*/K'", "--help"}) {
    ZuberixRun run = run_zuberix(dir.path() / "work", args);
    EXPECT_EQ(run.status, 0) << "args=" << args;
    EXPECT_EQ(run.out, kHelp) << "args=" << args;
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << "args=" << args;
  }
  EXPECT_EQ(run_zuberix(dir.path() / "work", "--version").out, "ZUBERIX 1.2\n");
  EXPECT_EQ(entries("work"), 1u);
}

TEST(Zuberix, NoMatchTellsThePatternAndMakesNothing) {
  dos::ScopedTempDir dir;
  fs::create_directory("work");
  fs::create_directory("work/DIR.ZIP");
  dos::ScopedTempDir::write("work/target", "x");
  fs::create_symlink("target", "work/LINK.ZIP");
  dos::ScopedTempDir::write("work/long-name.zip", "x");
  dos::ScopedTempDir::write("work/my docs.zip", "x");
  dos::ScopedTempDir::write("work/.hidden.zip", "x");
  const std::string unseen =
      "zuberix: 2 files match *.ZIP but have names DOS cannot hold (longer than 8.3, or with a "
      "blank or another character DOS does not allow), so the search does not see them: "
      "'long-name.zip', 'my docs.zip'\n";
  struct Case {
    const char* args;
    const char* line;
    std::string err;
  } cases[] = {
      {"NOPE.ZIP", "No files found matching NOPE.ZIP\n", ""},
      {"nope.zip /k", "No files found matching NOPE.ZIP\n", ""},
      // A directory and a link are not named; the two names DOS cannot hold are.
      {"'*.ZIP'", "No files found matching *.ZIP\n", unseen},
      {"'MISSING\\*.ZIP'", "No files found matching MISSING\\*.ZIP\n", ""},
      {"'*.ZIP\t/K'", "No files found matching *.ZIP\t/K\n", ""},
      {"'L*.ZIP'", "No files found matching L*.ZIP\n",
       "zuberix: 1 file matches L*.ZIP but has a name DOS cannot hold (longer than 8.3, or with "
       "a blank or another character DOS does not allow), so the search does not see it: "
       "'long-name.zip'\n"},
  };
  for (const Case& c : cases) {
    ZuberixRun run = run_zuberix(dir.path() / "work", c.args);
    EXPECT_EQ(run.status, 0) << "args=" << c.args;
    EXPECT_EQ(run.out, c.line) << "args=" << c.args;
    EXPECT_EQ(run.err, c.err) << "args=" << c.args;
  }
  EXPECT_EQ(entries("work"), 6u);
}

TEST(Zuberix, AnUnquotedPatternIsRefusedBeforeAnythingIsTouched) {
  dos::ScopedTempDir dir;
  fs::create_directory("work");
  for (const char* name : {"DOCS.ZIP", "TINY.ZIP"}) dos::ScopedTempDir::write(fs::path("work") / name, name);
  struct Case {
    const char* args;  // shell words: unquoted wildcards expand
    int status;
  } cases[] = {
      {"*.ZIP /K", 2},
      {"*.ZIP", 2},
      {"--keep-going *.ZIP -k", 2},
      {"DOCS.ZIP TINY.ZIP", 2},
      // A pattern that matches nothing reaches zuberix whole.
      {"*.ARC /K", 0},
  };
  for (const Case& c : cases) {
    ZuberixRun run = run_zuberix(dir.path() / "work", c.args);
    EXPECT_EQ(run.status, c.status) << "args=" << c.args << " " << run.err;
    if (c.status == 2) {
      EXPECT_EQ(run.out, "") << "args=" << c.args;
      EXPECT_NE(run.err.find("the shell expanded the pattern into 2 names ('DOCS.ZIP', "
                             "'TINY.ZIP')"),
                std::string::npos)
          << run.err;
      EXPECT_NE(run.err.find("quote the pattern, as in: zuberix '*.ZIP' /K"), std::string::npos);
    }
    EXPECT_EQ(read_whole("work/DOCS.ZIP"), "DOCS.ZIP") << "args=" << c.args;
    EXPECT_EQ(read_whole("work/TINY.ZIP"), "TINY.ZIP") << "args=" << c.args;
    EXPECT_EQ(entries("work"), 2u) << "args=" << c.args;
  }
}

}  // namespace
