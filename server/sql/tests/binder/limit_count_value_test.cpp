// The count a LIMIT parameter's value gives, whatever type it was bound as.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>

#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/unsigned_bigint.h"
#include "core/values/decimal/decimal_text.h"
#include "server/sql/binder/limit_count_value.h"

namespace trelun {
namespace {

// A failed conversion is reported with its text but does not stop the test, because EXPECT_EQ is
// not fatal; the cell is returned either way.
ValueCell DecimalOf(const char* text) {
  ValueCell cell{};
  EXPECT_EQ(DecimalFromText(text, cell), 0) << text;
  return cell;
}

// The length passed includes the terminating NUL, so "3" goes in as 2 bytes and "" as 1.
ValueCell TextOf(const std::string& text) {
  return BytesCell(ValueType::Varchar, text.c_str(), static_cast<uint32_t>(text.size() + 1));
}

TEST(LimitCountValue, WholeNumbersOfAnyTypeCount) {
  // Whole values too large for int64_t are clamped to this rather than refused: UINT64_MAX, 1e300
  // and the twenty-digit text all expect it.
  constexpr int64_t kMost = INT64_MAX;
  // Named strings keep the c_str() pointers given to TextOf valid for the whole test. Rows pick
  // them by index, so new texts belong at the end.
  const std::string texts[] = {"3", " 7 ", "+2", "0", "4.000", "-0", "", "abc", "2.5", "-1", "1e2", "3x", ".",
                               "99999999999999999999"};
  struct Case {
    ValueCell value;
    bool counts;
    // Not compared when counts is false; the 0 in those rows is filler.
    int64_t count;
  } const cases[] = {
      {IntCell(3), true, 3},
      {IntCell(0), true, 0},
      {IntCell(-1), false, 0},
      {BigintCell(5000000000), true, 5000000000},
      {UnsignedNumberCell(UINT64_MAX, true), true, kMost},
      {DoubleCell(2.0, ValueType::Double), true, 2},
      {DoubleCell(0.0, ValueType::Double), true, 0},
      {DoubleCell(1.5, ValueType::Double), false, 0},
      {DoubleCell(-2.0, ValueType::Double), false, 0},
      {DoubleCell(1e300, ValueType::Double), true, kMost},
      {DoubleCell(NAN, ValueType::Double), false, 0},
      {DecimalOf("2"), true, 2},
      {DecimalOf("2.00"), true, 2},
      {DecimalOf("2.50"), false, 0},
      {DecimalOf("-1"), false, 0},
      {TextOf(texts[0]), true, 3},
      {TextOf(texts[1]), true, 7},
      {TextOf(texts[2]), true, 2},
      {TextOf(texts[3]), true, 0},
      {TextOf(texts[4]), true, 4},
      {TextOf(texts[5]), true, 0},
      {TextOf(texts[6]), false, 0},
      {TextOf(texts[7]), false, 0},
      {TextOf(texts[8]), false, 0},
      {TextOf(texts[9]), false, 0},
      {TextOf(texts[10]), false, 0},
      {TextOf(texts[11]), false, 0},
      {TextOf(texts[12]), false, 0},
      {TextOf(texts[13]), true, kMost},
      {NullCell(), false, 0},
      {DateCell({}), false, 0},
  };
  // The index identifies a failing row: texts[i] is case 15 + i, so case 25 is "1e2".
  for (size_t k = 0; k < std::size(cases); ++k) {
    // No row expects -7, so returning true without storing a count fails the comparison below.
    int64_t count = -7;
    EXPECT_EQ(LimitCountOf(cases[k].value, &count), cases[k].counts) << "case " << k;
    if (cases[k].counts) {
      EXPECT_EQ(count, cases[k].count) << "case " << k;
    }
  }
}

}  // namespace
}  // namespace trelun
