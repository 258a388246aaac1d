// The six comparison predicates over pairs of every type, and the
// three-valued equality of the evaluator.
#include <gtest/gtest.h>

#include <string>

#include "core/catalog_base/table_field_info.h"
#include "core/memory/arena_pool.h"
#include "core/rows/cell_order.h"
#include "core/tests/support/cells.h"
#include "core/tests/support/member_column.h"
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

TEST(ComparePredicates, NullIsTheLowestValueAndEqualsNull) {
  const Pair pairs[] = {
      {NullCell(), NullCell(), kEqual},
      {NullCell(), IntCell(5), kBelow},
      {IntCell(5), NullCell(), kAbove},
      {NullCell(), TextCell(""), kBelow},
      {DecimalCell("-1e30"), NullCell(), kAbove},
      {NullCell(), BlobCell("a", 1), kBelow},
  };
  ExpectPairs(pairs, std::size(pairs));
}

TEST(ComparePredicates, SameTypes) {
  ValueCell empty_decimal{};
  SetDecimalEmpty(empty_decimal);
  ValueCell no_text = TypeOnlyCell(ValueType::Varchar);
  static const char kPadded[] = {'a', 'b', '\0', '\0'};
  ValueCell padded = TextCell(kPadded);
  padded.length = 4;  // trailing NULs are not part of the text
  const Pair pairs[] = {
      {IntCell(-3), IntCell(2), kBelow},
      {BigintCell(1LL << 40), BigintCell(-1), kAbove},
      // DOUBLE compares exactly; DATETIME within 1e-8 of a day.
      {DoubleCell(1.0), DoubleCell(1.000000001), kBelow},
      {DoubleCell(0.1 + 0.2), DoubleCell(0.3), kAbove},
      {DoubleCell(43831.5, ValueType::DateTime), DoubleCell(43831.5 + 1e-9, ValueType::DateTime), kEqual},
      {DateCell(2019, 12, 31), DateCell(2020, 1, 1), kBelow},
      {DateCell(-5, 1, 1), DateCell(1, 1, 1), kBelow},
      // TIME orders by its signed span: -26 h before -25 h, -0:30 before 0:10.
      {TimeCell(2, 0, 0, -1), TimeCell(1, 0, 0, -1), kBelow},
      {TimeCell(0, 30, 0, -128), TimeCell(0, 10, 0, 0), kBelow},
      {TimeCell(1, 0, 0, 1), TimeCell(23, 0, 0, 0), kAbove},
      {DecimalCell("12.50"), DecimalCell("12.5"), kEqual},
      {DecimalCell("-0.001"), DecimalCell("0"), kBelow},
      {empty_decimal, DecimalCell("1"), "<>"},
      // Text: one collation, letter case ignored (letters through their
      // upper case), trailing spaces ignored, a prefix first.
      {TextCell("abc"), TextCell("ABC"), kEqual},
      {TextCell("ab"), TextCell("abc"), kBelow},
      {TextCell("ab"), TextCell("AB  "), kEqual},
      {TextCell("ab\t"), TextCell("ab"), kBelow},
      {TextCell("_"), TextCell("A"), kAbove},
      {padded, TextCell("ab"), kEqual},
      {TextCell("a"), no_text, kNever},
      // Types without a rule satisfy nothing, not even <>.
      {TypeOnlyCell(ValueType::Json), TypeOnlyCell(ValueType::Json), kNever},
  };
  ExpectPairs(pairs, std::size(pairs));
}

ValueCell BinaryText(const char* text, uint8_t collation = kCollationBinary) {
  ValueCell cell = TextCell(text);
  cell.collation = collation;
  return cell;
}

// A text of a binary collation, on either side, makes the comparison one of
// bytes in memcmp order: letter case and trailing spaces count, and
// ideographs go by their bytes, not by their reading.
TEST(ComparePredicates, BinaryCollationComparesBytes) {
  const Pair pairs[] = {
      {TextCell("abc"), BinaryText("ABC"), kAbove},
      {BinaryText("ABC"), TextCell("ABC"), kEqual},
      {BinaryText("ABC"), TextCell("ABC "), kBelow},
      {TextCell("ABC  "), BinaryText("ABC"), kAbove},
      {BinaryText("_"), TextCell("a"), kBelow},  // 0x5F before 0x61; '_' after 'A' otherwise
      // 阿 (reading "a", E9 98 BF) after 做 ("zuo", E5 81 9A) by its bytes.
      {TextCell("阿"), TextCell("做"), kBelow},
      {BinaryText("阿"), TextCell("做"), kAbove},
      {TextCell("阿"), BinaryText("做", kCollationBinaryNumber), kAbove},
      // A cut-off character is a prefix of its bytes; a stray byte sorts by
      // its value.
      {BinaryText("\xE9\x98"), TextCell("阿"), kBelow},
      {BinaryText("\x80"), TextCell("é"), kBelow},
      {BinaryText("a\t"), TextCell("a"), kAbove},
  };
  ExpectPairs(pairs, std::size(pairs));
}

