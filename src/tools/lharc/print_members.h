// LHARC's "p": members' bytes on standard output, as they were packed (a
// MacLHA member's MacBinary header too), with nothing between them.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace lharc {

// Writes to `out`, in archive order, the file members any of the patterns
// names (member_patterns.h; every file member when there are none); folder
// entries write nothing. Fails with tools::ToolError before writing anything
// when no file member matches or one matched has a method it cannot decode,
// and after the bytes written so far when a member's data is bad or its
// CRC-16 or length not its header's. Returns 0.
int print_members(const std::string& name, const std::vector<std::string>& patterns, std::ostream& out);

}  // namespace lharc
