// Signs of life on a member's line: while a member of more than 1 MiB is
// worked on, a row of marks fills in after the line's text, each mark an
// equal share of the member. The row ends before column 80, leaving room for
// what the line says at its end ("  OK"). Shown only when standard output is
// a terminal or zuberix relays it to its screen (ZUBERIX_PROGRESS=1 in the
// environment); otherwise nothing is added to the output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string_view>

#include "formats/byte_sink.h"

namespace tools {

// Members up to this size get no marks.
inline constexpr uint64_t kProgressThreshold = uint64_t(1) << 20;
// The most marks in a row, and the columns left free after it.
inline constexpr size_t kMostMarks = 20;
inline constexpr size_t kRoomAfterMarks = 4;
inline constexpr char kMark = 'o';

// Whether the output takes marks: standard output is a terminal, or
// ZUBERIX_PROGRESS is "1". Read once.
bool progress_wanted();

// How many marks a member of `size` bytes gets on a line whose text has
// `column` characters so far, when marks are wanted, leaving `room` columns
// after the row.
size_t marks_for(uint64_t size, size_t column, bool wanted, size_t room = kRoomAfterMarks);

// A row of `marks` marks for a member of `size` bytes, written to `out` (a
// blank, then the marks, each flushed as it is written) as the work reaches
// further into the member. No row at all with 0 marks. From its first mark
// until end_line the line is noted open (note_line_open).
class ProgressRow {
 public:
  ProgressRow(std::ostream& out, uint64_t size, size_t marks) : out_(out), size_(size), marks_(marks) {}
  // Shows the marks due once `done` bytes of the member are through.
  void reach(uint64_t done);
  // Writes what ends the row's line (its "\n" included), flushed when marks
  // were shown, and the line is no longer open.
  void end_line(std::string_view ending);
  size_t marks() const { return marks_; }
  size_t left() const { return marks_ - shown_; }  // not shown yet

 private:
  std::ostream& out_;
  uint64_t size_;
  size_t marks_;
  size_t shown_ = 0;
};

// Passes every byte on to `next` and fills the row as they go through.
class ProgressMarks : public formats::ByteSink {
 public:
  ProgressMarks(formats::ByteSink& next, std::ostream& out, uint64_t size, size_t marks)
      : next_(next), row_(out, size, marks) {}
  void write(const uint8_t* data, size_t size) override;
  void end_line(std::string_view ending) { row_.end_line(ending); }

 private:
  formats::ByteSink& next_;
  ProgressRow row_;
  uint64_t done_ = 0;
};

// Notes whether standard output holds a line that marks left open (written
// and flushed, its end not yet): a signal's end of the program then ends it
// first. ProgressRow keeps it; a line flushed before its first mark is noted
// by its writer.
void note_line_open(bool open);

// For a signal handler: writes "\n" on standard output when a line is open,
// so that whatever is written after the program ends (a shell's prompt,
// zuberix's message) starts a line of its own. Async-signal-safe.
void end_open_line_from_signal();

// Installs, for SIGINT, SIGTERM and SIGHUP, a handler that ends an open line
// and then lets the signal end the program as it would have (a signal the
// program was started to ignore stays ignored). Later calls change nothing.
void end_open_line_on_signals();

}  // namespace tools
