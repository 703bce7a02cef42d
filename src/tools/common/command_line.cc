#include "tools/common/command_line.h"

#include <algorithm>
#include <cctype>

#include "formats/printable/printable.h"
#include "tools/common/tool_main.h"

namespace tools {
namespace {

// "--" is an option by this rule as well: one no program takes, so it is
// refused rather than taken for an archive's name. So is a '-' or '/', a letter
// of with_digit and one digit ("-h2"), and a longer argument of '-' and letters
// or dashes alone ("-vt", "--list"), which names no archive zuberix converts
// (those have an extension): options are one letter each. "-A.ZIP" is a DOS
// name, and a longer argument starting with '/' a path.
bool is_option_with_digit(const std::string& arg, std::string_view with_digit) {
  if (arg.size() != 3 || (arg[0] != '-' && arg[0] != '/')) return false;
  const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(arg[1])));
  return std::isdigit(static_cast<unsigned char>(arg[2])) &&
         with_digit.find(letter) != std::string_view::npos;
}

bool looks_like_option(const std::string& arg, std::string_view with_digit) {
  if (arg.size() == 2) return arg[0] == '-' || arg[0] == '/';
  if (is_option_with_digit(arg, with_digit)) return true;
  if (arg.size() < 2 || arg[0] != '-') return false;
  return std::all_of(arg.begin() + 1, arg.end(), [](char c) {
    return c == '-' || std::isalpha(static_cast<unsigned char>(c));
  });
}

}  // namespace

const std::string* CommandLine::option(char letter) const {
  // Every option kept is a '-' or '/', its letter and perhaps a digit.
  for (const std::string& o : options)
    if (std::tolower(static_cast<unsigned char>(o[1])) == std::tolower(static_cast<unsigned char>(letter)))
      return &o;
  return nullptr;
}

CommandLine parse_command_line(const std::vector<std::string>& args, std::string_view letters,
                               std::string_view with_digit) {
  CommandLine line;
  for (const std::string& a : args) {
    if (a.empty()) continue;
    if (!looks_like_option(a, with_digit)) {
      line.operands.push_back(a);
      continue;
    }
    const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(a[1])));
    if ((a.size() > 2 && !is_option_with_digit(a, with_digit)) ||
        letters.find(letter) == std::string_view::npos)
      throw UsageError("unknown option " + formats::printable(a));
    line.options.push_back(a);
  }
  return line;
}

ExtractorCommand parse_extractor_command(const std::vector<std::string>& args, bool takes_folders) {
  const CommandLine line = parse_command_line(args, takes_folders ? "vtd" : "vt");
  const std::string* list = line.option('v');
  const std::string* test = line.option('t');
  const std::string* folders = line.option('d');
  if (list && test) throw UsageError("-v and -t do not go together");
  ExtractorCommand command;
  if (list || test) {
    if (folders) throw UsageError(*folders + " and " + *(list ? list : test) + " do not go together");
    if (line.operands.size() != 1)
      throw UsageError("give one archive name after " + *(list ? list : test));
    command.action = list ? ExtractorCommand::kList : ExtractorCommand::kTest;
    command.archive = line.operands[0];
    return command;
  }
  if (line.operands.empty()) throw UsageError("no archive named");
  if (line.operands.size() > 2) throw UsageError("too many arguments");
  command.archive = line.operands[0];
  if (line.operands.size() == 2) command.directory = line.operands[1];
  command.folders = folders != nullptr;
  return command;
}

int run_extractor_command(const std::vector<std::string>& args, std::ostream& out,
                          const ExtractorCommands& commands) {
  const ExtractorCommand command = parse_extractor_command(args, commands.extract_folders != nullptr);
  switch (command.action) {
    case ExtractorCommand::kList: return commands.list(command.archive, out);
    case ExtractorCommand::kTest: return commands.test(command.archive, out);
    case ExtractorCommand::kExtract: break;
  }
  return (command.folders ? commands.extract_folders : commands.extract)(command.archive,
                                                                          command.directory, out);
}

}  // namespace tools
