#include "tools/common/tool_main.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>

#include "dos/standard_streams.h"
#include "formats/printable/printable.h"
#include "tools/common/progress.h"
#include "version.h"

namespace tools {
namespace {

bool asks_for_help(const std::string& arg) {
  return arg == "--help" || is_option(arg, '?') || is_option(arg, 'h');
}

void print_error(const Tool& tool, std::string_view message) {
  std::fprintf(stderr, "%s: %.*s\n", tool.name.c_str(), static_cast<int>(message.size()),
               message.data());
}

// Standard output goes through std::cout, which hands its bytes to stdio:
// both must be flushed before the status says whether everything arrived.
bool flush_standard_output() {
  std::cout.flush();
  return std::cout.good() && std::fflush(stdout) == 0;
}

// Names are shown as the terminal reading them shows characters. zuberix,
// which relays the output to a screen that shows code page 437 itself, asks
// for the bytes as they are with ZUBERIX_NAMES=cp437.
formats::NameCharset names_charset() {
  const char* asked = std::getenv("ZUBERIX_NAMES");
  if (asked != nullptr && std::strcmp(asked, "cp437") == 0) return formats::NameCharset::kBytes;
  return formats::charset_of_locale();
}

}  // namespace

int run_tool(const Tool& tool, int argc, char** argv) {
  // A standard stream handed over closed would be the number the first file
  // opened gets, and what the program prints would land in that file.
  dos::reopen_closed_standard_streams();
  formats::set_name_charset(names_charset());
  end_open_line_on_signals();
  std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
  try {
    int status = 0;
    if (!args.empty() && asks_for_help(args[0])) {
      std::cout << usage_text(tool);
    } else if (!args.empty() && args[0] == "--version") {
      std::cout << version_text(tool);
    } else {
      status = tool.main(args, std::cout);
    }
    if (!flush_standard_output()) throw ToolError("cannot write standard output");
    return status;
  } catch (const UsageError& e) {
    std::cout.flush();
    std::fflush(stdout);
    print_error(tool, e.what());
    std::fputs(usage_text(tool).c_str(), stderr);
  } catch (const std::bad_alloc&) {
    print_error(tool, "out of memory");
  } catch (const std::exception& e) {
    // What the program wrote before failing goes out before the message.
    std::cout.flush();
    std::fflush(stdout);
    print_error(tool, e.what());
  }
  return 1;
}

std::string usage_text(const Tool& tool) {
  std::vector<UsageLine> lines = tool.usage;
  lines.push_back({"--help | --version", "this text, or the version"});
  size_t width = 0;
  for (const UsageLine& line : lines) width = std::max(width, line.arguments.size());
  const std::string lead = "usage: ";
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    text += i == 0 ? lead : std::string(lead.size(), ' ');
    text += tool.name + " " + lines[i].arguments;
    text += std::string(width - lines[i].arguments.size() + 3, ' ') + lines[i].purpose + "\n";
  }
  if (!tool.note.empty()) text += tool.note + "\n";
  return text;
}

std::string version_text(const Tool& tool) {
  return tool.name + " (zuberix) " ZUBERIX_VERSION "\n";
}

void report(const Tool& tool, std::ostream& out, std::string_view message) {
  out.flush();
  std::fflush(stdout);
  print_error(tool, message);
}

bool is_option(const std::string& arg, char letter) {
  return arg.size() == 2 && (arg[0] == '-' || arg[0] == '/') &&
         std::tolower(static_cast<unsigned char>(arg[1])) ==
             std::tolower(static_cast<unsigned char>(letter));
}

}  // namespace tools
