// However a run ends, it leaves the folder as a user expects: interrupted in a
// real terminal while the real LHARC works, killed outright, with its output
// pipe closed, or started with its standard streams closed.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <set>

#include "dos/scoped_temp_dir.h"
#include "tmux_session.h"
#include "tools/common/test_support.h"
#include "tools/zuberix/zuberix_runner.h"

namespace {

namespace fs = std::filesystem;
using terminal_test::TmuxSession;

// The pid of a running process whose command name is `name` and whose parent
// is `parent` (any parent when 0), working in `folder` when one is given (other
// tests run their own at the same time); 0 when there is none.
int find_process(const std::string& name, int parent = 0, const fs::path& folder = {}) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = dos::ScopedTempDir::read(entry.path() / "stat");
    size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size()) continue;
    if (stat.substr(open + 1, close - open - 1) != name || stat[close + 2] == 'Z') continue;
    int ppid = std::atoi(stat.c_str() + close + 4);
    std::error_code ec;
    if (!folder.empty() && !fs::equivalent(fs::read_symlink(entry.path() / "cwd", ec), folder, ec))
      continue;
    if (parent == 0 || ppid == parent) return std::stoi(pid);
  }
  return 0;
}

bool alive(int pid) {
  std::string stat = dos::ScopedTempDir::read("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

class Endings : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    if (!tools::have_program("zip")) GTEST_SKIP() << "zip is not installed";
    fs::create_directories("work");
    fs::create_directories("src");
    // 24 MB that packs poorly: seconds of -lh7- work for LHARC.
    ASSERT_EQ(tools::shell("head -c 24000000 /dev/urandom > src/BIG.BIN && "
                           "cd src && zip -q -0 ../work/A.ZIP BIG.BIN"),
              0);
    original_ = dos::ScopedTempDir::read("work/A.ZIP");
  }

  // Nothing of the run is left: no work files, no temporary file of LHARC's.
  void expect_nothing_left(const std::string& what) {
    for (const auto& entry : fs::directory_iterator("work")) {
      std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "A.ZIP" || name == "A.LZH") << what << ": left " << name;
    }
    EXPECT_EQ(dos::ScopedTempDir::read("work/A.ZIP"), original_) << what;
  }

  // The run that follows converts the archive.
  void expect_next_run_converts(const std::string& what) {
    ZuberixRun next = run_zuberix(dir_.path() / "work", "A.ZIP /K", "ZUBERIX_LZH_METHOD=lh5");
    EXPECT_EQ(next.status, 0) << what << ": " << next.err;
    fs::remove("work/A.LZH");
  }

  // Waits until zuberix runs LHARC in this test's folder; the pids, or false.
  bool wait_for_lharc(const TmuxSession& tmux, int& zuberix, int& lharc) {
    return tmux.wait_until([&] {
      zuberix = find_process("zuberix", 0, dir_.path() / "work");
      lharc = zuberix ? find_process("lharc", zuberix) : 0;
      return lharc != 0;
    });
  }

  std::vector<std::string> slow_zuberix(const std::string& args) {
    return {"/bin/sh", "-c",
            "cd '" + (dir_.path() / "work").string() +
                "' && ZUBERIX_LZH_METHOD=lh7 exec '" ZUBERIX_BIN_DIR "/zuberix' " + args};
  }

  dos::ScopedTempDir dir_;
  std::string original_;
};

TEST_F(Endings, AnInterruptWhileLharcWorksLeavesNothingBehind) {
  const struct {
    const char* how;
    int signal;  // 0: Ctrl-C typed into the terminal
    int status;
  } cases[] = {{"Ctrl-C", 0, 130}, {"SIGTERM", SIGTERM, 143}, {"SIGHUP", SIGHUP, 129}};
  for (const auto& c : cases) {
    TmuxSession tmux(slow_zuberix("A.ZIP"));
    int zuberix = 0, lharc = 0;
    ASSERT_TRUE(wait_for_lharc(tmux, zuberix, lharc)) << c.how << ": LHARC never ran";
    if (c.signal == 0) tmux.send_keys({"C-c"});
    else ::kill(zuberix, c.signal);
    ASSERT_TRUE(tmux.wait_for_exit()) << c.how;
    EXPECT_EQ(tmux.exit_status(), c.status) << c.how;
    EXPECT_FALSE(alive(lharc)) << c.how << ": LHARC lives on";
    EXPECT_TRUE(tmux.cursor_visible()) << c.how;
    EXPECT_EQ(tmux.scroll_bottom(), 25) << c.how;
    expect_nothing_left(c.how);
    EXPECT_FALSE(fs::exists("work/A.LZH")) << c.how;
    expect_next_run_converts(c.how);
  }
}

