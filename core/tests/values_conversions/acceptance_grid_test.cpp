// Which pairs of source and target each operation accepts: every source kind
// against every target code, through all five operations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory/arena_pool.h"
#include "core/tests/support/cells.h"
#include "core/values/conversions/value_conversions.h"

namespace trelun {
namespace {

using namespace testing;

// The name appears only in failure messages. Nothing ties a sample to its expected outcome except
// its position in the list.
struct Sample {
  const char* name;
  ValueCell cell;
};

// The position of an entry is the index into the rows of each Grid below, so inserting, removing
// or reordering a source means changing every row the same way. A reorder keeps the sizes equal,
// so the size check would not notice it.
std::vector<Sample> Sources() {
  return {
      {"INT", IntCell(5)},
      {"BIGINT", BigintCell(5)},
      {"DOUBLE", DoubleCell(2.5)},
      {"DATETIME", DateTimeCell(2020, 1, 1, 12)},
      {"DECIMAL", DecimalCell("12.5")},
      {"HEX", HexLiteralCell("X'41'")},
      {"DATE", DateCell(2020, 1, 1)},
      {"TIME", TimeCell(1, 2, 3)},
      {"VARCHAR", TextCell("12")},
      {"BLOB", BlobCell("ab", 2)},
      {"NULL", TypeOnlyCell(ValueType::Null)},
      {"NONE", TypeOnlyCell(ValueType::None)},
      {"NOROW", TypeOnlyCell(ValueType::NoRow)},
      {"JSON", TypeOnlyCell(ValueType::Json)},
  };
}

// One letter per operation, in the order ChangeValueType,
// ConvertValueForColumn, CoerceValueTo, ConvertValueTo, ConvertOperand:
// "." accepted, "R" refused with kTypeConversionRefused.
std::string Outcomes(const ValueCell& source, ValueType target) {
  // A dot only says that the code was kOk, not that the type changed: ChangeValueType also returns
  // kOk when it leaves an inexact DOUBLE as it is. What becomes of the values is checked in the
  // tests of single conversions. Any third code gives "?", which no expected row contains, so an
  // exhausted pool, for example, fails the comparison instead of passing as a refusal.
  std::string letters;
  CTrelunBufferPool pool;
  auto letter = [](int32_t code) { return code == kOk ? '.' : code == kTypeConversionRefused ? 'R' : '?'; };
  ValueCell in_place = source;
  letters += letter(ChangeValueType(in_place, &pool, target, false, false));
  // The first operation may have rewritten the cell, so the second starts again from the source.
  in_place = source;
  letters += letter(ConvertValueForColumn(in_place, &pool, target, nullptr));
  ValueCell destination{};
  letters += letter(CoerceValueTo(source, &pool, target, destination, false));
  // Each destination operation gets an empty cell, so that what the one before it wrote cannot
  // influence the next outcome.
  destination = ValueCell{};
  letters += letter(ConvertValueTo(source, &pool, target, destination, false));
  destination = ValueCell{};
  letters += letter(ConvertOperand(source, target, destination, false));
  return letters;
}

struct Grid {
  ValueType target;
  // Rows in the order of Sources().
  std::vector<std::string> rows;
};

TEST(ConversionMatrix, AcceptedPairsOfEveryOperation) {
  // These rows recur for most targets. "RR..R" reads: both in-place operations refuse a NULL,
  // CoerceValueTo and ConvertValueTo accept it, ConvertOperand refuses it. The TINYINT, CLOB and
  // out-of-matrix targets deviate for some markers and spell those out.
  const std::string nulls = "RR..R";
  const std::string none = "RR...";
  const std::string norow = "RRR.R";
  const std::string json = "RRRRR";
  // Example: INT to TIME is "RRR..", so only ConvertValueTo and ConvertOperand take an integer as
  // a time, while DOUBLE to TIME is accepted by all five.
  const Grid grids[] = {
      {ValueType::Int, {".....", ".....", ".....", ".....", ".....", ".....", ".....", "RRRRR", ".....", "RRRRR", nulls, none, norow, json}},
      {ValueType::TinyInt, {"....R", "....R", "....R", "....R", "....R", "....R", "....R", "RR.RR", "....R", "RR.RR", "RR..R", "RR...", "RR..R", "RR.RR"}},
      {ValueType::Bigint, {".....", ".....", ".....", ".....", ".....", ".....", ".....", "RRRRR", ".....", "RRRRR", nulls, none, norow, json}},
      {ValueType::Double, {".....", ".....", ".....", ".....", ".....", ".....", ".....", ".....", ".....", "RRRRR", nulls, none, norow, json}},
      {ValueType::DateTime, {".....", ".....", ".....", ".....", ".....", ".....", ".....", ".....", ".....", "RRRRR", nulls, none, norow, json}},
      {ValueType::Varchar, {"....R", "....R", "....R", "....R", "....R", "....R", "....R", "....R", "....R", "..RRR", nulls, none, norow, json}},
      {ValueType::Clob, {"....R", "....R", "....R", "....R", "....R", "....R", "....R", "....R", "....R", "...RR", nulls, none, "RR..R", "RR.RR"}},
      {ValueType::Blob, {"R.RRR", "R.RRR", "R.RRR", "R.RRR", "R.RRR", "R.RRR", "R.RRR", "R.RRR", "..RRR", "....R", nulls, none, norow, json}},
      {ValueType::Time, {"RRR..", "RRR..", ".....", ".....", ".....", ".R...", "RRRRR", ".....", ".....", "RRRRR", nulls, none, norow, json}},
      {ValueType::Date, {".....", ".....", ".....", ".....", ".....", ".R...", ".....", "RRRRR", ".....", "RRRRR", nulls, none, norow, json}},
      {ValueType::Decimal, {".....", ".....", ".....", ".....", ".....", ".....", ".....", "RRRRR", ".....", "RRRRR", nulls, none, norow, json}},
      // Targets outside the matrix: in place nothing changes, into a
      // destination the value is copied; comparisons refuse them.
      {ValueType::Json, {"....R", "....R", "....R", "....R", "....R", "....R", "....R", "....R", "....R", "....R", "....R", ".....", "....R", "....R"}},
      {ValueType::Null, {"....R", "....R", "....R", "....R", "....R", "....R", "....R", "....R", "....R", "....R", "....R", ".....", "....R", "....R"}},
  };
  const std::vector<Sample> sources = Sources();
  for (const Grid& grid : grids) {
    // The fatal form is needed here, because the loop below indexes rows by the source count and
    // would read past the end of a short row list.
    ASSERT_EQ(grid.rows.size(), sources.size());
    for (size_t i = 0; i < sources.size(); ++i) {
      // All five letters are compared at once, so the position of the differing letter in the
      // failure output names the operation.
      EXPECT_EQ(Outcomes(sources[i].cell, grid.target), grid.rows[i])
          << sources[i].name << " to type " << static_cast<int>(grid.target);
    }
  }
}

}  // namespace
}  // namespace trelun
