// Frames as golden cells of the text memory, and as the terminal gets them.
#include "console/frame.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "console/test_screen_rows.h"

namespace console {
namespace {

// The characters of columns first..last of a row as text.
std::string cells(const TextMemory& memory, int row, int first, int last, int page = 0) {
  std::string text;
  for (int c = first; c <= last; ++c) text += char(memory.character(row, c, page));
  return text;
}

TEST(Frame, ColourAttributeMasksOnlyTheBackground) {
  EXPECT_EQ(colour_attribute(14, 1), 30);
  EXPECT_EQ(colour_attribute(14, 17), 30);
  EXPECT_EQ(colour_attribute(20, 1), 36);  // the foreground is added unmasked
  EXPECT_EQ(colour_attribute(15, 15), 0xFF);
}

TEST(Frame, EachStyleDrawsItsBorderAroundABlankInterior) {
  const struct {
    int style;
    const char* top;
    const char* middle;
    const char* bottom;
  } cases[] = {
      {1, "\xDA\xC4\xC4\xC4\xBF", "\xB3   \xB3", "\xC0\xC4\xC4\xC4\xD9"},
      {2, "\xC9\xCD\xCD\xCD\xBB", "\xBA   \xBA", "\xC8\xCD\xCD\xCD\xBC"},
      {3, "\xD6\xC4\xC4\xC4\xB7", "\xBA   \xBA", "\xD3\xC4\xC4\xC4\xBD"},
      {4, "\xD5\xCD\xCD\xCD\xB8", "\xB3   \xB3", "\xD4\xCD\xCD\xCD\xBE"},
      {0, "     ", "     ", "     "},
      {5, "     ", "     ", "     "},
      {-1, "     ", "     ", "     "},
  };
  for (const auto& c : cases) {
    Console console(null_renderer());
    fill_with_row_letters(console.memory());
    console.set_colours(kLightRed, kBlack);
    console.locate(12, 7);
    draw_frame(console, 2, 3, 5, 7, c.style, 0x1234, 0);  // only the low byte 34h lands
    const TextMemory& m = console.memory();
    EXPECT_EQ(m.row_text(1), padded("", 'A')) << "style=" << c.style;
    EXPECT_EQ(m.row_text(2), "BB" + std::string(c.top) + padded("", 'B').substr(7)) << "style=" << c.style;
    EXPECT_EQ(cells(m, 3, 3, 7), c.middle) << "style=" << c.style;
    EXPECT_EQ(cells(m, 4, 1, 8), "DD" + std::string(c.middle) + "D") << "style=" << c.style;
    EXPECT_EQ(cells(m, 5, 3, 7), c.bottom) << "style=" << c.style;
    EXPECT_EQ(m.row_text(6), padded("", 'F')) << "style=" << c.style;
    for (int r = 2; r <= 5; ++r)
      EXPECT_EQ(attribute_runs(m, r), "2x07 5x34 73x07") << "style=" << c.style << " row=" << r;
    EXPECT_EQ(console.cursor_row(), 12);
    EXPECT_EQ(console.cursor_column(), 7);
    EXPECT_EQ(console.attribute(), 0x0C);
    EXPECT_EQ(console.region_bottom(), 24);
  }
}

TEST(Frame, OtherPagesLeaveTheScreenAlone) {
  Console console(null_renderer());
  draw_frame(console, 1, 1, 3, 4, 1, 0x1E, 3);
  const TextMemory& m = console.memory();
  // Page 3 starts 12288 bytes in.
  EXPECT_EQ(m.bytes()[12288], 0xDA);
  EXPECT_EQ(m.bytes()[12289], 0x1E);
  EXPECT_EQ(cells(m, 1, 1, 5, 3), "\xDA\xC4\xC4\xBF ");
  EXPECT_EQ(cells(m, 2, 1, 5, 3), "\xB3  \xB3 ");
  EXPECT_EQ(cells(m, 3, 1, 5, 3), "\xC0\xC4\xC4\xD9 ");
  for (int page : {0, 2, 4})
    for (int r = 1; r <= 3; ++r) EXPECT_EQ(attribute_runs(m, r, page), "80x07") << "page=" << page;
}

TEST(Frame, EdgeCasesStayInsideTheTextMemory) {
  // Without interior rows the two edges lie side by side; without interior
  // columns the corners touch; anything smaller draws nothing.
  Console console(null_renderer());
  draw_frame(console, 2, 2, 3, 5, 2, 0x1E, 0);
  draw_frame(console, 6, 2, 8, 3, 1, 0x1E, 0);
  draw_frame(console, 10, 2, 10, 9, 1, 0x1E, 0);
  draw_frame(console, 12, 9, 14, 2, 1, 0x1E, 0);
  const TextMemory& m = console.memory();
  EXPECT_EQ(cells(m, 2, 1, 6), " \xC9\xCD\xCD\xBB ");
  EXPECT_EQ(cells(m, 3, 1, 6), " \xC8\xCD\xCD\xBC ");
  EXPECT_EQ(cells(m, 6, 2, 3), "\xDA\xBF");
  EXPECT_EQ(cells(m, 7, 2, 3), "\xB3\xB3");
  EXPECT_EQ(cells(m, 8, 2, 3), "\xC0\xD9");
  for (int r : {10, 11, 12, 13, 14}) EXPECT_EQ(attribute_runs(m, r), "80x07") << "row=" << r;

  // A frame running past the end of page 7 is cut at the end of the memory;
  // columns past 80 run on into the next row as they would on the PC.
  Console far(null_renderer());
  draw_frame(far, 24, 70, 30, 85, 1, 0x4F, 7);
  EXPECT_EQ(far.memory().character(24, 70, 7), 0xDA);
  EXPECT_EQ(far.memory().character(25, 5, 7), 0xBF);  // column 85 of row 24
  EXPECT_EQ(far.memory().attribute(25, 80, 7), 0x4F);
  Console huge(null_renderer());
  draw_frame(huge, -30000, -30000, 30000, 30000, 2, 0x1E, 0);
  EXPECT_EQ(huge.memory().attribute(1, 1), 0x1E);
  EXPECT_EQ(huge.memory().attribute(kRows, kColumns, 7), 0x1E);
}

TEST(Frame, OnPageZeroTheFrameReachesTheTerminalInOneWrite) {
  // A packet socket keeps the boundaries of the renderer's writes.
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair), 0);
  {
    Console console(terminal_renderer(pair[0], {.colour = true, .utf8 = true}));
    console.clear();
    draw_frame(console, 5, 10, 10, 71, 2, 0x1E, 0);
    console.finish();
  }
  ::shutdown(pair[0], SHUT_WR);
  std::vector<std::string> writes;
  char buffer[65536];
  ssize_t n;
  while ((n = ::recv(pair[1], buffer, sizeof buffer, 0)) > 0) writes.emplace_back(buffer, n);
  ::close(pair[0]);
  ::close(pair[1]);
  int with_frame = 0;
  for (const std::string& w : writes) {
    if (w.find("╔") == std::string::npos) continue;
    ++with_frame;
    EXPECT_NE(w.find("\x1b[?2026h"), std::string::npos);  // inside synchronised output
    EXPECT_LT(w.find("╗"), w.find("╚"));
    EXPECT_LT(w.find("╚"), w.find("╝"));
    EXPECT_LT(w.find("╝"), w.find("\x1b[?2026l"));
    EXPECT_NE(w.find("\x1b[0;93;44m"), std::string::npos);  // yellow on blue
  }
  EXPECT_EQ(with_frame, 1);
}

}  // namespace
}  // namespace console