// A person at an interactive shell: stops the run with Ctrl-Z, uses the
// shell, brings the run back, changes the window's size and types the next
// command before the run is over.
TEST_F(Endings, JobControlResizingAndTypeAhead) {
  TmuxSession tmux({"/bin/bash", "--norc", "--noprofile", "-i"},
                   {.environment = {"PS1=$ ", "LC_ALL=C.UTF-8", "TERM=xterm"}});
  ASSERT_TRUE(tmux.wait_for_text("$"));
  tmux.send_keys({"cd '" + (dir_.path() / "work").string() + "' && ZUBERIX_LZH_METHOD=lh7 '" +
                      ZUBERIX_BIN_DIR "/zuberix' A.ZIP /K",
                  "Enter"});
  int zuberix = 0, lharc = 0;
  ASSERT_TRUE(wait_for_lharc(tmux, zuberix, lharc));
  tmux.send_keys({"C-z"});
  ASSERT_TRUE(tmux.wait_for_text("Stopped")) << testing::PrintToString(tmux.rows());
  // The shell has the whole screen: 30 lines scroll it all, the cursor shows.
  tmux.send_keys({"seq 101 130", "Enter"});
  ASSERT_TRUE(tmux.wait_until([&] {
    std::vector<std::string> rows = tmux.rows();
    return rows.size() >= 25 && rows[24] == "$";
  })) << testing::PrintToString(tmux.rows());
  EXPECT_EQ(tmux.rows()[23], "130");
  EXPECT_EQ(tmux.rows()[0], "107") << "the header rows scrolled with the rest";
  EXPECT_TRUE(tmux.cursor_visible());
  EXPECT_EQ(tmux.scroll_top(), 1);
  EXPECT_EQ(tmux.scroll_bottom(), 25);

  tmux.send_keys({"fg", "Enter"});
  ASSERT_TRUE(tmux.wait_until([&] { return tmux.rows()[0].find("A.ZIP contains") != std::string::npos; }))
      << "repainted after fg: " << testing::PrintToString(tmux.rows());
  EXPECT_EQ(tmux.scroll_top(), 3);
  tmux.resize(100, 30);
  tmux.resize(80, 25);
  // Typed while the run goes on: neither echoed into its screen nor lost.
  tmux.send_keys({"echo typed-ahead > ../typed", "Enter"});
  ASSERT_TRUE(tmux.wait_until([&] { return tmux.format("#{pane_current_command}") == "bash"; },
                              std::chrono::minutes(2)));
  EXPECT_TRUE(tmux.wait_until([&] { return fs::exists("typed"); })) << "the typed line never ran";
  std::vector<std::string> rows = tmux.rows();
  EXPECT_NE(rows[0].find("A.ZIP contains 1 files"), std::string::npos) << testing::PrintToString(rows);
  EXPECT_NE(rows[5].find("ZUBERIX Statistics"), std::string::npos) << testing::PrintToString(rows);
  for (int r = 2; r < 19; ++r)
    EXPECT_EQ(rows[r].find("typed-ahead"), std::string::npos) << "echoed in row " << r + 1;
  EXPECT_TRUE(fs::exists("work/A.LZH"));
}

TEST_F(Endings, AWindowMadeSmallerShowsWhatFits) {
  TmuxSession tmux(slow_zuberix("A.ZIP /K"), {.environment = {"LC_ALL=C.UTF-8"}});
  int zuberix = 0, lharc = 0;
  ASSERT_TRUE(wait_for_lharc(tmux, zuberix, lharc));
  tmux.resize(60, 20);
  // The whole conversion: slow on purpose, slower still in a sanitizer build.
  ASSERT_TRUE(tmux.wait_for_exit(std::chrono::minutes(3)));
  EXPECT_EQ(tmux.exit_status(), 0);
  std::vector<std::string> rows = tmux.rows();
  ASSERT_EQ(rows.size(), 20u);
  EXPECT_EQ(rows[0].rfind(" A.ZIP contains 1 files", 0), 0u) << testing::PrintToString(rows);
  EXPECT_NE(rows[5].find("ZUBERIX Statistics"), std::string::npos) << testing::PrintToString(rows);
  EXPECT_TRUE(tmux.cursor_visible());
  EXPECT_TRUE(fs::exists("work/A.LZH"));
}

TEST_F(Endings, AClosedOutputPipeEndsTheRunCleanly) {
  ASSERT_EQ(tools::shell("cd work && bash -c \"ZUBERIX_LZH_METHOD=lh7 '" ZUBERIX_BIN_DIR
                         "/zuberix' A.ZIP 2>../err | head -1 >/dev/null; "
                         "echo \\${PIPESTATUS[0]} > ../status\""),
            0);
  EXPECT_EQ(dos::ScopedTempDir::read("status"), "141\n");
  EXPECT_NE(dos::ScopedTempDir::read("err").find("zuberix: ended by SIGPIPE"), std::string::npos)
      << dos::ScopedTempDir::read("err");
  EXPECT_EQ(find_process("lharc", 0, dir_.path() / "work"), 0);
  expect_nothing_left("closed pipe");
  expect_next_run_converts("closed pipe");
}

