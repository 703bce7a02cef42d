// PKUNPAK, the ARC extractor:
//   pkunpak -v NAME      verbose listing on standard output
//   pkunpak -t NAME      decodes every member and checks its CRC
//   pkunpak NAME [DIR]   extracts every member flat into the existing directory
//                        (the current one when DIR is left out), all or nothing,
//                        each under its DOS name (tools/common/member_names.h)
// Options are read as tools/common/command_line.h says (-x or /x, anywhere).
// NAME is opened as tools/common/archive_file.h says, with ".ARC" as the
// default extension.
// Failures throw (tools::ToolError, tools::UsageError or arc::ArcError) for
// tools::run_tool to report.
#pragma once

#include "tools/common/tool_main.h"

namespace pkunpak {

// The program for tools::run_tool.
extern const tools::Tool kTool;

}  // namespace pkunpak
