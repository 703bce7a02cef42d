// For tests: rows of the text memory in a form golden rows can be written in.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

#include "console/text_memory.h"

namespace console {

// text followed by fill up to 80 columns.
inline std::string padded(std::string_view text, char fill = ' ') {
  std::string row(text);
  if (row.size() < kColumns) row.append(kColumns - row.size(), fill);
  return row;
}

// A blank row with each text placed from its column on.
struct Placed {
  int column;
  std::string_view text;
};
inline std::string placed(std::initializer_list<Placed> texts) {
  std::string row(kColumns, ' ');
  for (const Placed& p : texts) row.replace(std::size_t(p.column - 1), p.text.size(), p.text);
  return row;
}

// The attributes of a row as runs: "9x07 62x1E 9x07".
inline std::string attribute_runs(const TextMemory& memory, int row, int page = 0) {
  std::string runs;
  int column = 1;
  while (column <= kColumns) {
    uint8_t a = memory.attribute(row, column, page);
    int end = column;
    while (end < kColumns && memory.attribute(row, end + 1, page) == a) ++end;
    char run[16];
    std::snprintf(run, sizeof run, "%s%dx%02X", runs.empty() ? "" : " ", end - column + 1, a);
    runs += run;
    column = end + 1;
  }
  return runs;
}

// Every row r of page 0 filled with the letter 'A' + r - 1 ("AAAA...", "BBBB...").
inline void fill_with_row_letters(TextMemory& memory) {
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kColumns; ++c) memory.character(r, c) = uint8_t('A' + r - 1);
}

}  // namespace console
