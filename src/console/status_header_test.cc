// Both header layouts as golden rows of the screen model.
#include "console/status_header.h"

#include <gtest/gtest.h>

#include "console/console.h"
#include "console/test_screen_rows.h"

namespace console {
namespace {

struct HeaderCase {
  HeaderLayout layout;
  const char* name;
  float files, uncompressed;
  int row_number, archive_count;
  std::string row1, row2;
};

TEST(StatusHeader, BothLayoutsAsGoldenRows) {
  const HeaderCase cases[] = {
      {HeaderLayout::kArchivesLeft, "REPORTS.ZIP", 12, 345, 1, 3,
       placed({{1, " REPORTS.ZIP contains 12 files"}, {50, "ZUBERIX 1.2 by Quendrivalsoner"}}),
       placed({{1, " 345 bytes uncompressed"}, {50, "3 archives to convert"}})},
      {HeaderLayout::kArchivesLeft, "A.ZIP", 0, 0, 3, 3,
       placed({{1, " A.ZIP contains 0 files"}, {50, "ZUBERIX 1.2 by Quendrivalsoner"}}),
       placed({{1, " 0 bytes uncompressed"}, {50, "1 archives to convert"}})},
      {HeaderLayout::kArchiveCount, "OLD.ARC", 12, 345, 2, 3,
       placed({{1, "OLD.ARC contains 12 files"}, {69, "ZUBERIX 1.2"}}),
       placed({{18, "345 bytes uncompressed"}, {50, "3 files to convert"}})},
      {HeaderLayout::kArchiveCount, "ARCHIVE1.ARC", 1234, 12345678, 1, 1,
       placed({{1, "ARCHIVE1.ARC contains 1234 files"}, {69, "ZUBERIX 1.2"}}),
       placed({{23, "1.234568E+07 bytes uncompressed"}, {50, "1 files to convert"}})},
  };
  for (const HeaderCase& c : cases) {
    // As for a later archive: the work area holds output, colours bright white on black.
    Console console(null_renderer());
    fill_with_row_letters(console.memory());
    console.reset_scroll_region();
    console.set_colours(kBrightWhite, kBlack);
    show_status_header(console, c.layout, c.name, c.files, c.uncompressed, c.row_number,
                       c.archive_count);
    const TextMemory& m = console.memory();
    EXPECT_EQ(m.row_text(1), c.row1) << c.name;
    EXPECT_EQ(m.row_text(2), c.row2) << c.name;
    EXPECT_EQ(attribute_runs(m, 1), "80x70") << c.name;
    EXPECT_EQ(attribute_runs(m, 2), "80x70") << c.name;
    for (int r = 3; r <= kRows; ++r) {
      EXPECT_EQ(m.row_text(r), padded("")) << c.name << " row " << r;
      EXPECT_EQ(attribute_runs(m, r), "80x0F") << c.name << " row " << r;
    }
    EXPECT_EQ(console.cursor_row(), 3) << c.name;
    EXPECT_EQ(console.cursor_column(), 1) << c.name;
    EXPECT_EQ(console.attribute(), 0x70) << c.name;
  }
}

}  // namespace
}  // namespace console
