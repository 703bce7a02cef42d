// The frame as the three programs show it: --help and --version, and every
// failure as "name: message" with the usage after a command line mistake.
#include "tools/common/tool_main.h"

#include <gtest/gtest.h>

#include <string>

#include "dos/scoped_temp_dir.h"
#include "tools/common/test_support.h"
#include "version.h"

namespace tools {
namespace {

struct Result {
  int status;
  std::string out, err;
};

// Runs an installed program in the current directory; `redirect` replaces
// the capture of standard output when given.
Result run(const std::string& program, const std::string& args, const std::string& redirect = "") {
  const std::string out = redirect.empty() ? ">../tool.out" : redirect;
  int status = shell(ZUBERIX_LIBEXEC_DIR "/" + program + " " + args + " " + out + " 2>../tool.err");
  return {status, redirect.empty() ? dos::ScopedTempDir::read("../tool.out") : "",
          dos::ScopedTempDir::read("../tool.err")};
}

bool starts_with(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

TEST(ToolFrame, HelpVersionAndMessagesOfEveryProgram) {
  const struct {
    const char* program;
    const char* missing;  // a command on an archive that is not there
  } programs[] = {
      {"pkunzip", "-v NOPE"},
      {"pkunpak", "-t NOPE"},
      {"lharc", "l NOPE.LZH"},
  };
  for (const auto& p : programs) {
    dos::ScopedTempDir outer;
    std::filesystem::create_directory("W");
    std::filesystem::current_path("W");
    const std::string name = p.program;
    const std::string usage = "usage: " + name + " ";
    const struct {
      std::string args;
      int status;
      std::string out;  // what standard output starts with
      std::string err;  // what standard error starts with
    } cases[] = {
        {"--help", 0, usage, ""},
        {"/?", 0, usage, ""},
        {"--version", 0, name + " (zuberix) " ZUBERIX_VERSION "\n", ""},
        {"-x NAME", 1, "", name + ": unknown option -x\n" + usage},
        {"", 1, "", name + ": "},
        {p.missing, 1, "", name + ": archive NOPE"},
    };
    for (const auto& c : cases) {
      const Result r = run(name, c.args);
      EXPECT_EQ(r.status, c.status) << name << " " << c.args << ": " << r.err;
      EXPECT_TRUE(starts_with(r.out, c.out)) << name << " " << c.args << ": [" << r.out << "]";
      EXPECT_TRUE(starts_with(r.err, c.err)) << name << " " << c.args << ": [" << r.err << "]";
      // A program that succeeds says nothing on standard error, one that
      // fails nothing on standard output.
      EXPECT_EQ(c.status == 0 ? r.err : r.out, "") << name << " " << c.args;
    }
    // The usage names every form once, then --help and --version.
    const std::string help = run(name, "--help").out;
    EXPECT_NE(help.find("       " + name + " --help | --version"), std::string::npos) << help;
    EXPECT_EQ(help.back(), '\n');

    // Help that cannot be written is a failure like any other.
    const Result full = run(name, "--help", ">/dev/full");
    EXPECT_EQ(full.status, 1) << name;
    EXPECT_EQ(full.err, name + ": cannot write standard output\n") << name;
  }
}

// The three speak alike: a message names the file it is about, a file of
// another kind is "not a ... archive", a command line they cannot take says
// what is wrong with it and is followed by the usage text, and a test ends
// in one total line.
TEST(ToolFrame, OneVoiceForTheThree) {
  if (!have_program("zip") || !have_program("arc")) GTEST_SKIP() << "zip or arc is not installed";
  dos::ScopedTempDir outer;
  std::filesystem::create_directory("W");
  std::filesystem::current_path("W");  // run() keeps its output beside W
  dos::ScopedTempDir::write("GPL-3", "text, no archive\n");
  ASSERT_EQ(shell("zip -q A.ZIP GPL-3 && arc a B.ARC GPL-3 >/dev/null 2>&1 && "
                  ZUBERIX_LIBEXEC_DIR "/lharc a C.LZH GPL-3 >/dev/null"),
            0);
  const struct {
    const char* program;
    const char* args;
    int status;
    std::string out;  // the whole of standard output
    std::string err;  // what standard error starts with
  } cases[] = {
      {"lharc", "l A.ZIP", 1, "", "lharc: A.ZIP: not an LZH archive\n"},
      {"lharc", "t GPL-3", 1, "", "lharc: GPL-3: not an LZH archive\n"},
      {"lharc", "a A.ZIP GPL-3", 1, "", "lharc: A.ZIP: not an LZH archive\n"},
      {"pkunzip", "-v GPL-3", 1, "", "pkunzip: GPL-3: not a ZIP archive\n"},
      {"pkunzip", "-t B.ARC", 1, "", "pkunzip: B.ARC: not a ZIP archive\n"},
      {"pkunpak", "-v A.ZIP", 1, "", "pkunpak: A.ZIP: not an ARC archive\n"},
      {"pkunzip", "-vt A.ZIP", 1, "", "pkunzip: unknown option -vt\nusage: pkunzip "},
      {"pkunpak", "A.ARC --list", 1, "", "pkunpak: unknown option --list\nusage: pkunpak "},
      {"lharc", "z X", 1, "", "lharc: unknown command z\nusage: lharc "},
      {"lharc", "l", 1, "", "lharc: wrong number of arguments for l\nusage: lharc "},
      // Extracted here, where the file is already.
      {"pkunpak", "B.ARC", 1, "", "pkunpak: GPL-3 already exists in .\n"},
      {"pkunzip", "A.ZIP", 1, "", "pkunzip: GPL-3 already exists in .\n"},
      {"lharc", "e C.LZH", 1, "", "lharc: GPL-3 already exists in .\n"},
      {"pkunzip", "-t A.ZIP", 0, "  Testing: GPL-3         OK\nNo errors in A.ZIP: 1 member tested\n", ""},
      {"pkunpak", "-t B.ARC", 0, "  Testing: GPL-3         OK\nNo errors in B.ARC: 1 member tested\n", ""},
      {"lharc", "t C.LZH", 0, "  Testing: GPL-3         OK\nNo errors in C.LZH: 1 member tested\n", ""},
  };
  for (const auto& c : cases) {
    const std::string what = std::string(c.program) + " " + c.args;
    const Result r = run(c.program, c.args);
    EXPECT_EQ(r.status, c.status) << what << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << what;
    EXPECT_TRUE(starts_with(r.err, c.err)) << what << ": [" << r.err << "]";
  }
  // The listings start alike.
  for (const char* listing : {"pkunzip -v A.ZIP", "pkunpak -v B.ARC", "lharc l C.LZH"}) {
    const std::string args = listing;
    const size_t blank = args.find(' ');
    const Result r = run(args.substr(0, blank), args.substr(blank + 1));
    EXPECT_TRUE(starts_with(r.out, "Archive: " + args.substr(args.size() - 5))) << listing << ": " << r.out;
  }
}

}  // namespace
}  // namespace tools
