// The run's one failure path: the message in light red at the cursor, bright
// white after it, the console handed back, and the cause on standard error,
// after any lines the run kept for the end. Returns the program's exit status
// for it, 1.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace console {
class Console;
}

namespace run {

struct TrapContext {
  std::filesystem::path folder;     // where the run works, as shown ("" the current one)
  bool hint_at_work_files = true;   // false when the files there are another run's
  std::vector<std::string> notes;   // lines for standard error before the cause
};

int error_trap(console::Console& screen, std::string_view cause, const TrapContext& context);

}  // namespace run
