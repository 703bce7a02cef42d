// PKUNZIP's command lines, options in DOS style (-x or /x, either case):
//   PKUNZIP -v NAME      verbose listing on standard output
//   PKUNZIP -t NAME      decode every member and check its CRC-32
//   PKUNZIP NAME [DIR]   extract every file member flat into the existing DIR
//                        (the current directory when absent), all or nothing,
//                        each under its DOS name (tools/common/member_names.h)
// NAME is a DOS path resolved without regard to case; ".ZIP" is tried when it
// has no extension. Every failure throws (tools::ToolError or zip::ZipError).
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace pkunzip {

int run_command(const std::vector<std::string>& args, std::ostream& out);

}  // namespace pkunzip
