// The command interpreter, done in-process: no shell is involved, so no name in
// a command line can change what it does.
//
// The line is split at blanks; the first word names the program, the rest are
// its arguments. ">" followed by a name (with or without a blank) sends the
// program's standard output to that file, created or emptied, the name resolved
// under DOS rules; a link there is refused. Nothing else is special: no quoting,
// globbing, pipes or variables. Programs are looked up without regard to case in
// the directories of ZUBERIX_TOOLS (colon-separated), then in the directory of
// ZUBERIX's own outside programs, then on PATH, never in the current directory.
// An unknown program gets "Bad command or file name" and a failing status.
// The child reads /dev/null and writes to the program's own output.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "outside/command_runner.h"

namespace outside {

constexpr size_t kMaxCommandLine = 124;

// A command line the interpreter cannot carry out: too long, a redirection
// without a name or into something that is not an ordinary file, a program that
// cannot be started.
class ShellError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ParsedCommand {
  std::vector<std::string> words;  // program and arguments
  std::optional<std::string> output;  // the redirection's file name
};
ParsedCommand parse_command_line(std::string_view line);

// Runs one command line and waits for it; returns its exit status (128 + the
// signal when a signal ended it). Throws ShellError as above. The console shows
// its cursor while the child runs and takes the position it left afterwards;
// in terminal mode the child's output reaches the screen through it. While
// the child runs, an ending signal is passed on to it (interrupts.h).
int run_shell(console::Console& screen, std::string_view command_line);

}  // namespace outside
