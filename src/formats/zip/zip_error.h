// The one failure of the ZIP reader and its decoders: a damaged, truncated or
// unsupported archive or member. The message names what was wrong and, for a
// member, the member ("REPORT.TXT: bad CRC-32").
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "formats/printable/printable.h"

namespace zip {

class ZipError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using formats::printable;

}  // namespace zip
