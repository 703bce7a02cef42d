// A ZIP archive's comment, which an LZH archive has no place for: read from the
// end record alone, so the size of the archive does not matter.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace run {

// The comment of the ZIP archive a DOS name names, or nullopt when it has none
// or its end record cannot be read (the extractor judges the archive).
std::optional<std::string> zip_comment(std::string_view dos_name);

}  // namespace run
