// zuberix in a real 80x25 terminal: what a person sees, and the terminal it
// hands back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>

#include <filesystem>
#include <string>
#include <utility>

#include "dos/scoped_temp_dir.h"
#include "tmux_session.h"
#include "tools/common/test_support.h"
#include "tools/zuberix/zuberix_runner.h"

namespace {

namespace fs = std::filesystem;
using terminal_test::TmuxSession;

void expect_terminal_restored(const TmuxSession& tmux) {
  EXPECT_TRUE(tmux.cursor_visible());
  EXPECT_EQ(tmux.scroll_top(), 1);
  EXPECT_EQ(tmux.scroll_bottom(), 25);
}

class Terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  }
  dos::ScopedTempDir dir_;
};

TEST_F(Terminal, HelpTextOnRowsOneToSix) {
  fs::create_directory("work");
  TmuxSession tmux(zuberix_command(dir_.path() / "work", ""));
  ASSERT_TRUE(tmux.wait_for_exit());
  EXPECT_EQ(tmux.exit_status(), 0);
  std::vector<std::string> rows = tmux.rows();
  ASSERT_GE(rows.size(), 6u);
  EXPECT_EQ(rows[0], "Syntax:  ZUBERIX <filename> [/K]");
  EXPECT_EQ(rows[1], "");
  EXPECT_EQ(rows[2], "You can use wildcards in the <filename> as long as the extension");
  EXPECT_EQ(rows[3], "is understood to be ZIP or ARC. You CANNOT use the *.* wildcard.");
  EXPECT_EQ(rows[4], "The '/K' option (you can also use '-K') will KEEP all converted");
  EXPECT_EQ(rows[5], "ARC/ZIP files along with the new LZH file.");
  EXPECT_EQ(tmux.cursor_row(), 7);
  expect_terminal_restored(tmux);
}

TEST_F(Terminal, NoMatchOnRowOne) {
  fs::create_directory("work");
  TmuxSession tmux(zuberix_command(dir_.path() / "work", "NOPE.ZIP"));
  ASSERT_TRUE(tmux.wait_for_exit());
  EXPECT_EQ(tmux.exit_status(), 0);
  EXPECT_EQ(tmux.rows().at(0), "No files found matching NOPE.ZIP");
  expect_terminal_restored(tmux);
  EXPECT_TRUE(fs::is_empty("work"));
}

TEST_F(Terminal, TheTrapShowsItsMessageInLightRed) {
  dos::ScopedTempDir::write("work/A.ZIP", "old");
  fs::create_directory("work/LHARC.#$%");
  TmuxSession tmux(zuberix_command(dir_.path() / "work", "A.ZIP 2>/dev/null"));
  ASSERT_TRUE(tmux.wait_for_exit());
  EXPECT_EQ(tmux.exit_status(), 1);
  EXPECT_EQ(tmux.rows().at(0), "An ERROR has occurred, file(s) not converted.");
  EXPECT_NE(tmux.rows_with_attributes().at(0).find("\x1b[91m"), std::string::npos)
      << tmux.rows_with_attributes().at(0);
  expect_terminal_restored(tmux);
  EXPECT_TRUE(fs::exists("work/A.ZIP"));
}

TEST_F(Terminal, InterruptedWhileAnOutsideProgramRuns) {
  fs::create_directory("tools");
  dos::ScopedTempDir::write("tools/pkunzip", "#!/bin/sh\necho listing\nexec sleep 60\n");
  ::chmod("tools/pkunzip", 0755);
  dos::ScopedTempDir::write("work/A.ZIP", "old");
  TmuxSession::Options options;
  options.environment = {"ZUBERIX_TOOLS=" + (dir_.path() / "tools").string()};
  TmuxSession tmux(zuberix_command(dir_.path() / "work", "A.ZIP"), options);
  ASSERT_TRUE(tmux.wait_until([&] { return fs::exists(dir_.path() / "work/LHARC.#$%"); }));
  ASSERT_TRUE(tmux.wait_until([&] { return tmux.cursor_visible(); }));
  tmux.send_keys({"C-c"});
  ASSERT_TRUE(tmux.wait_for_exit());
  EXPECT_EQ(tmux.exit_status(), 130);
  expect_terminal_restored(tmux);
  EXPECT_TRUE(fs::exists("work/A.ZIP"));
  // The listing was under way: its file goes with the work directory.
  EXPECT_FALSE(fs::exists("work/COMP.VUE"));
  EXPECT_FALSE(fs::exists("work/LHARC.#$%"));
}