// BLOBs are binary strings: against BLOBs and text they compare by their
// bytes, as memcmp orders them, a prefix first and every byte counting.
TEST(ComparePredicates, BlobsCompareByTheirBytes) {
  static const char kPadded[] = {'a', 'b', '\0', '\0'};
  ValueCell padded = TextCell(kPadded);
  padded.length = 4;  // trailing NULs are not part of the text
  const Pair pairs[] = {
      {BlobCell("ab", 2), BlobCell("ab", 2), kEqual},
      {BlobCell("ab", 2), BlobCell("cd", 2), kBelow},
      {BlobCell("ab", 2), BlobCell("abc", 3), kBelow},
      {BlobCell("b", 1), BlobCell("abc", 3), kAbove},
      {BlobCell("ab", 2), BlobCell("ab\0", 3), kBelow},  // NULs count, trailing ones too
      {BlobCell("a", 1), BlobCell("a ", 2), kBelow},     // so do spaces
      {BlobCell("a", 1), BlobCell("A", 1), kAbove},      // and letter case
      {BlobCell("\x80", 1), BlobCell("\x7F", 1), kAbove},  // unsigned bytes
      {BlobCell("阿", 3), BlobCell("做", 3), kAbove},     // no reading
      {BlobCell("", 0), BlobCell("\0", 1), kBelow},
      {BlobCell(nullptr, 0), BlobCell("", 0), kEqual},
      // Against text: the text's bytes, whatever its collation.
      {BlobCell("ab", 2), TextCell("ab"), kEqual},
      {TextCell("AB"), BlobCell("ab", 2), kBelow},
      {BlobCell("ab", 2), TextCell("ab "), kBelow},
      {BlobCell("ab", 2), padded, kEqual},
      {BlobCell("ab\0", 3), TextCell("ab"), kAbove},
      {BinaryText("ab"), BlobCell("ab", 2), kEqual},
      {BlobCell("阿", 3), TextCell("做"), kAbove},
      {BlobCell("AB", 2), HexLiteralCell("X'4142'"), kEqual},
      {HexLiteralCell("0x41"), BlobCell("AB", 2), kBelow},
      // NULL rules stay; no text and numbers have no order against a BLOB.
      {NullCell(), BlobCell("", 0), kBelow},
      {BlobCell("a", 1), NullCell(), kAbove},
      {BlobCell("a", 1), TypeOnlyCell(ValueType::Varchar), kNever},
      {IntCell(1), BlobCell("1", 1), kNever},
      {BlobCell("1", 1), DoubleCell(1), kNever},
  };
  ExpectPairs(pairs, std::size(pairs));
}

