#include "run/error_trap.h"

#include <cstdio>
#include <string>

#include "console/console.h"
#include "run/work_files.h"

namespace run {

int error_trap(console::Console& screen, std::string_view cause, const TrapContext& context) {
  screen.set_colours(console::kLightRed, console::kBlack);
  screen.print_line("An ERROR has occurred, file(s) not converted.");
  screen.set_colours(console::kBrightWhite, console::kBlack);
  screen.finish();
  // The work files stay for the user to look at; the next run cannot start
  // while the work directory is there, so the cause says how to clear them.
  const std::string hint = context.hint_at_work_files ? clearing_hint(context.folder) : "";
  for (const std::string& note : context.notes) std::fprintf(stderr, "zuberix: %s\n", note.c_str());
  std::fprintf(stderr, "zuberix: %s%s\n", std::string(cause).c_str(), hint.c_str());
  std::fflush(nullptr);
  return 1;
}

}  // namespace run
