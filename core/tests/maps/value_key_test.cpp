// Key equality of the value-key maps agrees with the key hash: equal keys
// hash equally, across numeric types, letter case and every other type.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/maps/value_key_equal.h"
#include "core/maps/value_key_hash.h"
#include "core/tests/maps/key_cells.h"

namespace trelun {
namespace {

using testing::BigintCell;
using testing::CaseSensitivity;
using testing::DateCell;
using testing::DecimalCell;
using testing::DoubleCell;
using testing::HexLiteralCell;
using testing::IntCell;
using testing::TextCell;
using testing::TimeCell;

// A key with the label that a failed comparison prints, since the cell alone would not tell which
// pair broke the rule.
struct NamedKey {
  std::string name;
  ValueCell cell;
};

std::vector<NamedKey> Keys() {
  ValueCell padded = TextCell("abc");
  // The length goes from 3 to 5, and kPadded supplies the two NUL bytes it now covers. The array
  // is static, so its bytes outlast this call and the cells returned from it.
  padded.length += 2;  // trailing NULs are not part of the text
  static const char kPadded[] = "abc\0\0";
  padded.StoreText(kPadded);
  // Values that are equal across types, such as INT 5 and DECIMAL 5.000, stand next to ones that
  // differ by little. 2^53+1 turned into a double rounds to 2^53, so a comparison made in doubles
  // would wrongly match those two keys.
  return {
      {"INT 5", IntCell(5)},
      {"INT -5", IntCell(-5)},
      {"BIGINT 5", BigintCell(5)},
      {"DOUBLE 5.0", DoubleCell(5.0)},
      {"DECIMAL 5", DecimalCell("5")},
      {"DECIMAL 5.000", DecimalCell("5.000")},
      {"DOUBLE 1.5", DoubleCell(1.5)},
      {"DECIMAL 1.50", DecimalCell("1.50")},
      {"DOUBLE 0.1", DoubleCell(0.1)},
      {"DECIMAL 0.1", DecimalCell("0.1")},
      {"BIGINT 2^53+1", BigintCell(9007199254740993)},
      {"DOUBLE 2^53", DoubleCell(9007199254740992.0)},
      {"BIGINT 5e18", BigintCell(5000000000000000000)},
      {"DECIMAL 5e18", DecimalCell("5000000000000000000")},
      {"VARCHAR 5", TextCell("5")},
      {"VARCHAR abc", TextCell("abc")},
      {"VARCHAR ABC", TextCell("ABC")},
      {"VARCHAR abc NUL-padded", padded},
      {"VARCHAR ABC binary", TextCell("ABC", kCollationBinary)},
      {"VARCHAR abc and spaces", TextCell("abc  ")},
      {"VARCHAR ABC and a space", TextCell("ABC ")},
      {"VARCHAR ABC binary and a space", TextCell("ABC ", kCollationBinary)},
      {"VARCHAR ABC _bin", TextCell("ABC", kCollationPaddedBinary)},
      {"VARCHAR ABC _bin and a space", TextCell("ABC ", kCollationPaddedBinary)},
      {"VARCHAR abc and a tab", TextCell("abc\t")},
      {"VARCHAR space", TextCell(" ")},
      {"VARCHAR abd", TextCell("abd")},
      {"VARCHAR 中文", TextCell("中文")},
      {"VARCHAR empty", TextCell("")},
      {"JSON abc", BytesCell(ValueType::Json, "abc", 3)},
      {"BLOB abc", BytesCell(ValueType::Blob, "abc", 3)},
      {"BLOB ABC", BytesCell(ValueType::Blob, "ABC", 3)},
      {"DATE 2000-01-02", DateCell(2000, 1, 2)},
      {"DATE 2000-01-03", DateCell(2000, 1, 3)},
      {"DATETIME 2000-01-02", DoubleCell(36527.0, ValueType::DateTime)},
      {"DATETIME +0.3ms", DoubleCell(36527.0 + 0.0003 / 86400, ValueType::DateTime)},
      {"DATETIME half second", DoubleCell(36527.0 + 0.4998 / 86400, ValueType::DateTime)},
      {"DATETIME past half", DoubleCell(36527.0 + 0.5002 / 86400, ValueType::DateTime)},
      {"literal 0x10", HexLiteralCell("0x10")},
      {"literal X'10'", HexLiteralCell("X'10'")},
      {"literal 0x0010", HexLiteralCell("0x0010")},
      {"literal 0xaaa", HexLiteralCell("0xaaa")},
      {"literal x'0AAA'", HexLiteralCell("x'0AAA'")},
      {"TIME 01:00:00", TimeCell(1, 0, 0)},
      {"INT 3600", IntCell(3600)},
      {"NULL", NullCell()},
      {"NULL again", NullCell()},
  };
}

// Hashes the cell as a key of one column.
uint64_t HashOf(const ValueCell& cell) { return HashValueKey(&cell, 1); }

// Compares each key with each, itself included and in both orders, which also checks that equality
// is symmetric. A hash map looks for a key only where its hash points, so equal keys with
// different hashes would end up as two entries.
void ExpectEqualKeysHashEqually() {
  const std::vector<NamedKey> keys = Keys();
  for (const NamedKey& a : keys) {
    for (const NamedKey& b : keys) {
      const bool equal = ValueKeyColumnEqual(a.cell, b.cell);
      EXPECT_EQ(equal, ValueKeyColumnEqual(b.cell, a.cell)) << a.name << " / " << b.name;
      // The rule runs one way: unequal keys may share a hash, so nothing is asked of them.
      if (equal) {
        EXPECT_EQ(HashOf(a.cell), HashOf(b.cell)) << a.name << " = " << b.name;
      }
    }
  }
}

TEST(ValueKeyEquality, EqualKeysHashEquallyInBothCaseSettings) {
  {
    // This guard ends with its block and puts the saved parameter back before the next guard reads
    // it.
    CaseSensitivity insensitive(0);
    ExpectEqualKeysHashEqually();
  }
  CaseSensitivity sensitive(1);
  ExpectEqualKeysHashEqually();
}

TEST(ValueKeyEquality, GroupsNumbersAcrossTypesAndKeepsFamiliesApart) {
  // Pairs such as abc against ABC with two spaces are equal only while the parameter is 0, so the
  // guard has to cover the whole loop.
  CaseSensitivity insensitive(0);
  struct Case {
    ValueCell a;
    ValueCell b;
    bool equal;
  };
  // The DATETIME cases fit rounding to whole seconds: 0.0003 s goes to 0, but 0.4998 s goes to 0
  // and 0.5002 s to 1, so these two differ though only 0.4 ms apart. Hex literals compare by their
  // bytes: 0x10 and X'10' are one byte, 0x0010 has a zero byte in front and differs, and the odd
  // digits of 0xaaa are filled up to 0AAA. Trailing spaces count as soon as one side has the
  // binary collation, even if the other side is padded.
  const Case cases[] = {
      {IntCell(5), BigintCell(5), true},
      {IntCell(5), DoubleCell(5.0), true},
      {IntCell(5), DecimalCell("5.000"), true},
      {DoubleCell(1.5), DecimalCell("1.50"), true},
      {DoubleCell(0.1), DecimalCell("0.1"), true},
      {BigintCell(5000000000000000000), DecimalCell("5000000000000000000"), true},
      {IntCell(5), IntCell(-5), false},
      {BigintCell(9007199254740993), DoubleCell(9007199254740992.0), false},
      {IntCell(5), TextCell("5"), false},
      {IntCell(3600), TimeCell(1, 0, 0), false},
      {TextCell("abc"), BytesCell(ValueType::Json, "abc", 3), false},
      {TextCell("abc"), TextCell("ABC  "), true},   // trailing spaces do not count
      {TextCell(""), TextCell("   "), true},
      {TextCell("abc"), TextCell("abc\t"), false},
      {TextCell("abc", kCollationBinary), TextCell("abc "), false},  // but do in binary
      {TextCell("abc", kCollationPaddedBinary), TextCell("abc  "), true},  // not in _bin
      {TextCell("abc", kCollationPaddedBinary), TextCell("ABC"), false},
      {TextCell("abc", kCollationPaddedBinary), TextCell("abc\t"), false},
      {TextCell("abc ", kCollationPaddedBinary), TextCell("abc", kCollationBinary), false},
      {BytesCell(ValueType::Blob, "abc", 3), BytesCell(ValueType::Blob, "abc ", 4), false},
      {BytesCell(ValueType::Blob, "abc", 3), BytesCell(ValueType::Blob, "abc", 3), true},
      {BytesCell(ValueType::Blob, "abc", 3), BytesCell(ValueType::Blob, "ABC", 3), false},
      {DateCell(2000, 1, 2), DateCell(2000, 1, 2), true},
      {DateCell(2000, 1, 2), DoubleCell(36527.0, ValueType::DateTime), false},
      {DoubleCell(36527.0, ValueType::DateTime), DoubleCell(36527.0 + 0.0003 / 86400, ValueType::DateTime), true},
      {DoubleCell(36527.0 + 0.4998 / 86400, ValueType::DateTime), DoubleCell(36527.0 + 0.5002 / 86400, ValueType::DateTime), false},
      {HexLiteralCell("0x10"), HexLiteralCell("X'10'"), true},
      {HexLiteralCell("0xaaa"), HexLiteralCell("x'0AAA'"), true},
      {HexLiteralCell("0x10"), HexLiteralCell("0x0010"), false},
      {NullCell(), NullCell(), true},
      {NullCell(), IntCell(0), false},
      {TextCell(""), NullCell(), false},
  };
  // The cases carry no names, so a failure prints the index, counted from 0 in the order of the
  // table.
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(ValueKeyColumnEqual(cases[i].a, cases[i].b), cases[i].equal) << "case " << i;
  }
}

TEST(ValueKeyEquality, LetterCaseFollowsTheParameterAndBinaryCollation) {
  const ValueCell lower = TextCell("abc");
  const ValueCell upper = TextCell("ABC");
  const ValueCell binary_upper = TextCell("ABC", kCollationBinary);
  {
    CaseSensitivity insensitive(0);
    // Equality does not carry over here: abc equals ABC, and ABC equals the binary ABC with the
    // same bytes, yet abc differs from the binary one, because one binary side makes case count.
    // Since equal keys must hash equally, all three need the same hash under this setting.
    EXPECT_TRUE(ValueKeyColumnEqual(lower, upper));
    EXPECT_FALSE(ValueKeyColumnEqual(lower, binary_upper));
    EXPECT_TRUE(ValueKeyColumnEqual(upper, binary_upper));
  }
  CaseSensitivity sensitive(1);
  EXPECT_FALSE(ValueKeyColumnEqual(lower, upper));
  // Two cells built separately from the same text are equal, so the stricter setting compares
  // contents and not the identity of the cell.
  EXPECT_TRUE(ValueKeyColumnEqual(TextCell("abc"), lower));
}

TEST(ValueKeyEquality, MultiColumnKeysCompareEveryColumn) {
  const ValueCell a[] = {IntCell(1), TextCell("x"), DecimalCell("2.0")};
  // Equal to the first key in each column, but by a different route: INT against BIGINT, letter
  // case, and DECIMAL against DOUBLE.
  const ValueCell b[] = {BigintCell(1), TextCell("X"), DoubleCell(2.0)};
  const ValueCell c[] = {IntCell(1), TextCell("x"), DecimalCell("2.1")};
  CaseSensitivity insensitive(0);
  EXPECT_TRUE(ValueKeysEqual(a, b, 3));
  // The hash of a whole key has to agree as well, so each column must feed it the same way
  // whatever its type.
  EXPECT_EQ(HashValueKey(a, 3), HashValueKey(b, 3));
  EXPECT_FALSE(ValueKeysEqual(a, c, 3));
  // The keys a and c differ only in their third column, 2.0 against 2.1, so a comparison of the
  // first two finds them equal.
  EXPECT_TRUE(ValueKeysEqual(a, c, 2));
  // With no columns there is nothing to differ in, and the keys count as equal.
  EXPECT_TRUE(ValueKeysEqual(a, c, 0));
}

}  // namespace
}  // namespace trelun
