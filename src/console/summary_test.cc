// The summary panel as golden rows of the screen model.
#include "console/summary.h"

#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "console/test_screen_rows.h"
#include "console/status_header.h"

namespace console {
namespace {

const std::string kTop = "\xC9" + std::string(60, '\xCD') + "\xBB";
const std::string kBottom = "\xC8" + std::string(60, '\xCD') + "\xBC";
const std::string kSide = "\xBA" + std::string(60, ' ') + "\xBA";

TEST(Summary, PanelAsGoldenRows) {
  const struct {
    int32_t saved;
    std::string row8;
    std::string attributes8;
  } cases[] = {
      {512, placed({{10, kSide}, {14, "Files Converted: 3"}, {49, "Bytes saved: 512"}}),
       "9x0F 4x1E 18x1F 17x1E 16x1F 7x1E 9x0F"},
      {0, placed({{10, kSide}, {14, "Files Converted: 3"}, {49, "Bytes saved: 0"}}),
       "9x0F 4x1E 18x1F 17x1E 14x1F 9x1E 9x0F"},
      {-512, placed({{10, kSide}, {14, "Files Converted: 3"}, {49, "Bytes saved: -512"}}),
       "9x0F 4x1E 18x1F 17x1E 17x1F 6x1E 9x0F"},
      // Ten digits run to column 71 and overwrite the right border.
      {1234567890, placed({{10, kSide}, {14, "Files Converted: 3"}, {49, "Bytes saved: 1234567890"}}),
       "9x0F 4x1E 18x1F 17x1E 23x1F 9x0F"},
  };
  for (const auto& c : cases) {
    // The screen as the last conversion leaves it.
    Console console(null_renderer());
    console.reset_scroll_region();
    show_status_header(console, HeaderLayout::kArchivesLeft, "LAST.ZIP", 2, 10, 3, 3);
    console.set_colours(kBrightWhite, kBlack);
    console.set_scroll_region(3, 25);
    console.clear();
    const std::string row1 = console.memory().row_text(1);

    show_summary(console, 3, c.saved);
    const TextMemory& m = console.memory();
    EXPECT_EQ(m.row_text(1), row1) << "saved=" << c.saved;
    EXPECT_EQ(m.row_text(4), padded("")) << "saved=" << c.saved;
    EXPECT_EQ(m.row_text(5), placed({{10, kTop}})) << "saved=" << c.saved;
    EXPECT_EQ(m.row_text(6), placed({{10, kSide}, {32, "ZUBERIX Statistics"}})) << "saved=" << c.saved;
    EXPECT_EQ(m.row_text(7), placed({{10, kSide}})) << "saved=" << c.saved;
    EXPECT_EQ(m.row_text(8), c.row8) << "saved=" << c.saved;
    EXPECT_EQ(m.row_text(9), placed({{10, kSide}})) << "saved=" << c.saved;
    EXPECT_EQ(m.row_text(10), placed({{10, kBottom}})) << "saved=" << c.saved;
    EXPECT_EQ(m.row_text(11), padded("")) << "saved=" << c.saved;
    EXPECT_EQ(attribute_runs(m, 5), "9x0F 62x1E 9x0F") << "saved=" << c.saved;
    EXPECT_EQ(attribute_runs(m, 6), "9x0F 22x1E 18x1B 22x1E 9x0F") << "saved=" << c.saved;
    EXPECT_EQ(attribute_runs(m, 8), c.attributes8) << "saved=" << c.saved;
    EXPECT_EQ(attribute_runs(m, 10), "9x0F 62x1E 9x0F") << "saved=" << c.saved;
    EXPECT_EQ(console.cursor_row(), 20) << "saved=" << c.saved;
    EXPECT_EQ(console.cursor_column(), 1) << "saved=" << c.saved;
    EXPECT_EQ(console.attribute(), 0x0F) << "saved=" << c.saved;
    EXPECT_EQ(console.region_top(), 3) << "saved=" << c.saved;
  }
}

}  // namespace
}  // namespace console
