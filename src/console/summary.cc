#include "console/summary.h"

#include "console/console.h"
#include "console/frame.h"
#include "console/number_text.h"

namespace console {

void show_summary(Console& console, int archive_count, int32_t bytes_saved, int kept) {
  int attribute = colour_attribute(kYellow, kBlue);
  draw_frame(console, 5, 10, 10, 71, 2, attribute, 0);
  console.set_colours(kLightCyan, kBlue);
  console.locate(6, 32);
  console.print_line("ZUBERIX Statistics");
  console.set_colours(kBrightWhite, kBlue);
  console.locate(8, 14);
  console.print_line("Files Converted: " + number_text(float(archive_count)));
  console.locate(8, 49);
  console.print_line("Bytes saved: " + number_text(bytes_saved));
  if (kept > 0) {
    console.locate(9, 14);
    console.print_line("Kept after a failure: " + number_text(float(kept)));
  }
  console.set_colours(kBrightWhite, kBlack);
  console.locate(20, 1);
}

}  // namespace console
