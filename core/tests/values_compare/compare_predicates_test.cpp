// The six comparison predicates over pairs of every type, and the
// three-valued equality of the evaluator.
#include <gtest/gtest.h>

#include <string>

#include "core/catalog_base/table_field_info.h"
#include "core/rows/cell_order.h"
#include "core/tests/support/member_column.h"
#include "core/tests/support/value_samples.h"
#include "core/values/compare/compare_predicates.h"
#include "core/values/conversions/value_conversions.h"
#include "core/values/decimal/decimal.h"

namespace trelun {
namespace {

using namespace testing;

// The relations that hold, in the order > < = >= <= <>, separated by
// blanks; "" when none does.
std::string Relations(const ValueCell& a, const ValueCell& b) {
  struct Named {
    const char* name;
    int32_t (*predicate)(const ValueCell&, const ValueCell&);
  };
  const Named predicates[] = {{">", CompareGreater},      {"<", CompareLess},       {"=", CompareEqual},
                              {">=", CompareGreaterEqual}, {"<=", CompareLessEqual}, {"<>", CompareNotEqual}};
  std::string holds;
  for (const Named& p : predicates) {
    const int32_t r = p.predicate(a, b);
    EXPECT_TRUE(r == 0 || r == 1);
    if (r == 1) holds += holds.empty() ? p.name : std::string(" ") + p.name;
  }
  return holds;
}

constexpr const char* kBelow = "< <= <>";
constexpr const char* kAbove = "> >= <>";
constexpr const char* kEqual = "= >= <=";
constexpr const char* kNever = "";

struct Pair {
  ValueCell a;
  ValueCell b;
  const char* holds;
};

void ExpectPairs(const Pair* pairs, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    EXPECT_EQ(Relations(pairs[i].a, pairs[i].b), pairs[i].holds)
        << "pair " << i << ": " << Show(pairs[i].a) << " against " << Show(pairs[i].b);
  }
}

ValueCell Null() { return TypedValue(ValueType::Null); }

TEST(ComparePredicates, NullIsTheLowestValueAndEqualsNull) {
  const Pair pairs[] = {
      {Null(), Null(), kEqual},
      {Null(), IntValue(5), kBelow},
      {IntValue(5), Null(), kAbove},
      {Null(), TextValue(""), kBelow},
      {DecimalValueOf("-1e30"), Null(), kAbove},
      {Null(), BlobValue("a", 1), kBelow},
  };
  ExpectPairs(pairs, std::size(pairs));
}

TEST(ComparePredicates, SameTypes) {
  ValueCell empty_decimal{};
  SetDecimalEmpty(empty_decimal);
  ValueCell no_text = TypedValue(ValueType::Varchar);
  static const char kPadded[] = {'a', 'b', '\0', '\0'};
  ValueCell padded = TextValue(kPadded);
  padded.length = 4;  // trailing NULs are not part of the text
  const Pair pairs[] = {
      {IntValue(-3), IntValue(2), kBelow},
      {BigintValue(1LL << 40), BigintValue(-1), kAbove},
      // DOUBLE compares exactly; DATETIME within 1e-8 of a day.
      {DoubleValue(1.0), DoubleValue(1.000000001), kBelow},
      {DoubleValue(0.1 + 0.2), DoubleValue(0.3), kAbove},
      {DoubleValue(43831.5, ValueType::DateTime), DoubleValue(43831.5 + 1e-9, ValueType::DateTime), kEqual},
      {DateValue(2019, 12, 31), DateValue(2020, 1, 1), kBelow},
      {DateValue(-5, 1, 1), DateValue(1, 1, 1), kBelow},
      // TIME orders by its signed span: -26 h before -25 h, -0:30 before 0:10.
      {TimeValue(-1, 2, 0, 0), TimeValue(-1, 1, 0, 0), kBelow},
      {TimeValue(-128, 0, 30, 0), TimeValue(0, 0, 10, 0), kBelow},
      {TimeValue(1, 1, 0, 0), TimeValue(0, 23, 0, 0), kAbove},
      {DecimalValueOf("12.50"), DecimalValueOf("12.5"), kEqual},
      {DecimalValueOf("-0.001"), DecimalValueOf("0"), kBelow},
      {empty_decimal, DecimalValueOf("1"), "<>"},
      // Text: one collation, letter case ignored (letters through their
      // upper case), trailing spaces ignored, a prefix first.
      {TextValue("abc"), TextValue("ABC"), kEqual},
      {TextValue("ab"), TextValue("abc"), kBelow},
      {TextValue("ab"), TextValue("AB  "), kEqual},
      {TextValue("ab\t"), TextValue("ab"), kBelow},
      {TextValue("_"), TextValue("A"), kAbove},
      {padded, TextValue("ab"), kEqual},
      {TextValue("a"), no_text, kNever},
      // Types without a rule satisfy nothing, not even <>.
      {TypedValue(ValueType::Json), TypedValue(ValueType::Json), kNever},
  };
  ExpectPairs(pairs, std::size(pairs));
}

ValueCell BinaryText(const char* text, uint8_t collation = kCollationBinary) {
  ValueCell cell = TextValue(text);
  cell.collation = collation;
  return cell;
}

// A text of a binary collation, on either side, makes the comparison one of
// bytes in memcmp order: letter case and trailing spaces count, and
// ideographs go by their bytes, not by their reading.
TEST(ComparePredicates, BinaryCollationComparesBytes) {
  const Pair pairs[] = {
      {TextValue("abc"), BinaryText("ABC"), kAbove},
      {BinaryText("ABC"), TextValue("ABC"), kEqual},
      {BinaryText("ABC"), TextValue("ABC "), kBelow},
      {TextValue("ABC  "), BinaryText("ABC"), kAbove},
      {BinaryText("_"), TextValue("a"), kBelow},  // 0x5F before 0x61; '_' after 'A' otherwise
      // 阿 (reading "a", E9 98 BF) after 做 ("zuo", E5 81 9A) by its bytes.
      {TextValue("阿"), TextValue("做"), kBelow},
      {BinaryText("阿"), TextValue("做"), kAbove},
      {TextValue("阿"), BinaryText("做", kCollationBinaryNumber), kAbove},
      // A cut-off character is a prefix of its bytes; a stray byte sorts by
      // its value.
      {BinaryText("\xE9\x98"), TextValue("阿"), kBelow},
      {BinaryText("\x80"), TextValue("é"), kBelow},
      {BinaryText("a\t"), TextValue("a"), kAbove},
  };
  ExpectPairs(pairs, std::size(pairs));
}

// BLOBs are binary strings: against BLOBs and text they compare by their
// bytes, as memcmp orders them, a prefix first and every byte counting.
TEST(ComparePredicates, BlobsCompareByTheirBytes) {
  static const char kPadded[] = {'a', 'b', '\0', '\0'};
  ValueCell padded = TextValue(kPadded);
  padded.length = 4;  // trailing NULs are not part of the text
  const Pair pairs[] = {
      {BlobValue("ab", 2), BlobValue("ab", 2), kEqual},
      {BlobValue("ab", 2), BlobValue("cd", 2), kBelow},
      {BlobValue("ab", 2), BlobValue("abc", 3), kBelow},
      {BlobValue("b", 1), BlobValue("abc", 3), kAbove},
      {BlobValue("ab", 2), BlobValue("ab\0", 3), kBelow},  // NULs count, trailing ones too
      {BlobValue("a", 1), BlobValue("a ", 2), kBelow},     // so do spaces
      {BlobValue("a", 1), BlobValue("A", 1), kAbove},      // and letter case
      {BlobValue("\x80", 1), BlobValue("\x7F", 1), kAbove},  // unsigned bytes
      {BlobValue("阿", 3), BlobValue("做", 3), kAbove},     // no reading
      {BlobValue("", 0), BlobValue("\0", 1), kBelow},
      {BlobValue(nullptr, 0), BlobValue("", 0), kEqual},
      // Against text: the text's bytes, whatever its collation.
      {BlobValue("ab", 2), TextValue("ab"), kEqual},
      {TextValue("AB"), BlobValue("ab", 2), kBelow},
      {BlobValue("ab", 2), TextValue("ab "), kBelow},
      {BlobValue("ab", 2), padded, kEqual},
      {BlobValue("ab\0", 3), TextValue("ab"), kAbove},
      {BinaryText("ab"), BlobValue("ab", 2), kEqual},
      {BlobValue("阿", 3), TextValue("做"), kAbove},
      {BlobValue("AB", 2), HexValue("X'4142'"), kEqual},
      {HexValue("0x41"), BlobValue("AB", 2), kBelow},
      // NULL rules stay; no text and numbers have no order against a BLOB.
      {Null(), BlobValue("", 0), kBelow},
      {BlobValue("a", 1), Null(), kAbove},
      {BlobValue("a", 1), TypedValue(ValueType::Varchar), kNever},
      {IntValue(1), BlobValue("1", 1), kNever},
      {BlobValue("1", 1), DoubleValue(1), kNever},
  };
  ExpectPairs(pairs, std::size(pairs));
}

TEST(ComparePredicates, NumbersDatesAndTimesOfDifferentTypes) {
  const Pair pairs[] = {
      {IntValue(5), BigintValue(5), kEqual},
      {BigintValue(-(1LL << 40)), IntValue(-1), kBelow},
      {IntValue(1), DoubleValue(1.0000001), kBelow},
      {DoubleValue(1e-9), IntValue(0), kAbove},  // no tolerance between numbers
      {DecimalValueOf("0.1"), DoubleValue(0.1), kEqual},
      {DecimalValueOf("79528819925327"), DoubleValue(79528819925327.0), kEqual},
      {DecimalValueOf("9007199254740994"), DoubleValue(9007199254740994.0), kEqual},
      {DecimalValueOf("0.3333333333333333"), DoubleValue(1.0 / 3), kEqual},
      {DoubleValue(2.5), DecimalValueOf("2.49"), kAbove},
      {DecimalValueOf("5"), DoubleValue(1e300), kBelow},
      {BigintValue(9223372036854775807), DecimalValueOf("9223372036854775808"), kBelow},
      {DecimalValueOf("7"), IntValue(7), kEqual},
      {DecimalValueOf("-5"), IntValue(-6), kAbove},
      {BigintValue(-1000000000000000001), DecimalValueOf("-1000000000000000000"), kBelow},
      {DecimalValueOf("5.000"), BigintValue(5), kEqual},
      {IntValue(5), DecimalValueOf("5e3"), kBelow},
      // An integer against a date is a day number: 2020-01-01 is day 43831.
      {IntValue(43831), DateValue(2020, 1, 1), kEqual},
      {DateValue(2020, 1, 1), BigintValue(43832), kBelow},
      {DateValue(2020, 1, 1), DateTimeValueOf(2020, 1, 1, 12), kBelow},
      {DateTimeValueOf(2020, 1, 1), DateValue(2020, 1, 1), kEqual},
      {DoubleValue(43831.000000001), DateValue(2020, 1, 1), kEqual},  // within 1e-8 of a day
      {DecimalValueOf("43831.5"), DateTimeValueOf(2020, 1, 1, 12), kEqual},
      {DateValue(2020, 1, 1), DecimalValueOf("43831"), kEqual},
      // A TIME is a span in days against numbers, and has no order against
      // dates or on the left of a number.
      {IntValue(0), TimeValue(0, 6, 0, 0), kBelow},
      {DoubleValue(0.25), TimeValue(0, 6, 0, 0), kEqual},
      {TimeValue(0, 6, 0, 0), DoubleValue(0.25), kEqual},
      {TimeValue(-128, 6, 0, 0), DecimalValueOf("-0.25"), kEqual},
      {TimeValue(0, 6, 0, 0), TimeValue(0, 6, 0, 0), kEqual},
      {DateValue(2020, 1, 1), TimeValue(0, 6, 0, 0), kNever},
      {DateTimeValueOf(2020, 1, 1), TimeValue(0, 6, 0, 0), kNever},
  };
  ExpectPairs(pairs, std::size(pairs));
}

TEST(ComparePredicates, TextAgainstNumbersAndDates) {
  const Pair pairs[] = {
      {IntValue(5), TextValue("5"), kEqual},
      {IntValue(5), TextValue("abc"), kBelow},  // never equal; the order of '5' and 'abc'
      {IntValue(5), TextValue("99999999999"), kBelow},
      {TextValue("99999999999"), IntValue(5), kAbove},
      {TextValue("-99999999999"), BigintValue(-5), kBelow},
      // Numeric text with a fraction is compared by value.
      {IntValue(10), TextValue("5.5"), kAbove},
      {IntValue(5), TextValue("5.0"), kEqual},
      {TextValue("5.5"), IntValue(6), kBelow},
      {BigintValue(9223372036854775807), TextValue("9223372036854775808"), kBelow},
      {DecimalValueOf("12.50"), TextValue("12.5"), kEqual},
      {TextValue("12.5"), DecimalValueOf("12.50"), kEqual},
      {DecimalValueOf("12.5"), TextValue("abc"), kBelow},
      {DoubleValue(2.5), TextValue("2.50"), kEqual},
      {DoubleValue(2.5), TextValue("3"), kBelow},
      {DoubleValue(2.5), TextValue("10:00:00"), kBelow},  // the number the text begins with
      {DoubleValue(0), TextValue("abc"), "<>"},           // never equal, and so not >= or <=
      {DoubleValue(2.5), TextValue("2.5abc"), "<>"},
      {TextValue("2.25"), DoubleValue(2.5), kBelow},
      {TextValue("abc"), IntValue(5), kAbove},  // 'abc' against '5'
      // Dates against date text: parsed on the date side, text forms on the
      // text side.
      {DateValue(2020, 1, 2), TextValue("2020-01-02"), kEqual},
      {DateValue(2020, 1, 2), TextValue("tomorrow"), kNever},
      {DateTimeValueOf(2020, 1, 1, 12), TextValue("2020-01-01 12:00:00"), kEqual},
      {DateTimeValueOf(2020, 1, 1, 12), TextValue("not a date"), kNever},
      {TimeValue(0, 10, 0, 0), TextValue("10:00:00"), kEqual},
      {TimeValue(0, 10, 0, 0), TextValue("9:59:59"), kAbove},
      // Text on the left meets the same rules as on the right.
      {TextValue("2020-01-02"), DateValue(2020, 1, 2), kEqual},
      {TextValue("2020-01-02"), DateValue(2020, 1, 10), kBelow},
      {TextValue("2020-01-01"), DateTimeValueOf(2020, 1, 1), kEqual},
      {TextValue("10:00:00"), DoubleValue(2.5), kAbove},
      {TextValue("10:00:00"), TimeValue(0, 9, 0, 0), kAbove},
      {TextValue("tomorrow"), DateValue(2020, 1, 2), kNever},
  };
  ExpectPairs(pairs, std::size(pairs));
}

// Whichever side a value is on, the predicates agree: a < b exactly when
// b > a, at most one of <, = and > holds, and >= and <= are their unions.
TEST(ComparePredicates, ConsistentOverEveryPairOfSamples) {
  const ValueCell samples[] = {
      IntValue(0), IntValue(5), IntValue(43831), BigintValue(-3), BigintValue(43832), DoubleValue(0),
      DoubleValue(2.5), DoubleValue(43831.5), DoubleValue(0.25), DateTimeValueOf(2020, 1, 1, 12),
      DateTimeValueOf(2020, 1, 1), DateValue(2020, 1, 1), DateValue(2020, 1, 2), TimeValue(0, 6, 0, 0),
      TimeValue(-128, 1, 0, 0), DecimalValueOf("2.5"), DecimalValueOf("43831"), DecimalValueOf("-0.25"),
      TextValue("abc"), TextValue("5"), TextValue("2.5"), TextValue("-3"), TextValue("2020-01-01"),
      TextValue("10:00:00"), TextValue("2020-01-01 12:00:00"), TextValue(""), Null(), BlobValue("a", 1),
      BlobValue("A", 1), BlobValue("5", 1), BlobValue("abc", 3), BlobValue("", 0), BinaryText("ABC"),
      BinaryText("abc "), BinaryText("5"), HexValue("X'61'")};
  for (const ValueCell& a : samples) {
    for (const ValueCell& b : samples) {
      const int gt = CompareGreater(a, b);
      const int lt = CompareLess(a, b);
      const int eq = CompareEqual(a, b);
      const std::string pair = Show(a) + " against " + Show(b);
      EXPECT_LE(gt + lt + eq, 1) << pair;
      EXPECT_EQ(CompareGreaterEqual(a, b), gt | eq) << pair;
      EXPECT_EQ(CompareLessEqual(a, b), lt | eq) << pair;
      if (gt + lt + eq == 1) {
        EXPECT_EQ(CompareNotEqual(a, b), gt | lt) << pair;
      }
      EXPECT_EQ(CompareGreater(b, a), lt) << pair;
      EXPECT_EQ(CompareLess(b, a), gt) << pair;
      EXPECT_EQ(CompareEqual(b, a), eq) << pair;
    }
  }
}

const char* const kMembers[] = {"a", "b", "c"};
const TableFieldInfo kColumn = testing_support::MemberColumn(kMembers, 3);

ValueCell Marked(ValueCell number, uint8_t mark) {
  number.owner = mark;
  number.SetColumnInfo(&kColumn);
  return number;
}

// Predicates and sort keys share one order: a WHERE clause and an index or
// ORDER BY never disagree on which of two texts or numbers comes first.
TEST(ComparePredicates, AgreeWithTheSortOrderOfKeys) {
  static const char kPadded[] = {'a', 'b', '\0', '\0'};
  ValueCell padded = TextValue(kPadded);
  padded.length = 4;
  const ValueCell texts[] = {TextValue(""), TextValue("a"), TextValue("A"), TextValue("ab"), padded,
                             TextValue("abc"), TextValue("ABD"), TextValue("b"), TextValue("a b"),
                             TextValue("\xE4\xB8\xAD"), TextValue("\xE6\x96\x87"), TextValue("\xC3\xA9"),
                             TextValue("z")};
  const ValueCell numbers[] = {IntValue(-3),  IntValue(5),          BigintValue(5),
                               BigintValue(INT64_MAX), DoubleValue(5.0), DoubleValue(5.5),
                               DoubleValue(-3.25), DecimalValueOf("5.000"), DecimalValueOf("-3.25"),
                               DecimalValueOf("9223372036854775808")};
  auto expect_agreement = [](const ValueCell& a, const ValueCell& b) {
    const int32_t key = CompareCellOrder(a, b);
    const std::string pair = Show(a) + " against " + Show(b);
    EXPECT_EQ(CompareLess(a, b), key < 0 ? 1 : 0) << pair;
    EXPECT_EQ(CompareEqual(a, b), key == 0 ? 1 : 0) << pair;
    EXPECT_EQ(CompareGreater(a, b), key > 0 ? 1 : 0) << pair;
  };
  for (const ValueCell& a : texts) {
    for (const ValueCell& b : texts) expect_agreement(a, b);
  }
  for (const ValueCell& a : numbers) {
    for (const ValueCell& b : numbers) expect_agreement(a, b);
  }
  const ValueCell binaries[] = {BinaryText(""), BinaryText("a"), BinaryText("A"), BinaryText("a "),
                                BinaryText("ab"), BinaryText("_"), BinaryText("阿"), BinaryText("做"),
                                BinaryText("\xE9\x98"), BinaryText("\x80"), BinaryText("a\t")};
  for (const ValueCell& a : binaries) {
    for (const ValueCell& b : binaries) expect_agreement(a, b);
  }
  const ValueCell blobs[] = {BlobValue("", 0), BlobValue("\0", 1), BlobValue("a", 1), BlobValue("A", 1),
                             BlobValue("a ", 2), BlobValue("ab", 2), BlobValue("ab\0", 3),
                             BlobValue("\x80", 1), BlobValue("阿", 3), BlobValue("做", 3)};
  for (const ValueCell& a : blobs) {
    for (const ValueCell& b : blobs) expect_agreement(a, b);
  }
}

TEST(ComparePredicates, TextAgainstEnumAndSetMembers) {
  const ValueCell member_b = Marked(IntValue(1), kEnumMark);
  EXPECT_EQ(CompareEqual(TextValue("B"), member_b), 1);
  EXPECT_EQ(CompareEqual(TextValue("c"), member_b), 0);
  EXPECT_EQ(CompareEqual(TextValue("x"), member_b), 0);
  // A SET stored from 'a,c' by the column writer; the text on the left is
  // split without being written (it lives in read-only memory).
  ValueCell stored = TextValue("a,c");
  CTrelunBufferPool pool;
  ASSERT_EQ(ConvertValueForColumn(stored, &pool, ValueType::Set, &kColumn), 0);
  const ValueCell set_ac = Marked(stored, kSetMark);
  EXPECT_EQ(CompareEqual(TextValue("c,a"), set_ac), 1);
  EXPECT_EQ(CompareEqual(TextValue("c,a,x"), set_ac), 1);  // no member: skipped
  EXPECT_EQ(CompareEqual(TextValue("c"), set_ac), 0);
  // The other predicates take the marked number as it is.
  EXPECT_EQ(CompareLess(TextValue("0"), member_b), 1);
}

TEST(CheckValueEqual, ThreeValuedEquality) {
  const ValueCell member_b = Marked(IntValue(1), kEnumMark);
  struct Case {
    ValueCell a;
    ValueCell b;
    bool binary;
    uint8_t expected;
  };
  const Case cases[] = {
      {TextValue("abc"), TextValue("ABC"), false, kEqualityTrue},
      {TextValue("abc"), TextValue("ABC"), true, kEqualityFalse},
      {TextValue("abc"), TextValue("ABC "), false, kEqualityTrue},
      {TextValue("abc"), TextValue("abc "), true, kEqualityFalse},
      {Null(), Null(), false, kEqualityUnknown},
      {Null(), IntValue(1), false, kEqualityUnknown},
      {TypedValue(ValueType::None), TextValue("a"), false, kEqualityUnknown},
      {TypedValue(ValueType::ForeignRow), IntValue(1), false, kEqualityForeignRow},
      {TypedValue(ValueType::NoRow), IntValue(1), false, kEqualityTrue},
      {DoubleValue(3), TypedValue(ValueType::NoRow), false, kEqualityTrue},
      // BLOBs are equal when their bytes are, against text too, whatever
      // the collation the caller asks for.
      {BlobValue("ab", 2), BlobValue("ab", 2), false, kEqualityTrue},
      {BlobValue("ab", 2), BlobValue("cd", 2), false, kEqualityFalse},
      {BlobValue("ab", 2), BlobValue("abc", 3), false, kEqualityFalse},
      {BlobValue("ab", 2), BlobValue("AB", 2), false, kEqualityFalse},
      {TextValue("x"), BlobValue("x", 1), false, kEqualityTrue},
      {TextValue("X"), BlobValue("x", 1), false, kEqualityFalse},
      {BlobValue("x ", 2), TextValue("x"), false, kEqualityFalse},
      {BlobValue("x", 1), Null(), false, kEqualityUnknown},
      {BlobValue("5", 1), IntValue(5), false, kEqualityFalse},
      // Text of a binary collation: its bytes.
      {BinaryText("abc"), TextValue("ABC"), false, kEqualityFalse},
      {TextValue("abc"), BinaryText("abc "), false, kEqualityFalse},
      {BinaryText("阿"), BinaryText("阿"), false, kEqualityTrue},
      {TextValue("5"), IntValue(5), false, kEqualityTrue},
      {TextValue("5.5"), IntValue(5), false, kEqualityFalse},
      {IntValue(5), TextValue("5.00"), false, kEqualityTrue},
      {TextValue("abc"), IntValue(5), false, kEqualityFalse},
      {TextValue("12.5"), DecimalValueOf("12.50"), false, kEqualityTrue},
      {TextValue("2020-01-01"), DateValue(2020, 1, 1), false, kEqualityTrue},
      {DateTimeValueOf(2020, 1, 1), TextValue("2020-01-01"), false, kEqualityTrue},
      {TextValue("10:00"), TimeValue(0, 10, 0, 0), false, kEqualityTrue},
      {TextValue("soon"), DateValue(2020, 1, 1), false, kEqualityFalse},
      {TextValue("B"), member_b, false, kEqualityTrue},
      {member_b, TextValue("b"), true, kEqualityTrue},
      {IntValue(5), DoubleValue(5.0), false, kEqualityTrue},
      {DoubleValue(1.0), DoubleValue(1.000000001), false, kEqualityFalse},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckValueEqual(c.a, c.b, c.binary), c.expected) << Show(c.a) << " against " << Show(c.b);
  }
}

}  // namespace
}  // namespace trelun
