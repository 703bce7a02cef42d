#include "sys/heap.h"
#include "tools/common/tool_main.h"
#include "tools/lharc/command.h"

int main(int argc, char** argv) {
  // Every member packed and checked takes the same buffers again.
  sys::keep_freed_memory();
  return tools::run_tool(lharc::kTool, argc, argv);
}
