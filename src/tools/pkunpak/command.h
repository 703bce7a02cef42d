// PKUNPAK, the ARC extractor:
//   PKUNPAK -v NAME      verbose listing on standard output
//   PKUNPAK -t NAME      decodes every member and checks its CRC
//   PKUNPAK NAME [DIR]   extracts every member flat into the existing directory
//                        (the current one when DIR is left out), all or nothing,
//                        each under its DOS name (tools/common/member_names.h)
// Options may be written -x or /x. NAME is a DOS name, resolved without regard to
// case; ".ARC" is tried when it has no extension. Failures throw tools::ToolError
// (or arc::ArcError); the caller reports them.
#pragma once

#include <string>
#include <vector>

namespace pkunpak {

// Runs one command line (argv[1..]) and returns the exit status.
int pkunpak_main(std::vector<std::string> args);

}  // namespace pkunpak