// A name that is neither ZIP nor ARC gets no header of its own: the one before
// it stays, and the cause shows in the work area under it.
TEST_F(Terminal, ANameNeitherZipNorArcShowsUnderTheLastHeader) {
  if (!tools::have_program("zip")) GTEST_SKIP() << "zip is not installed";
  fs::create_directory("work");
  dos::ScopedTempDir::write("X.TXT", "x\n");
  ASSERT_EQ(tools::shell("zip -q work/A.ZIP X.TXT"), 0);
  dos::ScopedTempDir::write("work/B.TXT", "not an archive\n");
  struct Case {
    const char* args;
    const char* row3;
    int status;
  } cases[] = {
      {"'?.*' /K 2>/dev/null", "An ERROR has occurred, file(s) not converted.", 1},
      {"--keep-going '?.*' /K 2>/dev/null", "B.TXT is neither a ZIP nor an ARC archive; B.TXT is kept", 1},
  };
  for (const Case& c : cases) {
    fs::remove_all("work/LHARC.#$%");
    TmuxSession tmux(zuberix_command(dir_.path() / "work", c.args));
    ASSERT_TRUE(tmux.wait_for_exit()) << c.args;
    EXPECT_EQ(tmux.exit_status(), c.status) << c.args;
    std::vector<std::string> rows = tmux.rows();
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[0].substr(0, 23), " A.ZIP contains 1 files") << c.args << "\n" << rows[0];
    EXPECT_EQ(rows[2], c.row3) << c.args;
    EXPECT_NE(tmux.rows_with_attributes().at(2).find("\x1b[91m"), std::string::npos)
        << tmux.rows_with_attributes().at(2);
    expect_terminal_restored(tmux);
  }
}

