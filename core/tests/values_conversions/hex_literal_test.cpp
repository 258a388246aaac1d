// Hexadecimal literals: whichever form the cell holds (0x10, 0X10, X'10',
// x'10'), every layer reads the same unsigned number from it: arithmetic,
// bit operators, conversions, comparisons and hashing.

#include <gtest/gtest.h>

#include <string>

#include "core/memory/arena_pool.h"
#include "core/tests/support/cells.h"
#include "core/values/compare/compare_predicates.h"
#include "core/values/compare/value_hash.h"
#include "core/values/conversions/hex_literal.h"
#include "core/values/conversions/value_accessors.h"
#include "core/values/conversions/value_conversions.h"
#include "core/values/operators/value_add.h"
#include "core/values/operators/value_bitwise.h"
#include "core/values/operators/value_multiply.h"

namespace trelun {
namespace {

using namespace testing;

uint64_t Bits(const ValueCell& cell) {
  EXPECT_EQ(cell.type, ValueType::Bigint);
  return static_cast<uint64_t>(cell.Bigint());
}

uint64_t Accumulated(const ValueCell& cell) {
  uint64_t acc = 0;
  AddValueHash(cell, acc, static_cast<int>(cell.type) - 1);
  return acc;
}

struct Literal {
  const char* text;
  uint64_t value;
};

// Literals of more than 8 bytes read as the largest unsigned 64-bit value
// unless their significant digits fit.
const Literal kLiterals[] = {
    {"0x10", 16},
    {"0X10", 16},
    {"X'10'", 16},
    {"x'10'", 16},
    {"x'aBcD'", 0xABCD},
    {"X''", 0},
    {"0x", 0},
    {"X'FFFFFFFFFFFFFFFF'", 18446744073709551615u},
    {"0x8000000000000001", 9223372036854775809u},
    {"X'00000000000000000010'", 16},
    {"X'010000000000000000'", 18446744073709551615u},
    {"0x1F1F1F1F1F1F1F1F1F1F", 18446744073709551615u},
};

TEST(HexLiteral, EveryLayerReadsTheSameNumber) {
  for (const Literal& l : kLiterals) {
    SCOPED_TRACE(l.text);
    const ValueCell literal = HexLiteralCell(l.text);

    ValueCell bigint{};
    ASSERT_EQ(ConvertOperand(literal, ValueType::Bigint, bigint, true), kOk);
    EXPECT_EQ(bigint.type, ValueType::Bigint);
    EXPECT_EQ(static_cast<uint64_t>(bigint.Bigint()), l.value);

    ValueCell changed = literal;
    ASSERT_EQ(ChangeIntegerType(changed, ValueType::Bigint), kOk);
    EXPECT_EQ(static_cast<uint64_t>(changed.Bigint()), l.value);

    EXPECT_EQ(Bits(ValueBitOr(literal, IntCell(0))), l.value);

    EXPECT_EQ(Accumulated(literal), HashValue(UnsignedBigintCell(l.value)));
    EXPECT_EQ(Accumulated(literal), Accumulated(DecimalCell(std::to_string(l.value).c_str())));

    const ValueCell number = DecimalCell(std::to_string(l.value).c_str());
    EXPECT_EQ(CompareEqual(literal, number), 1);
    EXPECT_EQ(CompareEqual(number, literal), 1);
    EXPECT_EQ(CompareNotEqual(literal, number), 0);
    EXPECT_EQ(CheckValueEqual(literal, number, TextOrder::kCollation), 1);
  }
}

TEST(HexLiteral, ArithmeticOnEveryForm) {
  CTrelunBufferPool pool;
  for (const char* text : {"0x10", "0X10", "X'10'", "x'10'"}) {
    SCOPED_TRACE(text);
    const ValueCell literal = HexLiteralCell(text);
    ValueCell r{};
    ASSERT_EQ(ValueAdd(r, pool, literal, IntCell(1), static_cast<int32_t>(literal.type)), kOk);
    EXPECT_EQ(r.type, ValueType::Bigint);
    EXPECT_EQ(r.Bigint(), 17);
    ASSERT_EQ(ValueSubtract(r, pool, IntCell(20), literal, 1), kOk);
    EXPECT_EQ(r.Bigint(), 4);
    ASSERT_EQ(ValueAdd(r, pool, literal, DecimalCell("0.5"), static_cast<int32_t>(literal.type)), kOk);
    EXPECT_EQ(DecText(r), "16.5");
    EXPECT_EQ(ValueMultiply(literal, IntCell(2)).Bigint(), 32);
    // An exact quotient: a DECIMAL with four fraction digits.
    EXPECT_EQ(DecText(ValueDivide(literal, IntCell(5))), "3.2000");
    EXPECT_EQ(DecText(ValueDivide(IntCell(32), literal)), "2.0000");
    EXPECT_EQ(ValueModulo(literal, IntCell(5)).Bigint(), 1);
    EXPECT_EQ(ValueModulo(IntCell(35), literal).Bigint(), 3);
    EXPECT_EQ(Bits(ValueShiftRight(literal, IntCell(4))), 1u);
  }
}

TEST(HexLiteral, ComparesAsItsNumberWithNumbers) {
  const ValueCell literal = HexLiteralCell("X'10'");
  EXPECT_EQ(CompareEqual(literal, IntCell(16)), 1);
  EXPECT_EQ(CompareEqual(IntCell(16), literal), 1);
  EXPECT_EQ(CompareEqual(literal, BigintCell(16)), 1);
  EXPECT_EQ(CompareEqual(literal, DoubleCell(16.0)), 1);
  EXPECT_EQ(CompareLess(literal, IntCell(17)), 1);
  EXPECT_EQ(CompareGreater(literal, IntCell(-1)), 1);
  EXPECT_EQ(CompareNotEqual(literal, IntCell(15)), 1);
  EXPECT_EQ(CheckValueEqual(IntCell(16), literal, TextOrder::kCollation), 1);
  // Above the signed range the literal stays positive.
  const ValueCell top = HexLiteralCell("0xFFFFFFFFFFFFFFFF");
  EXPECT_EQ(CompareGreater(top, BigintCell(INT64_MAX)), 1);
  EXPECT_EQ(CompareLess(BigintCell(-1), top), 1);
  // NULL stays below it.
  EXPECT_EQ(CompareLess(TypeOnlyCell(ValueType::Null), literal), 1);
}

TEST(HexLiteral, BytesOfEveryForm) {
  CTrelunBufferPool pool;
  for (const char* text : {"0x4142", "0X4142", "X'4142'", "x'4142'"}) {
    SCOPED_TRACE(text);
    const ValueCell literal = HexLiteralCell(text);
    ValueCell out{};
    ASSERT_EQ(ConvertValueTo(literal, &pool, ValueType::Varchar, out, false), kOk);
    ASSERT_EQ(out.type, ValueType::Varchar);
    EXPECT_EQ(std::string(out.Text()), "AB");
    EXPECT_EQ(out.length, 3u);
    char buffer[kValueTextSize];
    EXPECT_EQ(ValueToText(literal, buffer), 3u);
    EXPECT_EQ(std::string(buffer), "AB");
  }
  // The text form of a literal longer than the text buffer is cut at its end.
  std::string long_text = "X'";
  for (int i = 0; i < kValueTextSize; ++i) long_text += "41";
  long_text += "'";
  char buffer[kValueTextSize];
  EXPECT_EQ(ValueToText(HexLiteralCell(long_text.c_str()), buffer), static_cast<uint32_t>(kValueTextSize));
  EXPECT_EQ(std::string(buffer), std::string(kValueTextSize - 1, 'A'));
}

// An odd count of digits has a zero nibble in front, whichever the form.
TEST(HexLiteral, OddDigitCountPadsOnTheLeft) {
  CTrelunBufferPool pool;
  struct Case {
    const char* text;
    std::string bytes;
  };
  const Case cases[] = {
      {"0xaaa", std::string("\x0a\xaa", 2)},
      {"0x1", std::string("\x01", 1)},
      {"X'414'", std::string("\x04\x14", 2)},
      {"0x41424", std::string("\x04\x14\x24", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ValueCell literal = HexLiteralCell(c.text);
    EXPECT_EQ(HexLiteralByteCount(literal), c.bytes.size());
    unsigned char raw[8];
    ASSERT_EQ(HexLiteralBytes(literal, raw, sizeof raw), c.bytes.size());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(raw), c.bytes.size()), c.bytes);
    ValueCell text{};
    ASSERT_EQ(ConvertValueTo(literal, &pool, ValueType::Varchar, text, false), kOk);
    ASSERT_EQ(text.type, ValueType::Varchar);
    EXPECT_EQ(std::string(text.Text(), text.length - 1), c.bytes);
    char buffer[kValueTextSize];
    EXPECT_EQ(ValueToText(literal, buffer), c.bytes.size() + 1);
    EXPECT_EQ(std::string(buffer, c.bytes.size()), c.bytes);
  }
  // The last byte is whole even when the buffer ends on it.
  unsigned char two[2];
  ASSERT_EQ(HexLiteralBytes(HexLiteralCell("0xaaa"), two, 2), 2u);
  EXPECT_EQ(two[1], 0xaa);
}

// Two literals, or a literal and a text, compare as binary strings: by their
// bytes in memcmp order, a shorter prefix first, letter case counting.
TEST(HexLiteral, ComparesByBytesWithLiteralsAndTexts) {
  ValueCell blob = TypeOnlyCell(ValueType::Blob);
  blob.StoreText("ab\0c");
  blob.length = 4;
  struct Case {
    ValueCell left;
    ValueCell right;
    int order;  // -1, 0 or 1
  };
  const Case cases[] = {
      {HexLiteralCell("0x10"), HexLiteralCell("X'10'"), 0},
      {HexLiteralCell("0xaB"), HexLiteralCell("x'Ab'"), 0},
      {HexLiteralCell("0xaaa"), HexLiteralCell("0x0aaa"), 0},
      {HexLiteralCell("0x41"), HexLiteralCell("0x4100"), -1},
      {HexLiteralCell("0x0010"), HexLiteralCell("0x10"), -1},  // bytes, not numbers
      {HexLiteralCell("0xFF"), HexLiteralCell("0x0100"), 1},
      {HexLiteralCell("0x"), HexLiteralCell("X''"), 0},
      {HexLiteralCell("0x414243"), TextCell("ABC"), 0},
      {HexLiteralCell("0x616263"), TextCell("ABC"), 1},
      {HexLiteralCell("0x4142"), TextCell("ABC"), -1},
      {HexLiteralCell("0x41424344"), TextCell("ABC"), 1},
      {HexLiteralCell("0x"), TextCell(""), 0},
      {HexLiteralCell("0x80"), TextCell("A"), 1},  // bytes are unsigned
      {HexLiteralCell("0x61620063"), blob, 0},
      {HexLiteralCell("0x6162"), blob, -1},
      {HexLiteralCell("0x6162FF"), blob, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.left.Text()) + " against " + std::string(c.right.Text(), c.right.length));
    for (bool swapped : {false, true}) {
      const ValueCell& a = swapped ? c.right : c.left;
      const ValueCell& b = swapped ? c.left : c.right;
      const int order = swapped ? -c.order : c.order;
      EXPECT_EQ(CompareEqual(a, b), order == 0);
      EXPECT_EQ(CompareNotEqual(a, b), order != 0);
      EXPECT_EQ(CompareLess(a, b), order < 0);
      EXPECT_EQ(CompareLessEqual(a, b), order <= 0);
      EXPECT_EQ(CompareGreater(a, b), order > 0);
      EXPECT_EQ(CompareGreaterEqual(a, b), order >= 0);
      for (TextOrder text_order : {TextOrder::kCollation, TextOrder::kBytes, TextOrder::kPaddedBytes}) {
        EXPECT_EQ(CheckValueEqual(a, b, text_order), order == 0 ? kEqualityTrue : kEqualityFalse);
      }
    }
  }
}

}  // namespace
}  // namespace trelun
