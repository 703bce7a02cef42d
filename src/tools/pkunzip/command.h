// PKUNZIP's command lines, options as tools/common/command_line.h reads them:
//   pkunzip -v NAME      verbose listing on standard output
//   pkunzip -t NAME      decode every member and check its CRC-32
//   pkunzip NAME [DIR]   extract every file member flat into the existing DIR
//                        (the current directory when absent), all or nothing,
//                        each under its DOS name (tools/common/member_names.h)
// NAME is opened as tools/common/archive_file.h says, with ".ZIP" as the
// default extension. Every failure throws (tools::ToolError, tools::UsageError
// or zip::ZipError) for tools::run_tool to report.
#pragma once

#include "tools/common/tool_main.h"

namespace pkunzip {

// The program for tools::run_tool.
extern const tools::Tool kTool;

}  // namespace pkunzip
