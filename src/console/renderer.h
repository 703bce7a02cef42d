// Where the console's changes go. The console keeps the model and tells its
// renderer each change as it happens; a renderer mirrors them to a terminal,
// writes plain lines, or does nothing. Rows and columns count from 1.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "console/text_memory.h"

namespace console {

struct Position {
  int row = 1;
  int column = 1;
};

class Renderer {
 public:
  virtual ~Renderer() = default;

  // The text of a print_line, before its cells are written.
  virtual void printed(std::string_view /*text*/) {}
  // Columns first..last of a row of page 0 now hold new cells.
  virtual void cells_changed(const TextMemory& /*memory*/, int /*row*/, int /*first*/,
                             int /*last*/) {}
  // A rectangle of page 0 changed by direct writes; it is shown all at once.
  virtual void block_changed(const TextMemory& /*memory*/, int /*top*/, int /*left*/,
                             int /*bottom*/, int /*right*/) {}
  // Rows top..bottom moved up one row; the new bottom row follows as cells_changed.
  virtual void region_scrolled(int /*top*/, int /*bottom*/) {}
  virtual void scroll_region_changed(int /*top*/, int /*bottom*/) {}
  // One console operation is complete: what it produced goes out now.
  virtual void settle(Position /*cursor*/) {}

  // An outside program is about to write to the terminal from the cursor, in
  // the current colours / has returned; where its output left the cursor, when
  // the renderer can tell.
  virtual void before_outside_program(Position /*cursor*/, uint8_t /*attribute*/) {}
  virtual std::optional<Position> after_outside_program() { return std::nullopt; }

  // Whether outside programs' output should be relayed through the model.
  virtual bool relays_outside_output() const { return false; }
  // The whole screen again (after the program was stopped and continued, or
  // the window changed size): scroll region, every cell, the cursor.
  virtual void repaint(const TextMemory& /*memory*/, int /*top*/, int /*bottom*/,
                       Position /*cursor*/) {}

  // The display is over: the terminal is handed back with the cursor here.
  virtual void finish(Position /*cursor*/) {}
};

// Model only: for tests.
std::unique_ptr<Renderer> null_renderer();

// Each printed text as one line on fd, trailing blanks removed; a text of
// nothing but blanks writes nothing. No control sequence ever.
std::unique_ptr<Renderer> line_renderer(int fd);

struct TerminalOptions {
  bool colour = true;  // SGR colours; without them a cell with a background shows reversed
  bool utf8 = true;    // CP437 shown as Unicode; otherwise printable ASCII only
};

// Mirrors the model to the top-left 80x25 of the terminal on fd.
std::unique_ptr<Renderer> terminal_renderer(int fd, TerminalOptions options);

// Terminal mode when fd is a terminal, TERM is set and not "dumb" and the
// terminal has at least 80 columns and 25 rows (NO_COLOR set and not empty
// drops the colours); line mode otherwise.
std::unique_ptr<Renderer> renderer_for(int fd);

}  // namespace console
