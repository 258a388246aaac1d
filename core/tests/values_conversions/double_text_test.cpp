/*
 * Checks the text written for a DOUBLE from both sides: a table fixes the exact notation, and a
 * second test parses the text back and expects the identical value. Both go through one helper
 * that also compares the returned length with the text.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>

#include "core/values/conversions/double_text.h"

namespace trelun {
namespace {

std::string Text(double v) {
  // The extra byte is for the NUL, which the string constructor below relies on.
  char buffer[kDoubleTextMax + 1];
  const int n = WriteDoubleText(v, buffer);
  EXPECT_EQ(static_cast<size_t>(n), std::string(buffer).size());
  return buffer;
}

TEST(DoubleText, WritesTheShortestFormAsMysqlDoes) {
  // Plain notation ends between 1e14 and 1e15 for round values and between 1e-15 and 1e-16 for
  // small ones.
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {2.5, "2.5"},
      {1.5, "1.5"},
      {0.0, "0"},
      {-0.0, "-0"},
      {100.0, "100"},
      {-7.25, "-7.25"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1.0 / 3.0, "0.3333333333333333"},
      {1e14, "100000000000000"},
      {1e15, "1e15"},
      {1e20, "1e20"},
      {-1.5e20, "-1.5e20"},
      {123456789012345678.0, "1.2345678901234568e17"},
      {1234567890123456.7, "1234567890123456.8"},  // all digits fit before the point
      {0.0001, "0.0001"},
      {1e-14, "0.00000000000001"},
      {1e-15, "0.000000000000001"},
      {1e-16, "1e-16"},
      {1.5e-300, "1.5e-300"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(c.value), c.text) << c.value;
}

TEST(DoubleText, ReadsBackAsTheSameDouble) {
  for (double v : {0.1, 2.0 / 3.0, 1e-20, 6.02214076e23, -9.87654321e-5, 4503599627370497.0}) {
    // The comparison is exact on purpose, since a single lost digit could give a neighbouring
    // double.
    EXPECT_EQ(std::strtod(Text(v).c_str(), nullptr), v) << Text(v);
  }
}

}  // namespace
}  // namespace trelun
