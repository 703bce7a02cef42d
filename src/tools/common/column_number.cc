#include "tools/common/column_number.h"

namespace tools {

std::string fit_number(uint64_t value, size_t width) {
  std::string digits = std::to_string(value);
  if (digits.size() <= width) return std::string(width - digits.size(), ' ') + digits;
  // Try the longest mantissa first; an exponent of two digits leaves one less.
  for (size_t exponent_digits = 1; exponent_digits <= 2; ++exponent_digits) {
    if (width < exponent_digits + 2) break;
    const size_t m = width - 1 - exponent_digits;
    unsigned exponent = static_cast<unsigned>(digits.size() - m);
    // Rounded to m digits, half up; a carry (9999.5 -> 10000) takes a digit more.
    uint64_t mantissa = std::stoull(digits.substr(0, m)) + (digits[m] >= '5' ? 1 : 0);
    if (std::to_string(mantissa).size() > m) {
      mantissa /= 10;
      ++exponent;
    }
    std::string text = std::to_string(mantissa) + "E" + std::to_string(exponent);
    if (text.size() <= width) return std::string(width - text.size(), ' ') + text;
  }
  // Too large even for that (10^10 and more in 3 columns): the most it holds.
  return std::string(width - 2, '9') + "E9";
}

}  // namespace tools
