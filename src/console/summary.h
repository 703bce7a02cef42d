// The closing statistics panel.
#pragma once

#include <cstdint>

namespace console {

class Console;

// Draws a yellow-on-blue double frame from row 5, column 10 to row 10, column
// 71, "ZUBERIX Statistics" in it, the archive count and the bytes saved (all
// digits, so a long total runs over the right border), and leaves bright white
// on black with the cursor at row 20, column 1. The caller then finishes the
// console. Without a terminal the three texts come out as plain lines. When
// archives were kept after a failure, row 9 says how many.
void show_summary(Console& console, int archive_count, int32_t bytes_saved, int kept = 0);

}  // namespace console
