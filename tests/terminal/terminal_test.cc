// What a person sees on a real terminal (tmux, 80x25): the header and the
// summary in box characters and colours, an outside program's output inside
// the work area, and the terminal handed back after every kind of ending.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tmux_session.h"

namespace {

using terminal_test::TmuxSession;

const std::string kHeader1 =
    " REPORTS.ZIP contains 12 files                   ZUBERIX 1.2 by Quendrivalsoner";
const std::string kHeader2 = " 345 bytes uncompressed                          3 archives to convert";

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The demo program in a shell that, once a key is typed after the program
// ended, prints 30 lines and the program's exit status, then waits.
std::vector<std::string> demo(const std::string& arguments) {
  return {"sh", "-c",
          "\"$0\" " + arguments +
              "; s=$?; read x; seq -f line%g 1 30; echo status=$s; exec sleep 600",
          CONSOLE_DEMO};
}

// A captured row without the sequences that only name the terminal's own
// colours (tmux writes them around every stretch of default cells).
std::string without_defaults(std::string row) {
  for (const char* sgr : {"\x1b[39m", "\x1b[49m", "\x1b[0m"})
    for (std::size_t at; (at = row.find(sgr)) != std::string::npos;) row.erase(at, std::strlen(sgr));
  return row;
}

std::string rows_text(const std::vector<std::string>& rows) {
  std::string text;
  for (std::size_t i = 0; i < rows.size(); ++i) text += std::to_string(i + 1) + "|" + rows[i] + "\n";
  return text;
}

// The program has ended and handed the terminal back: the cursor is visible
// again and stands where `last_text` left it.
bool ended_showing(const TmuxSession& s, const std::string& last_text) {
  return s.wait_until([&] {
    if (!s.cursor_visible()) return false;
    for (const std::string& r : s.rows())
      if (r.find(last_text) != std::string::npos) return true;
    return false;
  });
}

// After the program: the whole pane scrolls, the lines come in the terminal's
// own colours, and the exit status is the expected one.
void expect_terminal_handed_back(const TmuxSession& s, int status, const std::string& what) {
  EXPECT_TRUE(s.cursor_visible()) << what;
  EXPECT_EQ(s.scroll_top(), 1) << what;
  EXPECT_EQ(s.scroll_bottom(), 25) << what;
  s.send_keys({"Enter"});
  ASSERT_TRUE(s.wait_for_text("status=")) << what << "\n" << rows_text(s.rows());
  std::vector<std::string> rows = s.rows();
  ASSERT_GE(rows.size(), 24u) << what;
  EXPECT_EQ(rows[0].find("REPORTS.ZIP"), std::string::npos) << what << "\n" << rows_text(rows);
  EXPECT_EQ(rows[22], "line30") << what << "\n" << rows_text(rows);
  EXPECT_EQ(rows[23], "status=" + std::to_string(status)) << what << "\n" << rows_text(rows);
  std::vector<std::string> coloured = s.rows_with_attributes();
  for (int r = 0; r < 23; ++r) {
    if (rows[r].rfind("line", 0) != 0) continue;
    EXPECT_EQ(without_defaults(coloured[r]).rfind("line", 0), 0u) << what << " row " << r + 1 << ": " << coloured[r];
  }
}

class Terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux absent";
  }
};

