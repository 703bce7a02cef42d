// Where each member goes when an extraction restores its folders (LHARC x,
// PKUNZIP -d): a path of DOS names under the target, each folder's name
// mapped from the stored one as a base name is (member_names.h). Pure apart
// from the look at folders already there, which the caller answers.
// Refusals throw tools::ToolError.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/common/member_names.h"

namespace tools {

// An entry of a folder already on disk; `folder` only for a real directory,
// never for a link to one.
struct ExistingEntry {
  std::string name;
  bool folder = false;
};

// The entries of a folder already on disk, named by the path of on-disk
// names from the target down (empty: the target itself).
using ExistingEntries = std::function<std::vector<ExistingEntry>(const std::vector<std::string>& folders)>;

// The folders of a member's stored name, in order, as code-page bytes (a
// UTF-8 name converted first): the parts between '/' and '\' before its base
// name, or all of them for a folder entry (MemberName::folder). What could
// lead anywhere but down is left out: a leading drive ("C:"), empty parts
// (a leading '/' or '\' among them), "." and "..".
std::vector<std::string> folders_of(const MemberName& member);

// The members' paths under the target, in member order: folder names then,
// for a file, its name, joined by '\'. A folder entry with no folder left
// (folders_of) gets "". Folders whose DOS names match (whatever the case)
// are one folder, a folder already on disk of that name is entered, and the
// files of each folder are named as dos_names_for names a flat extraction's,
// against what that folder holds. Fails for a name dos_names_for refuses,
// for a folder where an entry other than a real directory has the name (a
// file, a link), for a file whose name one of the archive's folders takes,
// and for a path longer than Linux takes (4095 bytes, the target's not
// counted).
std::vector<std::string> dos_paths_for(const std::vector<MemberName>& members,
                                       const ExistingEntries& existing, std::string_view directory);

}  // namespace tools
