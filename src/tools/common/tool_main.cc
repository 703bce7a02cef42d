#include "tools/common/tool_main.h"

#include <cctype>
#include <cstdio>
#include <exception>

#include "dos/standard_streams.h"

namespace tools {

int run_tool(const char* program, int argc, char** argv,
             int (*body)(std::vector<std::string> args)) {
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    int status = body(std::move(args));
    if (std::fflush(stdout) != 0) throw ToolError("cannot write standard output");
    return status;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: out of memory\n", program);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", program, e.what());
  }
  return 1;
}

bool is_option(const std::string& arg, char letter) {
  return arg.size() == 2 && (arg[0] == '-' || arg[0] == '/') &&
         std::tolower(static_cast<unsigned char>(arg[1])) ==
             std::tolower(static_cast<unsigned char>(letter));
}

}  // namespace tools
