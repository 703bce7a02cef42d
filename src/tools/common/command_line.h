// The one parser of the outside programs' command lines. Options are DOS
// style: an argument of two characters, '-' or '/' and a letter, in either
// case ("-v" is "/V"), standing anywhere among the other arguments; a longer
// argument of '-' and letters or dashes alone ("-vt") is an option too, and
// refused. Every
// other argument is an operand, in order; an empty one (a command line that
// ends in a blank hands one over) is dropped. Failures throw
// tools::UsageError, which tools::run_tool reports with the usage text.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

struct CommandLine {
  std::vector<std::string> options;   // as written: "-v", "/T"
  std::vector<std::string> operands;  // every other argument but the empty ones

  // The first option with this letter, as written; nullptr when none was given.
  const std::string* option(char letter) const;
};

// Splits args; fails with "unknown option X" for an option whose letter is
// not among `letters` (lower case), X as written. A letter also among
// `with_digit` may carry one digit right after it ("-h2"), which stays part
// of the option as written for the program to check.
CommandLine parse_command_line(const std::vector<std::string>& args, std::string_view letters,
                               std::string_view with_digit = {});

// What PKUNZIP and PKUNPAK are asked to do, from "-v ARCHIVE", "-t ARCHIVE" or
// "[-d] ARCHIVE [DIR]".
struct ExtractorCommand {
  enum Action { kList, kTest, kExtract };
  Action action = kExtract;
  std::string archive;
  std::string directory = ".";  // kExtract: the current one when left out
  bool folders = false;         // kExtract: -d, the members' folders restored
};

// Fails for an unknown option (-d among them unless `takes_folders`), for -v
// with -t ("-v and -t do not go together") and either with -d, for -v or -t
// with other than one operand ("give one archive name after -v"), and for an
// extraction with no operand ("no archive named") or more than two ("too many
// arguments").
ExtractorCommand parse_extractor_command(const std::vector<std::string>& args,
                                         bool takes_folders = false);

using ExtractCommand = int (*)(const std::string& archive, const std::string& directory,
                               std::ostream& out);

// An extractor's commands, each returning the exit status.
struct ExtractorCommands {
  int (*list)(const std::string& archive, std::ostream& out);
  int (*test)(const std::string& archive, std::ostream& out);
  ExtractCommand extract;
  // The extraction that restores the members' folders (-d); a program
  // without one leaves it null, and -d is an unknown option to it.
  ExtractCommand extract_folders = nullptr;
};

// Runs the command args ask for (parse_extractor_command).
int run_extractor_command(const std::vector<std::string>& args, std::ostream& out,
                          const ExtractorCommands& commands);

// An extractor's main for its Tool: run_extractor_command with its commands.
template <decltype(ExtractorCommands::list) list, decltype(ExtractorCommands::test) test,
          decltype(ExtractorCommands::extract) extract>
int extractor_main(const std::vector<std::string>& args, std::ostream& out) {
  return run_extractor_command(args, out, {list, test, extract});
}

}  // namespace tools
