// The command line: the tail as the program sees it, the choice between help
// text and a run, and the split into pattern and option text.
#pragma once

#include <string>
#include <vector>

namespace run {

// The raw arguments before the command tail is made of them: "--keep-going"
// in front asks a run to go on past an archive that cannot be converted, and
// is no part of the tail.
struct CommandLine {
  bool keep_going = false;
  std::vector<std::string> args;  // what the tail is made of
};
CommandLine parse_command_line(const std::vector<std::string>& raw);

// The names, among the arguments, of existing entries (links and folders
// included), a trailing "/K" or "-K" aside. Two or more mean the shell expanded
// an unquoted pattern before the program saw it: the tail would then take the
// first name as the pattern and the others as the option text.
std::vector<std::string> names_of_existing_files(const std::vector<std::string>& args);

// The arguments joined with single blanks, leading blanks dropped, a-z made
// A-Z; trailing blanks stay.
std::string command_tail(const std::vector<std::string>& args);

// An empty tail, or one whose first three characters are "*.*".
bool wants_help_text(const std::string& tail);

struct RunOptions {
  std::string pattern;      // the tail before its first blank (all of it without one)
  std::string option_text;  // everything after the first blank, further blanks included
};

RunOptions split_tail(const std::string& tail);

// Keep the old archives: the option text is exactly "/K" or "-K".
bool keep_old_archives(const RunOptions& options);

}  // namespace run
