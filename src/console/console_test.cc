// The screen model: cursor, wrapping, scrolling inside the region, clearing.
#include "console/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/test_screen_rows.h"

namespace console {
namespace {

struct Row {
  int row;
  std::string text;  // padded with blanks to 80 columns
};

struct PrintCase {
  const char* what;
  int top, bottom;          // scroll region
  int row, column;          // cursor before
  std::string text;
  int end_row, end_column;  // cursor after
  std::vector<Row> rows;    // golden rows after; rows not named keep their letters
};

TEST(Console, PrintLineWrapsAndScrollsOnlyTheRegion) {
  const std::string x80(80, 'x');
  const PrintCase cases[] = {
      {"short text", 1, 24, 4, 1, "hello", 5, 1, {{4, "hello" + std::string(75, 'D')}}},
      {"empty text moves down", 1, 24, 4, 7, "", 5, 1, {{4, std::string(80, 'D')}}},
      {"exactly a row leaves no blank row", 1, 24, 4, 1, x80, 5, 1, {{4, x80}, {5, std::string(80, 'E')}}},
      {"one past a row wraps", 1, 24, 4, 1, x80 + "y", 6, 1, {{4, x80}, {5, "y" + std::string(79, 'E')}}},
      {"fits the rest of the row", 1, 24, 1, 50, std::string(31, 'z'), 2, 1,
       {{1, std::string(49, 'A') + std::string(31, 'z')}}},
      {"longer than the rest starts on the next row", 1, 24, 1, 50, std::string(32, 'z'), 3, 1,
       {{1, std::string(80, 'A')}, {2, std::string(32, 'z') + std::string(48, 'B')}}},
      {"long text from column 1 is not moved first", 1, 24, 1, 1, std::string(100, 'z'), 3, 1,
       {{1, std::string(80, 'z')}, {2, std::string(20, 'z') + std::string(60, 'B')}}},
      {"last row of the region scrolls the region", 3, 10, 10, 1, "new", 10, 1,
       {{2, std::string(80, 'B')}, {3, std::string(80, 'D')}, {9, "new" + std::string(77, 'J')},
        {10, ""}, {11, std::string(80, 'K')}}},
      {"wrapping on the last row scrolls twice", 3, 25, 25, 1, x80 + "yy", 25, 1,
       {{3, std::string(80, 'E')}, {23, x80}, {24, "yy"}, {25, ""}}},
      {"exactly a row on the last row scrolls once", 3, 25, 25, 1, x80, 25, 1,
       {{3, std::string(80, 'D')}, {24, x80}, {25, ""}}},
      {"moving to the next row first scrolls at the bottom", 3, 25, 25, 75, "An ERROR", 25, 1,
       {{22, std::string(80, 'X')}, {23, std::string(80, 'Y')}, {24, "An ERROR"}, {25, ""}}},
      {"region of one row", 7, 7, 7, 1, "one", 7, 1,
       {{6, std::string(80, 'F')}, {7, ""}, {8, std::string(80, 'H')}}},
      {"below the region stays on row 25", 3, 10, 25, 1, "low", 25, 1,
       {{10, std::string(80, 'J')}, {25, "low" + std::string(77, 'Y')}}},
      {"above the region goes down into it", 3, 10, 2, 1, "up", 3, 1,
       {{2, "up" + std::string(78, 'B')}, {3, std::string(80, 'C')}}},
  };
  for (const PrintCase& c : cases) {
    Console console(null_renderer());
    fill_with_row_letters(console.memory());
    console.set_scroll_region(c.top, c.bottom);
    console.locate(c.row, c.column);
    console.print_line(c.text);
    EXPECT_EQ(console.cursor_row(), c.end_row) << c.what;
    EXPECT_EQ(console.cursor_column(), c.end_column) << c.what;
    for (const Row& r : c.rows) EXPECT_EQ(console.memory().row_text(r.row), padded(r.text)) << c.what << " row " << r.row;
  }
}

TEST(Console, PrintLineWritesAndScrollsInTheCurrentColours) {
  Console console(null_renderer());
  console.set_scroll_region(3, 25);
  console.set_colours(kLightRed, kBlack);
  console.locate(25, 1);
  console.print_line("An ERROR");
  EXPECT_EQ(console.memory().row_text(24), padded("An ERROR"));
  EXPECT_EQ(attribute_runs(console.memory(), 24), "8x0C 72x07");
  EXPECT_EQ(attribute_runs(console.memory(), 25), "80x0C");  // the row the last scroll made
  EXPECT_EQ(console.cursor_row(), 25);
}

TEST(Console, ClearBlanksTheRegionAndRow25Only) {
  Console console(null_renderer());
  fill_with_row_letters(console.memory());
  console.set_scroll_region(3, 10);
  console.set_colours(kBrightWhite, kBlue);
  console.locate(7, 9);
  console.clear();
  EXPECT_EQ(console.cursor_row(), 3);
  EXPECT_EQ(console.cursor_column(), 1);
  for (int r = 1; r <= kRows; ++r) {
    bool blanked = (r >= 3 && r <= 10) || r == 25;
    EXPECT_EQ(console.memory().row_text(r), blanked ? padded("") : padded("", char('A' + r - 1))) << "row " << r;
    EXPECT_EQ(attribute_runs(console.memory(), r), blanked ? "80x1F" : "80x07") << "row " << r;
  }
}

TEST(Console, StartStateAndRegionSetting) {
  Console console(null_renderer());
  EXPECT_EQ(console.attribute(), 0x07);
  EXPECT_EQ(console.region_top(), 1);
  EXPECT_EQ(console.region_bottom(), 24);

  fill_with_row_letters(console.memory());
  console.locate(9, 40);
  console.set_scroll_region(3, 25);
  EXPECT_EQ(console.cursor_row(), 3);
  EXPECT_EQ(console.cursor_column(), 1);
  EXPECT_EQ(console.memory().row_text(9), padded("", 'I'));  // nothing cleared
  console.reset_scroll_region();
  EXPECT_EQ(console.region_top(), 1);
  EXPECT_EQ(console.region_bottom(), 25);

  // Background 8-15 shows as 0-7; positions outside the screen go to its edge.
  console.set_colours(kBlack, kBrightWhite);
  EXPECT_EQ(console.attribute(), 0x70);
  console.locate(0, 99);
  EXPECT_EQ(console.cursor_row(), 1);
  EXPECT_EQ(console.cursor_column(), 80);
  console.set_scroll_region(30, 20);
  EXPECT_EQ(console.region_top(), 20);
  EXPECT_EQ(console.region_bottom(), 25);
}

TEST(Console, FinishBlanksRow25InLightGreyOnceAndKeepsTheCursor) {
  Console console(null_renderer());
  fill_with_row_letters(console.memory());
  console.set_colours(kBrightWhite, kBlue);
  console.locate(20, 1);
  console.finish();
  EXPECT_EQ(console.memory().row_text(25), padded(""));
  EXPECT_EQ(attribute_runs(console.memory(), 25), "80x07");
  EXPECT_EQ(console.memory().row_text(24), padded("", 'X'));
  EXPECT_EQ(console.cursor_row(), 20);
  EXPECT_TRUE(console.finished());
}

}  // namespace
}  // namespace console
