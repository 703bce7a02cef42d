// The member names and patterns LHARC's d, p, u, f and v commands take, as an
// LHA user types them: "*.BAK", "DOCS\README.TXT", "*.*".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "formats/lzh/header.h"

namespace lharc {

// True when `pattern` names member m. Letter case is ignored, and '/' in
// either is read as the '\' of a stored path. '*' stands for any run of
// characters and '?' for one, neither crossing a '\'; "*.*" also matches a
// name with no dot, as on DOS. A pattern with a '\' is matched against the
// member's whole stored path, one without against its base name.
bool member_matches(std::string_view pattern, const lzh::MemberHeader& m);

// True when any of the patterns names m; an empty list names every member.
bool any_matches(const std::vector<std::string>& patterns, const lzh::MemberHeader& m);

}  // namespace lharc
