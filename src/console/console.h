// The text console: an 80x25 screen of character/attribute cells with a cursor,
// current colours and a scroll region, mirrored to the terminal (or to plain
// lines when standard output is no suitable terminal). One global console; every
// display step changes it. Rows and columns count from 1. No operation fails.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "console/renderer.h"
#include "console/text_memory.h"

namespace console {

// DOS colour numbers.
enum Colour : int {
  kBlack = 0, kBlue = 1, kGreen = 2, kCyan = 3, kRed = 4, kMagenta = 5, kBrown = 6,
  kLightGrey = 7, kDarkGrey = 8, kLightBlue = 9, kLightGreen = 10, kLightCyan = 11,
  kLightRed = 12, kLightMagenta = 13, kYellow = 14, kBrightWhite = 15,
};

class Console {
 public:
  // Starts with light grey on black, rows 1 to 24 scrolling, the cursor at
  // row 1, column 1 and every cell blank; nothing is drawn until asked.
  explicit Console(std::unique_ptr<Renderer> renderer);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Later output uses these (foreground 0-15, background 0-15 shown as 0-7);
  // nothing on screen changes.
  void set_colours(int foreground, int background);
  // Moves the cursor; values outside the screen are taken to its nearest edge.
  void locate(int row, int column);
  // Set the band of rows that scrolls and put the cursor on its first row,
  // column 1; nothing is cleared. Rows are taken into 1..25 and swapped when
  // given the wrong way round.
  void set_scroll_region(int top, int bottom);
  void reset_scroll_region();  // rows 1 to 25
  // Blank the scroll region and row 25 in the current colours; cursor to the
  // region's first row, column 1. Other rows keep their contents.
  void clear();
  // Write the text at the cursor, wrapping after column 80, then go to column 1
  // of the next row, scrolling only the region when that leaves its last row.
  // A text longer than the rest of the row starts on the next row unless the
  // cursor is in column 1. Below the region the cursor goes down to row 25 and
  // stays there (row 25 is overwritten, nothing scrolls); above it, it goes
  // down into the region.
  void print_line(std::string_view text);

  // An outside program is about to run on the terminal / has returned. While it
  // runs the cursor is visible and the scroll region is in force; afterwards the
  // console takes the cursor position from where the program left it (when the
  // terminal tells it; otherwise the cursor stays where it was).
  void before_outside_program();
  void after_outside_program();

  // Whether the outside program's output should come through outside_output
  // (terminal mode) instead of going to the terminal itself (line mode).
  bool relays_outside_output() const { return relays_; }
  // What the outside program wrote, shown as a terminal would show it: each
  // byte a CP437 character in the current colours from the cursor on, CR to
  // column 1, LF to column 1 of the next row (scrolling the region at its
  // bottom), BS back one column, TAB to the next multiple of 8, a character
  // after column 80 on the next row; escape sequences and other control bytes
  // show nothing. The model keeps it, so the cursor is known and a repaint
  // shows it again.
  void outside_output(std::string_view bytes);

  // Repaints the whole screen when job control or a resized window asked for
  // it (see job_control.h); cheap when nothing asked. Every operation calls it.
  void repaint_if_asked();

  // Shows rows top..bottom, columns left..right of page 0 after direct writes
  // into the text memory, all in one write (clipped to the screen).
  void show_cells(int top, int left, int bottom, int right);
  void show_text_memory() { show_cells(1, 1, kRows, kColumns); }

  // Ends the display: row 25 blanked in light grey on black, then the terminal
  // handed back sane (colours, scroll region, cursor visible where it was
  // left). Idempotent; later operations only change the model.
  void finish();

  TextMemory& memory() { return memory_; }
  const TextMemory& memory() const { return memory_; }
  int cursor_row() const { return cursor_.row; }
  int cursor_column() const { return cursor_.column; }
  int region_top() const { return top_; }
  int region_bottom() const { return bottom_; }
  uint8_t attribute() const { return cell_attribute(foreground_, background_); }
  bool finished() const { return finished_; }

 private:
  void next_row();
  void settle();

  std::unique_ptr<Renderer> renderer_;
  TextMemory memory_;
  Position cursor_;
  int foreground_ = kLightGrey;
  int background_ = kBlack;
  int top_ = 1;
  int bottom_ = 24;
  bool finished_ = false;
  bool relays_ = false;
  // Where an escape sequence in an outside program's output stands: 0 none,
  // 1 after ESC, 2 inside a control sequence (ESC [ ... final byte).
  int escape_ = 0;
  bool wrap_pending_ = false;  // a character went into column 80
};

// The program's console, made on first use for standard output; from then on
// SIGINT, SIGTERM and SIGHUP hand the terminal back and end the program with
// 130, 143 and 129, and so does a normal exit that skipped finish().
Console& the_console();

}  // namespace console
