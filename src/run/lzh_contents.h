// What an LZH archive holds, read with our own header reader: the two checks
// that keep a conversion from losing data. Before LHARC runs, no member of an
// archive already there may be replaced with other bytes; after it ran, the
// new archive must hold every extracted file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/lzh/header.h"
#include "run/work_directory.h"

namespace run {

// The members of the LZH archive a DOS name names, or nullopt when there is no
// such file. Throws RunError when it cannot be read or is damaged.
std::optional<std::vector<lzh::MemberHeader>> read_lzh_members(std::string_view dos_name);

// The first file LHARC would put in place of a member with other contents: a
// file member of the same name (letter case ignored) whose size or CRC differ.
// Nullptr when every file is new or the same again.
const WorkFile* first_replaced(const std::vector<lzh::MemberHeader>& members,
                               const std::vector<WorkFile>& files);

// The first file that no member holds under its name with its size and CRC;
// nullptr when the archive holds them all.
const WorkFile* first_missing(const std::vector<lzh::MemberHeader>& members,
                              const std::vector<WorkFile>& files);

}  // namespace run
