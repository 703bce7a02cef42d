// Names read from an archive, made safe to print on a terminal or in a
// message: control bytes become \xNN, every other byte stays as it is.
#pragma once

#include <string>
#include <string_view>

namespace formats {

std::string printable(std::string_view name);

}  // namespace formats