TEST_F(Terminal, SummaryInBoxCharactersAndColours) {
  const std::string top = "         ╔" + repeat("═", 60) + "╗";
  const std::string side = "         ║" + std::string(60, ' ') + "║";
  const std::string bottom = "         ╚" + repeat("═", 60) + "╝";
  const struct {
    const char* what;
    std::vector<std::string> environment;
    std::vector<std::string> top_rows;  // rows 5 and 6, the rest as in UTF-8
    std::vector<const char*> attributes;  // in rows 1, 5, 6 and 8
  } cases[] = {
      {"UTF-8 in colour", {"LC_ALL=C.UTF-8"}, {top, "         ║                     ZUBERIX Statistics                     ║"},
       {"\x1b[30m\x1b[47m REPORTS", "\x1b[93m\x1b[44m╔", "\x1b[96mZUBERIX Statistics", "\x1b[97mFiles Converted"}},
      {"without colour", {"LC_ALL=C.UTF-8", "NO_COLOR=1"}, {top, "         ║                     ZUBERIX Statistics                     ║"},
       {"\x1b[7m REPORTS", "\x1b[7m╔", "", ""}},
      {"ASCII only", {"LC_ALL=C"}, {"         +" + std::string(60, '=') + "+", "         |                     ZUBERIX Statistics                     |"},
       {"\x1b[30m\x1b[47m REPORTS", "\x1b[93m\x1b[44m+", "", ""}},
  };
  for (const auto& c : cases) {
    TmuxSession s(demo("summary"), {.environment = c.environment});
    ASSERT_TRUE(ended_showing(s, "Bytes saved")) << c.what << "\n" << rows_text(s.rows());
    std::vector<std::string> rows = s.rows();
    ASSERT_GE(rows.size(), 20u) << c.what;
    bool utf8 = c.what != std::string("ASCII only");
    const std::vector<std::string> expected = {
        kHeader1,
        kHeader2,
        "work output",
        "",
        c.top_rows[0],
        c.top_rows[1],
        utf8 ? side : "         |" + std::string(60, ' ') + "|",
        utf8 ? "         ║   Files Converted: 3                 Bytes saved: 512      ║"
             : "         |   Files Converted: 3                 Bytes saved: 512      |",
        utf8 ? side : "         |" + std::string(60, ' ') + "|",
        utf8 ? bottom : "         +" + std::string(60, '=') + "+",
    };
    for (std::size_t r = 0; r < expected.size(); ++r)
      EXPECT_EQ(rows[r], expected[r]) << c.what << " row " << r + 1;
    for (std::size_t r = 10; r < rows.size(); ++r) EXPECT_EQ(rows[r], "") << c.what << " row " << r + 1;
    EXPECT_EQ(s.cursor_row(), 20) << c.what;
    EXPECT_EQ(s.cursor_column(), 1) << c.what;

    std::vector<std::string> coloured = s.rows_with_attributes();
    const int attribute_rows[] = {0, 4, 5, 7};
    for (int i = 0; i < 4; ++i) {
      if (!*c.attributes[i]) continue;
      EXPECT_NE(coloured[attribute_rows[i]].find(c.attributes[i]), std::string::npos)
          << c.what << " row " << attribute_rows[i] + 1 << ": " << coloured[attribute_rows[i]];
    }
    if (c.environment.size() == 2) {
      for (const std::string& row : coloured) {
        for (const char* sgr : {"\x1b[3", "\x1b[4", "\x1b[9"})
          EXPECT_EQ(without_defaults(row).find(sgr), std::string::npos) << c.what << ": " << row;
      }
    }
    expect_terminal_handed_back(s, 0, c.what);
  }
}

TEST_F(Terminal, ALargerTerminalShowsTheScreenTopLeft) {
  TmuxSession s(demo("summary"), {.columns = 100, .rows = 30, .environment = {"LC_ALL=C.UTF-8"}});
  ASSERT_TRUE(ended_showing(s, "Bytes saved")) << rows_text(s.rows());
  std::vector<std::string> rows = s.rows();
  ASSERT_GE(rows.size(), 10u);
  EXPECT_EQ(rows[0], kHeader1);
  EXPECT_EQ(rows[4], "         ╔" + repeat("═", 60) + "╗");
  EXPECT_EQ(rows[7], "         ║   Files Converted: 3                 Bytes saved: 512      ║");
  EXPECT_EQ(s.cursor_row(), 20);
  EXPECT_TRUE(s.cursor_visible());
  EXPECT_EQ(s.scroll_top(), 1);
  EXPECT_EQ(s.scroll_bottom(), 30);  // the whole terminal again, not rows 1-25
}