TEST(ComparePredicates, NumbersDatesAndTimesOfDifferentTypes) {
  const Pair pairs[] = {
      {IntCell(5), BigintCell(5), kEqual},
      {BigintCell(-(1LL << 40)), IntCell(-1), kBelow},
      {IntCell(1), DoubleCell(1.0000001), kBelow},
      {DoubleCell(1e-9), IntCell(0), kAbove},  // no tolerance between numbers
      {DecimalCell("0.1"), DoubleCell(0.1), kEqual},
      {DecimalCell("79528819925327"), DoubleCell(79528819925327.0), kEqual},
      {DecimalCell("9007199254740994"), DoubleCell(9007199254740994.0), kEqual},
      {DecimalCell("0.3333333333333333"), DoubleCell(1.0 / 3), kEqual},
      {DoubleCell(2.5), DecimalCell("2.49"), kAbove},
      {DecimalCell("5"), DoubleCell(1e300), kBelow},
      {BigintCell(9223372036854775807), DecimalCell("9223372036854775808"), kBelow},
      {DecimalCell("7"), IntCell(7), kEqual},
      {DecimalCell("-5"), IntCell(-6), kAbove},
      {BigintCell(-1000000000000000001), DecimalCell("-1000000000000000000"), kBelow},
      {DecimalCell("5.000"), BigintCell(5), kEqual},
      {IntCell(5), DecimalCell("5e3"), kBelow},
      // A date or time against a number is the number it spells, as MySQL
      // compares them: 2020-01-01 is 20200101, never day 43831.
      {IntCell(20200101), DateCell(2020, 1, 1), kEqual},
      {IntCell(43831), DateCell(2020, 1, 1), kBelow},
      {DateCell(2020, 1, 1), BigintCell(20200102), kBelow},
      {DateCell(2020, 1, 1), DateTimeCell(2020, 1, 1, 12), kBelow},
      {DateTimeCell(2020, 1, 1), DateCell(2020, 1, 1), kEqual},
      {DoubleCell(20200101.5), DateCell(2020, 1, 1), kAbove},
      {DecimalCell("20200101120000"), DateTimeCell(2020, 1, 1, 12), kEqual},
      {DateTimeCell(2020, 1, 1, 12), BigintCell(20200101115959), kAbove},
      {DateCell(2020, 1, 1), DecimalCell("20200101.0"), kEqual},
      // A TIME is hhmmss against numbers, and has no order against dates.
      {IntCell(0), TimeCell(6, 0, 0, 0), kBelow},
      {IntCell(60000), TimeCell(6, 0, 0, 0), kEqual},
      {TimeCell(6, 0, 0, 0), DoubleCell(59999.5), kAbove},
      {TimeCell(6, 0, 0, -128), DecimalCell("-60000"), kEqual},
      {TimeCell(6, 0, 0, 0), TimeCell(6, 0, 0, 0), kEqual},
      {DateCell(2020, 1, 1), TimeCell(6, 0, 0, 0), kNever},
      {DateTimeCell(2020, 1, 1), TimeCell(6, 0, 0, 0), kNever},
  };
  ExpectPairs(pairs, std::size(pairs));
}

TEST(ComparePredicates, TextAgainstNumbersAndDates) {
  const Pair pairs[] = {
      {IntCell(5), TextCell("5"), kEqual},
      {IntCell(5), TextCell("abc"), kAbove},  // text that is no number reads as 0, as MySQL compares
      {IntCell(5), TextCell("99999999999"), kBelow},
      {TextCell("99999999999"), IntCell(5), kAbove},
      {TextCell("-99999999999"), BigintCell(-5), kBelow},
      // Numeric text with a fraction is compared by value.
      {IntCell(10), TextCell("5.5"), kAbove},
      {IntCell(5), TextCell("5.0"), kEqual},
      {TextCell("5.5"), IntCell(6), kBelow},
      {BigintCell(9223372036854775807), TextCell("9223372036854775808"), kBelow},
      {DecimalCell("12.50"), TextCell("12.5"), kEqual},
      {TextCell("12.5"), DecimalCell("12.50"), kEqual},
      {DecimalCell("12.5"), TextCell("abc"), kAbove},
      {IntCell(0), TextCell("abc"), kEqual},
      {IntCell(12), TextCell("12abc"), kEqual},  // the number the text begins with
      {DoubleCell(2.5), TextCell("2.50"), kEqual},
      {DoubleCell(2.5), TextCell("3"), kBelow},
      {DoubleCell(2.5), TextCell("10:00:00"), kBelow},  // the number the text begins with
      {DoubleCell(0), TextCell("abc"), kEqual},
      {DoubleCell(2.5), TextCell("2.5abc"), kEqual},
      {TextCell("2.25"), DoubleCell(2.5), kBelow},
      {TextCell("abc"), IntCell(5), kBelow},  // 0 against 5
      // Dates against date text: parsed on the date side, text forms on the
      // text side; text that is no date is the zero date, below every day.
      {DateCell(2020, 1, 2), TextCell("2020-01-02"), kEqual},
      {DateCell(2020, 1, 2), TextCell("tomorrow"), kAbove},
      {DateCell(1500, 1, 2), TextCell("tomorrow"), kAbove},
      {DateTimeCell(1500, 1, 2), TextCell("not a date"), kAbove},
      {DateTimeCell(2020, 1, 1, 12), TextCell("2020-01-01 12:00:00"), kEqual},
      {DateTimeCell(2020, 1, 1, 12), TextCell("not a date"), kAbove},
      {TimeCell(10, 0, 0), TextCell("10:00:00"), kEqual},
      {TimeCell(10, 0, 0), TextCell("9:59:59"), kAbove},
      // Text on the left meets the same rules as on the right.
      {TextCell("2020-01-02"), DateCell(2020, 1, 2), kEqual},
      {TextCell("2020-01-02"), DateCell(2020, 1, 10), kBelow},
      {TextCell("2020-01-01"), DateTimeCell(2020, 1, 1), kEqual},
      {TextCell("10:00:00"), DoubleCell(2.5), kAbove},
      {TextCell("10:00:00"), TimeCell(9, 0, 0, 0), kAbove},
      {TextCell("tomorrow"), DateCell(2020, 1, 2), kBelow},
  };
  ExpectPairs(pairs, std::size(pairs));
}

