// LHARC, the LZH archiver: `a ARCHIVE [DIR\PATTERN]` adds every ordinary file
// matching the pattern (default *.*) to the archive, replacing members of the
// same name, and `a -r ARCHIVE DIR` a folder with all it holds; `u` adds only
// files newer than their members or not yet members, `f` only replaces
// members whose files are newer, `m` adds and then deletes the files; `d`
// deletes members; `l ARCHIVE` lists it and `v` lists it in full; `t ARCHIVE`
// tests every member with our own decoder; `e ARCHIVE [DIR]` extracts it flat
// and `x` into its folders; `p` writes members to standard output. Members
// are named as member_patterns.h says. ZUBERIX_LZH_METHOD (lh5, lh6 or lh7;
// lh5 when unset) chooses the method for new members, -h0, -h1 (the default)
// or -h2 their header level. The archive is opened as
// tools/common/archive_file.h says, without a default extension. Failures
// throw tools::ToolError (or tools::UsageError) for tools::run_tool to
// report; an existing archive is then left as it was.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "formats/lzh/header.h"
#include "tools/common/tool_main.h"

namespace lharc {

// The program for tools::run_tool.
extern const tools::Tool kTool;

int main(const std::vector<std::string>& args, std::ostream& out);

// Every member header of the archive open on fd, in order, the archive inside
// a self-extracting program included (lzh::find_first_member); fails, naming
// the archive, for a damaged header and for a file with no member.
std::vector<lzh::MemberHeader> read_headers(int fd, const std::string& name);

}  // namespace lharc
