#include "console/console.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "console/exit_guard.h"
#include "console/job_control.h"

namespace console {
namespace {

int clamp_row(int row) { return std::clamp(row, 1, kRows); }
int clamp_column(int column) { return std::clamp(column, 1, kColumns); }

}  // namespace

Console::Console(std::unique_ptr<Renderer> renderer) : renderer_(std::move(renderer)) {
  if (!renderer_) renderer_ = null_renderer();
  relays_ = renderer_->relays_outside_output();
  renderer_->scroll_region_changed(top_, bottom_);
  settle();
}

Console::~Console() = default;

void Console::set_colours(int foreground, int background) {
  foreground_ = foreground & 15;
  background_ = background & 15;
}

void Console::locate(int row, int column) {
  cursor_ = {clamp_row(row), clamp_column(column)};
  settle();
}

void Console::set_scroll_region(int top, int bottom) {
  top = clamp_row(top);
  bottom = clamp_row(bottom);
  if (top > bottom) std::swap(top, bottom);
  top_ = top;
  bottom_ = bottom;
  cursor_ = {top_, 1};
  renderer_->scroll_region_changed(top_, bottom_);
  settle();
}

void Console::reset_scroll_region() { set_scroll_region(1, kRows); }

void Console::clear() {
  for (int row = top_; row <= bottom_; ++row) {
    memory_.blank(row, 1, kColumns, attribute());
    renderer_->cells_changed(memory_, row, 1, kColumns);
  }
  if (bottom_ < kRows) {
    memory_.blank(kRows, 1, kColumns, attribute());
    renderer_->cells_changed(memory_, kRows, 1, kColumns);
  }
  cursor_ = {top_, 1};
  settle();
}

// The cursor's move to column 1 of the next row.
void Console::next_row() {
  cursor_.column = 1;
  if (cursor_.row == bottom_) {
    memory_.scroll_up(top_, bottom_, attribute());
    renderer_->region_scrolled(top_, bottom_);
    renderer_->cells_changed(memory_, bottom_, 1, kColumns);
  } else if (cursor_.row < kRows) {
    ++cursor_.row;
  }
}

void Console::print_line(std::string_view text) {
  renderer_->printed(text);
  int rest = kColumns - cursor_.column + 1;
  if (cursor_.column != 1 && text.size() > std::size_t(rest)) next_row();
  // Cells go out a row's stretch at a time, each before a scroll can move it.
  int first = cursor_.column;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (cursor_.column > kColumns) {
      renderer_->cells_changed(memory_, cursor_.row, first, kColumns);
      next_row();
      first = 1;
    }
    memory_.character(cursor_.row, cursor_.column) = uint8_t(text[i]);
    memory_.attribute(cursor_.row, cursor_.column) = attribute();
    ++cursor_.column;
  }
  if (cursor_.column > first) renderer_->cells_changed(memory_, cursor_.row, first, cursor_.column - 1);
  next_row();
  settle();
}

void Console::before_outside_program() {
  std::fflush(stdout);
  renderer_->before_outside_program(cursor_, attribute());
}

void Console::after_outside_program() {
  std::fflush(stdout);
  if (std::optional<Position> at = renderer_->after_outside_program())
    cursor_ = {clamp_row(at->row), clamp_column(at->column)};
  escape_ = 0;
  wrap_pending_ = false;
  settle();
}

void Console::outside_output(std::string_view bytes) {
  int first = cursor_.column;  // the stretch of the cursor's row written so far
  auto flush_row = [&] {
    if (cursor_.column > first) renderer_->cells_changed(memory_, cursor_.row, first, cursor_.column - 1);
  };
  auto new_row = [&] {
    flush_row();
    next_row();
    first = 1;
  };
  for (unsigned char c : bytes) {
    if (escape_ == 1) {
      escape_ = c == '[' ? 2 : 0;
      continue;
    }
    if (escape_ == 2) {
      if (c >= 0x40 && c <= 0x7E) escape_ = 0;
      continue;
    }
    switch (c) {
      case 0x1B: escape_ = 1; continue;
      case '\n':
        wrap_pending_ = false;
        new_row();
        continue;
      case '\r':
        flush_row();
        wrap_pending_ = false;
        cursor_.column = first = 1;
        continue;
      case '\b':
        flush_row();
        if (wrap_pending_) wrap_pending_ = false;
        else if (cursor_.column > 1) --cursor_.column;
        first = cursor_.column;
        continue;
      case '\t':
        flush_row();
        cursor_.column = std::min(kColumns, (cursor_.column - 1) / 8 * 8 + 9);
        first = cursor_.column;
        continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) continue;
    if (wrap_pending_) {
      wrap_pending_ = false;
      new_row();
    }
    memory_.character(cursor_.row, cursor_.column) = c;
    memory_.attribute(cursor_.row, cursor_.column) = attribute();
    if (cursor_.column == kColumns) {
      // Like a terminal, stay in column 80 until the next character comes.
      renderer_->cells_changed(memory_, cursor_.row, first, kColumns);
      first = kColumns + 1;
      wrap_pending_ = true;
    } else {
      ++cursor_.column;
    }
  }
  flush_row();
  settle();
}

void Console::show_cells(int top, int left, int bottom, int right) {
  top = clamp_row(top);
  bottom = clamp_row(bottom);
  left = clamp_column(left);
  right = clamp_column(right);
  if (top > bottom || left > right) return;
  renderer_->block_changed(memory_, top, left, bottom, right);
  settle();
}

void Console::finish() {
  if (finished_) return;
  memory_.blank(kRows, 1, kColumns, cell_attribute(kLightGrey, kBlack));
  renderer_->cells_changed(memory_, kRows, 1, kColumns);
  renderer_->finish(cursor_);
  finished_ = true;
  renderer_ = null_renderer();
}

void Console::settle() {
  repaint_if_asked();
  renderer_->settle(cursor_);
  // Known to a signal's handler, which then starts its message on a new row.
  note_open_row(cursor_.column > 1 || wrap_pending_);
}

void Console::repaint_if_asked() {
  if (!take_repaint_request()) return;
  renderer_->repaint(memory_, top_, bottom_, cursor_);
}

Console& the_console() {
  // Never destroyed: the exit guard may still need it while statics go away.
  static Console* console = [] {
    auto* made = new Console(renderer_for(STDOUT_FILENO));
    install_exit_guard([] { the_console().finish(); });
    return made;
  }();
  return *console;
}

}  // namespace console