TEST_F(Endings, KilledOutrightNoOrphanAndNoTemporaryFile) {
  for (const char* victim : {"zuberix", "lharc"}) {
    TmuxSession tmux(slow_zuberix("A.ZIP 2>/dev/null"));
    int zuberix = 0, lharc = 0;
    ASSERT_TRUE(wait_for_lharc(tmux, zuberix, lharc)) << victim;
    ::kill(std::string(victim) == "zuberix" ? zuberix : lharc, SIGKILL);
    ASSERT_TRUE(tmux.wait_for_exit()) << victim;
    EXPECT_TRUE(tmux.wait_until([&] { return !alive(lharc); })) << victim << ": an orphaned LHARC";
    for (const auto& entry : fs::directory_iterator("work"))
      EXPECT_EQ(entry.path().filename().string().find(".lharc-"), std::string::npos)
          << victim << ": left " << entry.path();
    EXPECT_FALSE(fs::exists("work/A.LZH")) << victim;
    EXPECT_EQ(dos::ScopedTempDir::read("work/A.ZIP"), original_) << victim;
    // SIGKILL leaves zuberix no chance to clear its work files; the next run
    // says so and how to clear them.
    ZuberixRun next = run_zuberix(dir_.path() / "work", "A.ZIP");
    EXPECT_EQ(next.status, 1) << victim;
    if (std::string(victim) == "zuberix") {
      EXPECT_NE(next.err.find("it already exists, left by an earlier run; the work files are left "
                              "for you to look at: remove them (rm -r 'LHARC.#$%'"),
                std::string::npos)
          << next.err;
    }
    fs::remove_all("work/LHARC.#$%");
    fs::remove("work/COMP.VUE");
  }
}

TEST_F(Endings, ClosedStandardStreamsStillConvert) {
  dos::ScopedTempDir::write("src/X.TXT", "x\n");
  dos::ScopedTempDir::write("src/Y.TXT", "yy\n");
  ASSERT_EQ(tools::shell("cd src && zip -q ../work/B.ZIP X.TXT Y.TXT"), 0);
  const std::string zuberix = "'" ZUBERIX_BIN_DIR "/zuberix' B.ZIP /K";
  // Standard input closed: the listing still reaches COMP.VUE, so the header
  // shows the true totals.
  ASSERT_EQ(tools::shell("cd work && " + zuberix + " <&- > ../out 2> ../err"), 0)
      << dos::ScopedTempDir::read("err");
  EXPECT_NE(dos::ScopedTempDir::read("out").find(" B.ZIP contains 2 files"), std::string::npos)
      << dos::ScopedTempDir::read("out");
  EXPECT_NE(dos::ScopedTempDir::read("out").find(" 5 bytes uncompressed"), std::string::npos)
      << dos::ScopedTempDir::read("out");
  fs::remove("work/B.LZH");
  // Standard output closed, and all three.
  for (const char* closed : {">&-", "<&- >&- 2>&-"}) {
    EXPECT_EQ(tools::shell("cd work && " + zuberix + " " + closed), 0) << closed;
    EXPECT_TRUE(fs::exists("work/B.LZH")) << closed;
    fs::remove("work/B.LZH");
  }
}

TEST_F(Endings, AnOutsideProgramSeesOnlyItsStandardStreams) {
  // In PKUNZIP's place a program that opens nothing itself, looked at while
  // it runs.
  fs::create_directories("tools");
  dos::ScopedTempDir::write("tools/pkunzip", "#!/bin/sh\nexec sleep 30\n");
  ::chmod("tools/pkunzip", 0755);
  pid_t shell = ::fork();
  if (shell == 0) {
    std::string command = "cd work && ZUBERIX_TOOLS='" + (dir_.path() / "tools").string() +
                          "' exec '" ZUBERIX_BIN_DIR "/zuberix' A.ZIP >/dev/null 2>&1 </dev/null";
    ::execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
    ::_exit(127);
  }
  int spy = 0;
  for (int i = 0; i < 2000 && spy == 0; ++i) {
    spy = find_process("sleep", shell);  // zuberix took the shell's pid
    if (spy == 0) ::usleep(10000);
  }
  ASSERT_NE(spy, 0) << "the outside program never ran";
  std::set<std::string> descriptors;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(spy) + "/fd"))
    descriptors.insert(entry.path().filename().string());
  ::kill(shell, SIGTERM);
  int status = 0;
  ::waitpid(shell, &status, 0);
  EXPECT_EQ(descriptors, (std::set<std::string>{"0", "1", "2"}));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 143) << status;
  // The signal zuberix passes on may take a moment to end it on a busy machine;
  // an orphan would sleep on for half a minute.
  for (int i = 0; i < 500 && alive(spy); ++i) ::usleep(10000);
  EXPECT_FALSE(alive(spy));
}

}  // namespace
