#include "tools/common/column_number.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tools {
namespace {

TEST(FitNumber, FitsEveryValueInItsColumn) {
  const struct {
    uint64_t value;
    size_t width;
    const char* text;
  } cases[] = {
      {0, 6, "     0"},          {640, 6, "   640"},        {999999, 6, "999999"},
      {1000000, 6, "1000E3"},      {1234567, 6, "1235E3"},     {9999999, 6, "1000E4"},
      {4294967295u, 6, "4295E6"},  {12, 4, "  12"},          {9999, 4, "9999"},
      {12345, 4, "12E3"},          {99999, 4, "10E4"},         {123456789, 8, "123457E3"},
      {1234567890123ull, 6, "1235E9"},
      // The ZIP listing's columns: 7 for the total length, 3 for the count.
      {9999999, 7, "9999999"},     {12345678, 7, "12346E3"},   {1234, 3, "1E3"},
      {99999, 3, "1E5"},           {281470681677825ull, 7, "2815E11"},
      {18446744073709551615ull, 7, "1845E16"}, {99999999999ull, 4, "1E11"}, {9999999999ull, 3, "9E9"},
  };
  for (const auto& c : cases) {
    std::string text = fit_number(c.value, c.width);
    EXPECT_EQ(text, c.text) << c.value << " in " << c.width;
    // Whatever the form, a number reader takes the same magnitude back.
    double back = std::strtod(text.c_str(), nullptr);
    EXPECT_NEAR(back / double(c.value ? c.value : 1), c.value ? 1.0 : 0.0, 0.5) << c.value;
  }
}

}  // namespace
}  // namespace tools