TEST_F(Terminal, ANameWithCodePageLettersShowsInCodePage437) {
  if (!tools::have_program("zip")) GTEST_SKIP() << "zip is not installed";
  fs::create_directory("work");
  dos::ScopedTempDir::write("CAF\x82.TXT", "x\n");
  // 82h is e-acute in code page 437, as a DOS archiver would have named it,
  // the archive and its member alike.
  ASSERT_EQ(tools::shell("zip -q \"work/$(printf 'CAF\\202.ZIP')\" \"$(printf 'CAF\\202.TXT')\""), 0);
  // PKUNZIP as installed, holding the run after its extraction until the
  // test has seen its lines on the screen.
  fs::create_directory("tools");
  dos::ScopedTempDir::write("tools/pkunzip",
                            "#!/bin/sh\n" ZUBERIX_LIBEXEC_DIR "/pkunzip \"$@\"; status=$?\n"
                            "if [ \"$1\" != -v ]; then touch ../extracted; "
                            "while [ ! -e ../go ]; do sleep 0.05; done; fi\n"
                            "exit $status\n");
  ::chmod("tools/pkunzip", 0755);
  TmuxSession::Options options;
  options.environment = {"LC_ALL=C.UTF-8", "ZUBERIX_TOOLS=" + (dir_.path() / "tools").string()};
  TmuxSession tmux(zuberix_command(dir_.path() / "work", "'CAF?.ZIP' /K"), options);
  ASSERT_TRUE(tmux.wait_until([] { return fs::exists("extracted"); }));
  // The extraction line comes through the screen, which shows code page 437
  // itself: PKUNZIP hands it the name's bytes, not UTF-8.
  std::string screen;
  for (const std::string& row : tmux.rows()) screen += row + "\n";
  dos::ScopedTempDir::write("go", "");
  EXPECT_NE(screen.find("Extracting: CAF\u00e9.TXT"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("CAF\u251c"), std::string::npos) << screen;  // UTF-8 read as code page 437
  ASSERT_TRUE(tmux.wait_for_exit());
  EXPECT_EQ(tmux.exit_status(), 0);
  EXPECT_EQ(tmux.rows().at(0).substr(0, 27), " CAF\u00e9.ZIP contains 1 files") << tmux.rows().at(0);
  EXPECT_TRUE(fs::exists("work/CAF\x82.LZH"));
}

// work/A.ZIP with one member of about 10 MB of words, bzip2 at level 1:
// slow enough on one thread that its marks can be watched. The shell's status.
int make_large_bzip2_zip(const std::string& member) {
  return tools::shell("python3 -c \"\n"
                      "import random, zipfile\n"
                      "r = random.Random(1)\n"
                      "words = [b'archive ', b'member ', b'header ', b'\\n', b'LZH ', b'saved ']\n"
                      "data = b''.join(r.choice(words) for _ in range(1800000))\n"
                      "with zipfile.ZipFile('work/A.ZIP', 'w', zipfile.ZIP_BZIP2, compresslevel=1) as z:\n"
                      "    z.writestr('" + member + "', data)\n\"");
}

// The outside programs' progress marks come through zuberix's screen: while
// a large member is extracted and then packed, its line shows marks after
// its name. bzip2 and LHARC on one thread are slow enough to be watched.
TEST_F(Terminal, ALargeMembersMarksShowOnTheScreen) {
  if (!tools::have_program("python3")) GTEST_SKIP() << "python3 is not installed";
  fs::create_directory("work");
  ASSERT_EQ(make_large_bzip2_zip("BIG.DAT"), 0);
  TmuxSession::Options options;
  options.environment = {"ZUBERIX_THREADS=1"};
  TmuxSession tmux(zuberix_command(dir_.path() / "work", "A.ZIP /K"), options);
  // PKUNZIP's line while it extracts, then LHARC's while it packs.
  for (const std::string line : {"  Expanding: BIG.DAT ", "  Freezing: BIG.DAT "}) {
    std::string seen;
    tmux.wait_until([&] {
      for (const std::string& r : tmux.rows())
        if (r.rfind(line + "o", 0) == 0) seen = r;
      return !seen.empty() || tmux.exited();
    }, std::chrono::minutes(2));
    ASSERT_FALSE(seen.empty()) << "no marks seen after \"" << line << "\"";
    const size_t marks = seen.size() - line.size();
    EXPECT_EQ(seen.substr(line.size()), std::string(marks, 'o')) << seen;
    EXPECT_LE(marks, 20u) << seen;
  }
  ASSERT_TRUE(tmux.wait_for_exit(std::chrono::minutes(2)));
  EXPECT_EQ(tmux.exit_status(), 0);
  EXPECT_TRUE(fs::exists("work/A.LZH"));
}

// Ctrl-C while a row of marks is open: the message starts a line of its
// own, on zuberix's screen (80x25) and in line mode, where the outside
// program writes to the terminal itself (a window too small for the screen).
TEST_F(Terminal, AnInterruptsMessageStartsItsOwnLineAfterMarks) {
  if (!tools::have_program("python3")) GTEST_SKIP() << "python3 is not installed";
  fs::create_directory("work");
  ASSERT_EQ(make_large_bzip2_zip("BIGFILE.DAT"), 0);
  for (const auto& [columns, rows] : {std::pair{80, 25}, std::pair{70, 20}}) {
    SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
    TmuxSession::Options options;
    options.columns = columns;
    options.rows = rows;
    options.environment = {"ZUBERIX_THREADS=1"};
    TmuxSession tmux(zuberix_command(dir_.path() / "work", "A.ZIP /K"), options);
    ASSERT_TRUE(tmux.wait_until([&] {
      for (const std::string& r : tmux.rows())
        if (r.find("BIGFILE.DAT o") != std::string::npos) return true;
      return tmux.exited();
    }, std::chrono::minutes(2)));
    ASSERT_FALSE(tmux.exited()) << "ended before its marks were seen";
    tmux.send_keys({"C-c"});
    ASSERT_TRUE(tmux.wait_for_exit());
    EXPECT_EQ(tmux.exit_status(), 130);
    std::string screen, message;
    for (const std::string& r : tmux.rows()) {
      screen += r + "\n";
      if (r.find("zuberix: ended by SIGINT") != std::string::npos) message = r;
    }
    // The terminal echoes ^C after it sends the signal, so the echo may land
    // after the line the programs ended, in front of the message.
    if (message.rfind("^C", 0) == 0) message.erase(0, 2);
    EXPECT_EQ(message.rfind("zuberix: ended by SIGINT", 0), 0u) << screen;
    EXPECT_TRUE(fs::exists("work/A.ZIP"));
  }
}

// True while the process runs (a zombie has ended).
bool running(int pid) {
  std::string stat = dos::ScopedTempDir::read("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

TEST_F(Terminal, TerminatedWhileAnOutsideProgramRunsTakesItAlong) {
  fs::create_directory("tools");
  dos::ScopedTempDir::write("tools/pkunzip",
                            "#!/bin/sh\necho $PPID > ../parent.pid\necho $$ > ../child.pid\n"
                            "exec sleep 60\n");
  ::chmod("tools/pkunzip", 0755);
  dos::ScopedTempDir::write("work/A.ZIP", "old");
  TmuxSession::Options options;
  options.environment = {"ZUBERIX_TOOLS=" + (dir_.path() / "tools").string()};
  TmuxSession tmux(zuberix_command(dir_.path() / "work", "A.ZIP"), options);
  ASSERT_TRUE(tmux.wait_until([&] { return !dos::ScopedTempDir::read("child.pid").empty(); }));
  int parent = std::stoi(dos::ScopedTempDir::read("parent.pid"));
  int child = std::stoi(dos::ScopedTempDir::read("child.pid"));
  ::kill(parent, SIGTERM);
  ASSERT_TRUE(tmux.wait_for_exit());
  EXPECT_EQ(tmux.exit_status(), 143);
  EXPECT_TRUE(tmux.wait_until([&] { return !running(child); })) << "the outside program lives on";
  expect_terminal_restored(tmux);
  EXPECT_TRUE(fs::exists("work/A.ZIP"));
}

}  // namespace
