// Numbers in the fixed columns of a listing whose totals line a reader takes
// apart by column: a value too wide for its column is written in a short
// exponent form that the reader still takes as the same magnitude.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tools {

// value right-aligned in exactly width characters. A value with more digits
// than that is written as rounded digits, "E" and the power of ten (1234567 in
// 6 becomes "1235E3", 12345678 in 7 "12346E3"); one too large even for that
// shows as the largest the width holds ("9E9" in 3). width is 3 to 20.
std::string fit_number(uint64_t value, size_t width);

}  // namespace tools