// Whichever side a value is on, the predicates agree: a < b exactly when
// b > a, at most one of <, = and > holds, and >= and <= are their unions.
TEST(ComparePredicates, ConsistentOverEveryPairOfSamples) {
  const ValueCell samples[] = {
      IntCell(0), IntCell(5), IntCell(43831), BigintCell(-3), BigintCell(43832), DoubleCell(0),
      DoubleCell(2.5), DoubleCell(43831.5), DoubleCell(0.25), DateTimeCell(2020, 1, 1, 12),
      DateTimeCell(2020, 1, 1), DateCell(2020, 1, 1), DateCell(2020, 1, 2), TimeCell(6, 0, 0, 0),
      TimeCell(1, 0, 0, -128), DecimalCell("2.5"), DecimalCell("43831"), DecimalCell("-0.25"),
      UnsignedBigintCell(UINT64_MAX), UnsignedBigintCell(UINT64_C(1) << 63), TextCell("18446744073709551615"),
      TextCell("abc"), TextCell("5"), TextCell("2.5"), TextCell("-3"), TextCell("2020-01-01"),
      TextCell("10:00:00"), TextCell("2020-01-01 12:00:00"), TextCell(""), NullCell(), BlobCell("a", 1),
      BlobCell("A", 1), BlobCell("5", 1), BlobCell("abc", 3), BlobCell("", 0), BinaryText("ABC"),
      BinaryText("abc "), BinaryText("5"), HexLiteralCell("X'61'")};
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

// An unsigned BIGINT above 2^63-1 is the number it stands for, against
// every other kind of number and against numeric text.
TEST(ComparePredicates, UnsignedBigintAboveTheSignedRange) {
  const ValueCell top = UnsignedBigintCell(UINT64_MAX);
  const ValueCell half = UnsignedBigintCell(UINT64_C(1) << 63);
  struct Case {
    ValueCell a;
    ValueCell b;
    const char* holds;
  } cases[] = {
      {top, IntCell(10), kAbove},
      {top, IntCell(-1), kAbove},
      {top, BigintCell(INT64_MAX), kAbove},
      {top, BigintCell(-1), kAbove},
      {half, BigintCell(INT64_MIN), kAbove},
      {half, top, kBelow},
      {top, top, "= >= <="},
      {top, UnsignedBigintCell(5), kAbove},
      {top, DecimalCell("18446744073709551615"), "= >= <="},
      {top, DecimalCell("18446744073709551616"), kBelow},
      {half, DecimalCell("9223372036854775807"), kAbove},
      {top, DoubleCell(1e19), kAbove},
      {half, DoubleCell(-1.0), kAbove},
      {top, TextCell("18446744073709551615"), "= >= <="},
      {top, TextCell("-1"), kAbove},
  };
  for (const Case& c : cases) {
    const std::string pair = Show(c.a) + " against " + Show(c.b);
    EXPECT_EQ(Relations(c.a, c.b), c.holds) << pair;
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
  ValueCell padded = TextCell(kPadded);
  padded.length = 4;
  const ValueCell texts[] = {TextCell(""), TextCell("a"), TextCell("A"), TextCell("ab"), padded,
                             TextCell("abc"), TextCell("ABD"), TextCell("b"), TextCell("a b"),
                             TextCell("\xE4\xB8\xAD"), TextCell("\xE6\x96\x87"), TextCell("\xC3\xA9"),
                             TextCell("z")};
  const ValueCell numbers[] = {IntCell(-3),  IntCell(5),          BigintCell(5),
                               BigintCell(INT64_MAX), DoubleCell(5.0), DoubleCell(5.5),
                               DoubleCell(-3.25), DecimalCell("5.000"), DecimalCell("-3.25"),
                               DecimalCell("9223372036854775808"), BigintCell(-1),
                               UnsignedBigintCell(UINT64_C(9223372036854775808)), UnsignedBigintCell(UINT64_MAX),
                               DecimalCell("18446744073709551615"), UnsignedBigintCell(7)};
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
  const ValueCell blobs[] = {BlobCell("", 0), BlobCell("\0", 1), BlobCell("a", 1), BlobCell("A", 1),
                             BlobCell("a ", 2), BlobCell("ab", 2), BlobCell("ab\0", 3),
                             BlobCell("\x80", 1), BlobCell("阿", 3), BlobCell("做", 3)};
  for (const ValueCell& a : blobs) {
    for (const ValueCell& b : blobs) expect_agreement(a, b);
  }
}

TEST(ComparePredicates, TextAgainstEnumAndSetMembers) {
  const ValueCell member_b = Marked(IntCell(1), kEnumMark);
  EXPECT_EQ(CompareEqual(TextCell("B"), member_b), 1);
  EXPECT_EQ(CompareEqual(TextCell("c"), member_b), 0);
  EXPECT_EQ(CompareEqual(TextCell("x"), member_b), 0);
  // A SET stored from 'a,c' by the column writer; the text on the left is
  // split without being written (it lives in read-only memory).
  ValueCell stored = TextCell("a,c");
  CTrelunBufferPool pool;
  ASSERT_EQ(ConvertValueForColumn(stored, &pool, ValueType::Set, &kColumn), kOk);
  const ValueCell set_ac = Marked(stored, kSetMark);
  EXPECT_EQ(CompareEqual(TextCell("c,a"), set_ac), 1);
  EXPECT_EQ(CompareEqual(TextCell("c,a,x"), set_ac), 1);  // no member: skipped
  EXPECT_EQ(CompareEqual(TextCell("c"), set_ac), 0);
  // The other predicates compare the text with the member's name as texts
  // compare, whichever side the text is on.
  EXPECT_EQ(CompareLess(TextCell("a"), member_b), 1);
  EXPECT_EQ(CompareGreater(TextCell("B1"), member_b), 1);
  EXPECT_EQ(CompareLess(member_b, TextCell("c")), 1);
  EXPECT_EQ(CompareGreaterEqual(member_b, TextCell("B")), 1);
  EXPECT_EQ(CompareGreater(member_b, TextCell("c")), 0);
  // Numbers take the member's number.
  EXPECT_EQ(CompareEqual(member_b, IntCell(1)), 1);
}

// MIN and MAX order ENUM and SET values by their texts, not their numbers.
TEST(CompareMemberTexts, OrdersByTheMembersNames) {
  const char* const kMembers[] = {"", "zeta", "alpha", "mid"};
  const TableFieldInfo column = testing_support::MemberColumn(kMembers, 4);
  auto member = [&](int32_t n, uint8_t mark) {
    ValueCell cell = IntCell(n);
    cell.owner = mark;
    cell.SetColumnInfo(&column);
    return cell;
  };
  EXPECT_EQ(CompareMemberTexts(member(1, kEnumMark), member(2, kEnumMark)), 1);   // zeta after alpha
  EXPECT_EQ(CompareMemberTexts(member(2, kEnumMark), member(3, kEnumMark)), -1);  // alpha before mid
  EXPECT_EQ(CompareMemberTexts(member(0, kEnumMark), member(2, kEnumMark)), -1);  // '' first
  EXPECT_EQ(CompareMemberTexts(member(3, kSetMark), member(2, kSetMark)), 1);     // 'zeta,alpha' after 'alpha'
  EXPECT_EQ(CompareMemberTexts(member(2, kEnumMark), member(2, kEnumMark)), 0);
  // Not member values: by the numbers.
  EXPECT_EQ(CompareMemberTexts(IntCell(1), IntCell(2)), -1);
}

TEST(CheckValueEqual, ThreeValuedEquality) {
  const ValueCell member_b = Marked(IntCell(1), kEnumMark);
  struct Case {
    ValueCell a;
    ValueCell b;
    TextOrder text_order;
    uint8_t expected;
  };
  const Case cases[] = {
      {TextCell("abc"), TextCell("ABC"), TextOrder::kCollation, kEqualityTrue},
      {TextCell("abc"), TextCell("ABC"), TextOrder::kBytes, kEqualityFalse},
      {TextCell("abc"), TextCell("ABC "), TextOrder::kCollation, kEqualityTrue},
      {TextCell("abc"), TextCell("abc "), TextOrder::kBytes, kEqualityFalse},
      // A _bin collation's: its bytes, trailing spaces not counting.
      {TextCell("abc"), TextCell("abc "), TextOrder::kPaddedBytes, kEqualityTrue},
      {TextCell("abc"), TextCell("ABC"), TextOrder::kPaddedBytes, kEqualityFalse},
      {BinaryText("abc", kCollationPaddedBinary), TextCell("abc  "), TextOrder::kCollation, kEqualityTrue},
      {BinaryText("abc", kCollationPaddedBinary), TextCell("abc\t"), TextOrder::kCollation, kEqualityFalse},
      {BinaryText("abc", kCollationPaddedBinary), BinaryText("abc "), TextOrder::kCollation, kEqualityFalse},
      {NullCell(), NullCell(), TextOrder::kCollation, kEqualityUnknown},
      {NullCell(), IntCell(1), TextOrder::kCollation, kEqualityUnknown},
      {TypeOnlyCell(ValueType::None), TextCell("a"), TextOrder::kCollation, kEqualityUnknown},
      {TypeOnlyCell(ValueType::ForeignRow), IntCell(1), TextOrder::kCollation, kEqualityForeignRow},
      {TypeOnlyCell(ValueType::NoRow), IntCell(1), TextOrder::kCollation, kEqualityTrue},
      {DoubleCell(3), TypeOnlyCell(ValueType::NoRow), TextOrder::kCollation, kEqualityTrue},
      // BLOBs are equal when their bytes are, against text too, whatever
      // the collation the caller asks for.
      {BlobCell("ab", 2), BlobCell("ab", 2), TextOrder::kCollation, kEqualityTrue},
      {BlobCell("ab", 2), BlobCell("cd", 2), TextOrder::kCollation, kEqualityFalse},
      {BlobCell("ab", 2), BlobCell("abc", 3), TextOrder::kCollation, kEqualityFalse},
      {BlobCell("ab", 2), BlobCell("AB", 2), TextOrder::kCollation, kEqualityFalse},
      {TextCell("x"), BlobCell("x", 1), TextOrder::kCollation, kEqualityTrue},
      {TextCell("X"), BlobCell("x", 1), TextOrder::kCollation, kEqualityFalse},
      {BlobCell("x ", 2), TextCell("x"), TextOrder::kCollation, kEqualityFalse},
      {BlobCell("x", 1), NullCell(), TextOrder::kCollation, kEqualityUnknown},
      {BlobCell("5", 1), IntCell(5), TextOrder::kCollation, kEqualityFalse},
      // Text of a binary collation: its bytes.
      {BinaryText("abc"), TextCell("ABC"), TextOrder::kCollation, kEqualityFalse},
      {TextCell("abc"), BinaryText("abc "), TextOrder::kCollation, kEqualityFalse},
      {BinaryText("阿"), BinaryText("阿"), TextOrder::kCollation, kEqualityTrue},
      {TextCell("5"), IntCell(5), TextOrder::kCollation, kEqualityTrue},
      {TextCell("5.5"), IntCell(5), TextOrder::kCollation, kEqualityFalse},
      {IntCell(5), TextCell("5.00"), TextOrder::kCollation, kEqualityTrue},
      {TextCell("abc"), IntCell(5), TextOrder::kCollation, kEqualityFalse},
      {TextCell("12.5"), DecimalCell("12.50"), TextOrder::kCollation, kEqualityTrue},
      {TextCell("2020-01-01"), DateCell(2020, 1, 1), TextOrder::kCollation, kEqualityTrue},
      {DateTimeCell(2020, 1, 1), TextCell("2020-01-01"), TextOrder::kCollation, kEqualityTrue},
      {TextCell("10:00"), TimeCell(10, 0, 0, 0), TextOrder::kCollation, kEqualityTrue},
      {TextCell("soon"), DateCell(2020, 1, 1), TextOrder::kCollation, kEqualityFalse},
      {TextCell("B"), member_b, TextOrder::kCollation, kEqualityTrue},
      {member_b, TextCell("b"), TextOrder::kBytes, kEqualityTrue},
      {IntCell(5), DoubleCell(5.0), TextOrder::kCollation, kEqualityTrue},
      {DoubleCell(1.0), DoubleCell(1.000000001), TextOrder::kCollation, kEqualityFalse},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckValueEqual(c.a, c.b, c.text_order), c.expected) << Show(c.a) << " against " << Show(c.b);
  }
}

}  // namespace
}  // namespace trelun
