#include "run/run_options.h"

#include <sys/stat.h>

#include "dos/dos_name.h"

namespace run {

CommandLine parse_command_line(const std::vector<std::string>& raw) {
  CommandLine line;
  auto first = raw.begin();
  if (first != raw.end() && *first == "--keep-going") {
    line.keep_going = true;
    ++first;
  }
  line.args.assign(first, raw.end());
  return line;
}

std::vector<std::string> names_of_existing_files(const std::vector<std::string>& args) {
  size_t count = args.size();
  if (count > 0) {
    std::string last = dos::dos_upper(args.back());
    if (last == "/K" || last == "-K") --count;
  }
  std::vector<std::string> names;
  for (size_t i = 0; i < count; ++i) {
    struct stat st;
    if (!args[i].empty() && ::lstat(args[i].c_str(), &st) == 0) names.push_back(args[i]);
  }
  return names;
}

std::string command_tail(const std::vector<std::string>& args) {
  std::string tail;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) tail += ' ';
    tail += args[i];
  }
  size_t first = tail.find_first_not_of(' ');
  tail.erase(0, first == std::string::npos ? tail.size() : first);
  return dos::dos_upper(tail);
}

bool wants_help_text(const std::string& tail) {
  return tail.empty() || tail.compare(0, 3, "*.*") == 0;
}

RunOptions split_tail(const std::string& tail) {
  size_t blank = tail.find(' ');
  if (blank == std::string::npos) return {tail, ""};
  return {tail.substr(0, blank), tail.substr(blank + 1)};
}

bool keep_old_archives(const RunOptions& options) {
  return options.option_text == "/K" || options.option_text == "-K";
}

}  // namespace run