TEST_F(Terminal, TooSmallOrDumbTerminalsGetPlainLines) {
  const struct {
    const char* what;
    int columns, rows;
    std::vector<std::string> environment;
  } cases[] = {
      {"79 columns", 79, 25, {"LC_ALL=C.UTF-8"}},
      {"24 rows", 80, 24, {"LC_ALL=C.UTF-8"}},
      {"TERM=dumb", 80, 25, {"LC_ALL=C.UTF-8", "TERM=dumb"}},
  };
  const std::vector<std::string> lines = {
      " REPORTS.ZIP contains 12 files", " 345 bytes uncompressed", "ZUBERIX 1.2 by Quendrivalsoner",
      "3 archives to convert",          "work output",             "ZUBERIX Statistics",
      "Files Converted: 3",             "Bytes saved: 512"};
  for (const auto& c : cases) {
    TmuxSession s(demo("summary"), {.columns = c.columns, .rows = c.rows, .environment = c.environment});
    ASSERT_TRUE(s.wait_for_text("Bytes saved")) << c.what;
    std::vector<std::string> rows = s.rows();
    ASSERT_GE(rows.size(), lines.size()) << c.what;
    for (std::size_t r = 0; r < lines.size(); ++r) EXPECT_EQ(rows[r], lines[r]) << c.what << " row " << r + 1;
    EXPECT_EQ(s.cursor_row(), int(lines.size()) + 1) << c.what;
  }
}

TEST_F(Terminal, SignalsHandTheTerminalBack) {
  const struct {
    int signal;
    int status;
  } cases[] = {{SIGTERM, 143}, {SIGINT, 130}, {SIGHUP, 129}};
  for (const auto& c : cases) {
    std::string what = "signal " + std::to_string(c.signal);
    std::string pid_file = ::testing::TempDir() + "console_demo_" + std::to_string(::getpid()) + "_" +
                           std::to_string(c.signal) + ".pid";
    std::remove(pid_file.c_str());
    TmuxSession s(demo("hold " + pid_file), {.environment = {"LC_ALL=C.UTF-8"}});
    int pid = 0;
    ASSERT_TRUE(s.wait_until([&] {
      std::ifstream in(pid_file);
      return bool(in >> pid) && pid > 0;
    })) << what;
    ASSERT_TRUE(s.wait_for_text("holding")) << what;
    EXPECT_FALSE(s.cursor_visible()) << what;  // hidden while the program runs
    EXPECT_EQ(s.scroll_top(), 3) << what;
    ::kill(pid, c.signal);
    ASSERT_TRUE(s.wait_until([&] { return s.cursor_visible(); })) << what;
    std::vector<std::string> rows = s.rows();
    EXPECT_EQ(rows[0], kHeader1) << what;
    EXPECT_EQ(rows[2], "holding") << what;
    // The cause line follows where the program left the cursor.
    EXPECT_EQ(rows[3].rfind("zuberix: ended by SIG", 0), 0u) << what << ": " << rows[3];
    EXPECT_EQ(s.cursor_row(), 5) << what;
    expect_terminal_handed_back(s, c.status, what);
    std::remove(pid_file.c_str());
  }
}

TEST_F(Terminal, OutsideProgramScrollsInsideTheWorkArea) {
  TmuxSession s(demo("outside"), {.environment = {"LC_ALL=C.UTF-8"}});
  ASSERT_TRUE(ended_showing(s, "back")) << rows_text(s.rows());
  std::vector<std::string> rows = s.rows();
  ASSERT_GE(rows.size(), 25u);
  // `seq 1 30` ran from row 3 inside rows 3-25; "back" follows its last line.
  EXPECT_EQ(rows[0], kHeader1) << rows_text(rows);
  EXPECT_EQ(rows[1], kHeader2) << rows_text(rows);
  for (int r = 3; r <= 23; ++r) EXPECT_EQ(rows[r - 1], std::to_string(r + 7)) << "row " << r;
  EXPECT_EQ(rows[23], "back");
  EXPECT_EQ(rows[24], "");
  EXPECT_EQ(s.cursor_row(), 25);
  expect_terminal_handed_back(s, 0, "outside");
}

TEST_F(Terminal, ExitWithoutFinishStillHandsTheTerminalBack) {
  TmuxSession s(demo("exit"), {.environment = {"LC_ALL=C.UTF-8"}});
  ASSERT_TRUE(ended_showing(s, "An ERROR")) << rows_text(s.rows());
  std::vector<std::string> rows = s.rows();
  EXPECT_EQ(rows[0], kHeader1);
  EXPECT_EQ(rows[2], "An ERROR has occurred, file(s) not converted.");
  EXPECT_NE(s.rows_with_attributes()[2].find("\x1b[91m"), std::string::npos);  // light red
  EXPECT_EQ(s.cursor_row(), 4);
  expect_terminal_handed_back(s, 1, "exit");
}

}  // namespace
