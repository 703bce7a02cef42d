// Handing the terminal back however the program ends. Process-wide state.
#pragma once

#include <string_view>

struct termios;

namespace console {

// Runs finish at a normal exit (once). Later calls change nothing.
void install_exit_guard(void (*finish)());

// The bytes that hand the terminal back when a signal ends or stops the
// program (at most 1 KiB; longer ones are cut). Disarmed, nothing is written.
void arm_signal_restore(int fd, std::string_view bytes);
void disarm_signal_restore();

// While the terminal on fd is in raw mode: the settings a signal puts back.
void note_raw_terminal(int fd, const termios& saved);
void forget_raw_terminal();

// For a signal handler: puts back the terminal settings noted above and writes
// the armed restore bytes. Uses only async-signal-safe calls.
void hand_back_terminal_from_signal();

// Whether the screen's cursor stands after text on its row (an outside
// program's line, a row of progress marks, not ended yet). Kept by the
// console as its cursor moves.
void note_open_row(bool open);

// For a signal handler, after hand_back_terminal_from_signal: ends the open
// row with CR LF on the terminal the restore bytes go to, so that a message
// written next starts a line of its own. Nothing while no restore is armed.
// Async-signal-safe.
void end_open_row_from_signal();

}  // namespace console
