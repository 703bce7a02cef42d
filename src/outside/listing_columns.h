// The columns of the extractors' verbose listings that a reader takes apart.
// A listing's last line holds its totals, the member count and the bytes the
// members hold unpacked, each inside fixed columns: PKUNZIP's and PKUNPAK's
// listings write them there (tools::fit_number keeps a wide value inside) and
// the run reads them back from there (run::totals_of). Columns count from 1.
//
// It lives here, beside the command lines, because it is the other half of
// what zuberix expects of its outside programs: the run and the programs both
// sit above it, and the header depends on nothing, so a program that writes a
// listing takes in nothing of zuberix with it (the target listing_columns
// carries this header alone).
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace outside {

struct Column {
  size_t first;  // the column of the first character
  size_t width;
  constexpr size_t last() const { return first + width - 1; }
};

struct TotalsColumns {
  Column files;         // the member count
  Column uncompressed;  // the bytes the members hold unpacked
};

// PKUNZIP: count in 55-57, bytes in 2-8.
inline constexpr TotalsColumns kZipTotals{{55, 3}, {2, 7}};
// PKUNPAK: count in 1-4, bytes in 17-22.
inline constexpr TotalsColumns kArcTotals{{1, 4}, {17, 6}};

// What a line holds in the column: less at the line's end, nothing past it.
constexpr std::string_view slice(std::string_view line, Column column) {
  if (column.first - 1 >= line.size()) return {};
  return line.substr(column.first - 1, column.width);
}

// Writes text into the line from the column's first character on, blanks
// filling the line up to there; it overwrites what the line held there.
inline void put(std::string& line, Column column, std::string_view text) {
  const size_t from = column.first - 1;
  if (line.size() < from) line.resize(from, ' ');
  line.replace(from, std::min(text.size(), line.size() - from), text);
}

}  // namespace outside
