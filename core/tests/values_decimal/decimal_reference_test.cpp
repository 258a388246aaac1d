// Compares the DECIMAL operations with the reference table written by
// core/tests/tools/make_decimal_cases.py (Python decimal, ROUND_HALF_UP).

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/tests/support/cells.h"
#include "core/values/decimal/decimal.h"

namespace trelun {
namespace {

using testing::DecimalCell;
using testing::DecRaw;

TEST(DecimalReference, MatchesPythonDecimalOnRandomOperands) {
  std::ifstream in(std::string(TRELUN_TEST_DATA_DIR) + "/decimal_cases.txt");
  ASSERT_TRUE(in.is_open());
  std::string line;
  int checked = 0;
  int failures = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string op, a, b, expected;
    fields >> op >> a;
    ValueCell x = DecimalCell(a.c_str());
    ValueCell r{};
    std::string actual;
    if (op == "parse") {
      fields >> expected;
      actual = DecRaw(x);
    } else {
      fields >> b >> expected;
      ValueCell y = DecimalCell(b.c_str());
      // The reference gives the result cell (NULL for a failure), not the code.
      if (op == "add") (void)DecimalAdd(x, y, r);
      if (op == "sub") (void)DecimalSubtract(x, y, r);
      if (op == "mul") (void)DecimalMultiply(x, y, r);
      if (op == "div") (void)DecimalDivide(x, y, r);
      if (op == "mod") (void)DecimalModulo(x, y, r);
      actual = op == "cmp" ? std::to_string(DecimalCompare(x, y)) : DecRaw(r);
    }
    ++checked;
    if (actual != expected && ++failures <= 20) ADD_FAILURE() << line << "\n  got " << actual;
  }
  EXPECT_EQ(failures, 0);
  EXPECT_GT(checked, 10000);
}

}  // namespace
}  // namespace trelun
