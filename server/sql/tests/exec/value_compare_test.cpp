// The three-way order of cells, of keys and of rows, and three-valued
// comparisons of single cells.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/values/cell/fresh_cells.h"
#include "core/values/decimal/decimal_text.h"
#include "server/sql/evaluator/value_compare.h"

namespace trelun {
namespace {

// The length counts the terminating zero, unlike that of Blob below: "abc" makes a text cell of 4
// bytes but a BLOB cell of 3.
ValueCell Text(const char* s, uint8_t collation = 0) {
  ValueCell c = BytesCell(ValueType::Varchar, s, static_cast<uint32_t>(std::strlen(s) + 1));
  c.collation = collation;
  return c;
}
ValueCell Blob(const char* s) { return BytesCell(ValueType::Blob, s, static_cast<uint32_t>(std::strlen(s))); }
// A text that doesn't parse fails the test but still returns a cell, so the remaining cases run.
ValueCell Dec(const char* text) {
  ValueCell c{};
  EXPECT_EQ(DecimalFromText(text, c), 0) << text;
  return c;
}
ValueCell NoKey() {
  ValueCell c{};
  c.type = ValueType::NoKey;
  return c;
}

// Every pair is compared in both directions, and the second answer must be the negated first. NULL
// sorts before numbers and NoKey after them, and a default cell ranks equal to NULL.
TEST(ValueCompare, ThreeWayOrderOfCells) {
  struct Case {
    ValueCell a, b;
    int32_t order;
  };
  // Giving one side the binary collation is enough to make the comparison case-sensitive: 'a' is
  // 0x61 and 'A' is 0x41, so "abc" ranks above "ABC".
  const Case cases[] = {
      {IntCell(1), IntCell(2), -1},
      {Text("abc"), Text("ABD"), -1},
      {Text("abc"), Text("ABC"), 0},
      {Text("abc", kCollationBinary), Text("ABC"), 1},
      {Blob("b"), Blob("abc"), 1},           // BLOBs by their bytes, not all equal
      {Blob("ab"), Blob("ab"), 0},
      {Blob("ab"), Blob("abc"), -1},
      {IntCell(2), Text("2"), 0},            // numbers against numeric text by value
      {IntCell(10), Text("5.5"), 1},
      {Dec("1.50"), Dec("1.5"), 0},
      {Dec("1.50"), DoubleCell(1.5, ValueType::Double), 0},
      {NullCell(), IntCell(-5), -1},
      {ValueCell{}, NullCell(), 0},
      {NoKey(), IntCell(5), 1},
      {NullCell(), NoKey(), -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareValueCells(c.a, c.b, TextOrder::kCollation), c.order) << int(c.a.type) << " vs " << int(c.b.type);
    EXPECT_EQ(CompareValueCells(c.b, c.a, TextOrder::kCollation), -c.order) << int(c.b.type) << " vs " << int(c.a.type);
  }
  // Byte order overrides the cells' collation, under which these two would be equal.
  EXPECT_EQ(CompareValueCells(Text("a"), Text("A"), TextOrder::kBytes), 1);
}

// Two NULLs at the same position make keys differ, while whole value lists treat them as equal.
TEST(ValueCompare, KeysNeverMatchNull) {
  const ValueCell stored[2] = {IntCell(1), NullCell()};
  const ValueCell key[2] = {Text("1"), NullCell()};
  EXPECT_EQ(CompareKey(stored, key, 1), 0);
  // The first position ties, 1 against "1", so the NULL pair at the second decides, and it answers
  // -1 instead of 0.
  EXPECT_EQ(CompareKey(stored, key, 2), -1);
  EXPECT_EQ(CompareKey(key + 1, stored, 1), -1);
  EXPECT_EQ(CompareKey(stored, key + 1, 1), 1);
  EXPECT_EQ(CompareValueLists(stored, key, 2), 0);
}

// The answers are 0 for false, 1 for true and 2 for unknown. Operator 20 is =, so NULL = NULL is
// unknown, while 19 is the null-safe <=>, which gives 1 for two NULLs and 0 for one.
TEST(ValueCompare, TruthOfOneComparison) {
  struct Case {
    uint8_t op;
    ValueCell a, b;
    uint8_t answer;
  };
  // Comparing with a cell of this type gives a fourth answer, 3, distinct from unknown.
  ValueCell foreign{};
  foreign.type = ValueType::ForeignRow;
  // A cell of this type lets the comparison pass: operator 24, <, answers 1.
  ValueCell deferred{};
  deferred.type = ValueType::NoRow;
  const Case cases[] = {
      {20, NullCell(), NullCell(), 2},
      {19, NullCell(), NullCell(), 1},
      {19, IntCell(1), NullCell(), 0},
      {21, IntCell(1), NullCell(), 2},
      {21, IntCell(1), Text("1.0"), 0},
      {24, Blob("a"), Blob("b"), 1},
      {22, Blob("b"), Blob("a"), 1},
      {23, Text("B"), Text("b"), 1},
      {20, IntCell(1), foreign, 3},
      {24, deferred, IntCell(1), 1},
      {25, IntCell(3), Text("3.0"), 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareTruth(c.op, c.a, c.b, TextOrder::kCollation), c.answer) << int(c.op) << " " << int(c.a.type);
  }
  EXPECT_EQ(CompareTruth(20, Text("a"), Text("A"), TextOrder::kBytes), 0);
}

}  // namespace
}  // namespace trelun
