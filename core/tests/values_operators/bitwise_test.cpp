// Bit operators: unsigned BIGINT results, operand reading, shifts and the
// travel of NULL and the markers.

#include <gtest/gtest.h>

#include "core/common/result_codes.h"
#include "core/tests/support/cells.h"
#include "core/values/operators/value_add.h"
#include "core/values/operators/value_bitwise.h"

namespace trelun {
namespace {

using namespace testing;

// Checks the bit operators by building cells, applying one operator and comparing the outcome.
// Numeric results pass through Bits, which expects a BIGINT with a sign field of 255 and then
// reads the stored 64 bits as unsigned, so a result with its top bit set compares as a large
// positive number. Results that carry NULL or a marker bypass Bits and have just their type
// compared.
uint64_t Bits(const ValueCell& cell) {
  EXPECT_EQ(cell.type, ValueType::Bigint);
  EXPECT_EQ(cell.sign, 255);
  return static_cast<uint64_t>(cell.Bigint());
}

TEST(ValueBitwise, OperatorsGiveUnsignedBigint) {
  EXPECT_EQ(Bits(ValueBitAnd(IntCell(5), IntCell(3))), 1u);
  EXPECT_EQ(Bits(ValueBitOr(IntCell(5), IntCell(3))), 7u);
  EXPECT_EQ(Bits(ValueBitXor(IntCell(5), IntCell(3))), 6u);
  EXPECT_EQ(Bits(ValueBitNot(IntCell(0))), 18446744073709551615u);
  // The vacated top bit fills with zero: -1 is 64 one bits, so one step right leaves 2^63 - 1,
  // where a sign-keeping shift would give -1 again.
  EXPECT_EQ(Bits(ValueShiftRight(IntCell(-1), IntCell(1))), 9223372036854775807u);
  EXPECT_EQ(Bits(ValueShiftLeft(IntCell(1), IntCell(63))), 0x8000000000000000u);
  // A plain C++ shift of a 64-bit value is undefined for a count of 64 or a negative count, so the
  // operator has to give 0 itself.
  EXPECT_EQ(Bits(ValueShiftLeft(IntCell(1), IntCell(64))), 0u);
  EXPECT_EQ(Bits(ValueShiftLeft(IntCell(1), IntCell(-1))), 0u);
  EXPECT_EQ(Bits(ValueShiftRight(BigintCell(INT64_MIN), IntCell(63))), 1u);
}

TEST(ValueBitwise, OperandsAreReadAsIntegers) {
  static const char kBinary[] = {0x01, 0x02, 0};
  // Halves round away from zero before the bits are used: 2.5 becomes 3 and 3 & 7 is 3, while -2.5
  // further down becomes -3.
  EXPECT_EQ(Bits(ValueBitAnd(DoubleCell(2.5), IntCell(7))), 3u);
  // Beyond BIGINT a DOUBLE is BIGINT's end.
  EXPECT_EQ(Bits(ValueBitAnd(DoubleCell(1.7e21), BigintCell(INT64_MAX))), static_cast<uint64_t>(INT64_MAX));
  EXPECT_EQ(Bits(ValueBitOr(DoubleCell(-1e30), IntCell(0))), static_cast<uint64_t>(INT64_MIN));
  EXPECT_EQ(Bits(ValueBitAnd(DoubleCell(-2.5), IntCell(-1))), static_cast<uint64_t>(-3));
  EXPECT_EQ(Bits(ValueBitOr(TextCell("12"), IntCell(1))), 13u);
  EXPECT_EQ(Bits(ValueBitOr(DecimalCell("6.5"), IntCell(0))), 7u);
  // Bytes are read high byte first: 0x01, 0x02 is 1 * 256 + 2 = 258.
  EXPECT_EQ(Bits(ValueBitOr(BinaryStringCell(kBinary, 2), IntCell(0))), 258u);
  // Dates and times are the numbers they spell.
  EXPECT_EQ(Bits(ValueBitOr(DateCell(2020, 1, 1), IntCell(0))), 20200101u);
  EXPECT_EQ(Bits(ValueBitOr(DoubleCell(43831.5, ValueType::DateTime), IntCell(0))), 20200101120000u);
  EXPECT_EQ(Bits(ValueBitOr(HexLiteralCell("0x1F"), IntCell(0))), 31u);
  EXPECT_EQ(Bits(ValueBitAnd(TimeCell(1, 0, 0), IntCell(0xFFFF))), 10000u);
  EXPECT_EQ(ValueBitAnd(IntCell(1), TypeOnlyCell(ValueType::Json)).type, ValueType::Null);
  EXPECT_EQ(Bits(ValueBitNot(TimeCell(1, 0, 0))), ~uint64_t{10000});
  // Neither operand changes, and an owned right operand is not leaked.
  char* heap = static_cast<char*>(std::malloc(3));
  std::memcpy(heap, "12", 3);
  ValueCell owned{};
  SetTextValue(owned, heap, 3);
  EXPECT_EQ(Bits(ValueBitXor(IntCell(1), owned)), 13u);
  EXPECT_EQ(owned.type, ValueType::Varchar);
  EXPECT_STREQ(owned.Text(), "12");
  owned.Clear();
}

TEST(ValueBitwise, BinaryStringsReadTheSameNumberAsTheArithmetic) {
  // Beyond eight bytes the first eight make the number, for every operator.
  static const char kLong[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0};
  static const char kEight[] = {'\x80', 0, 0, 0, 0, 0, 0, 1, 0};
  struct Case { ValueCell binary; uint64_t value; };
  // kEight sets the top bit, so its value lies beyond the signed BIGINT range and is compared as
  // uint64_t.
  const Case cases[] = {{BinaryStringCell(kLong, 10), 0x0102030405060708u},
                        {BinaryStringCell(kEight, 8), 0x8000000000000001u}};
  CTrelunBufferPool pool;
  for (const Case& c : cases) {
    ValueCell sum{};
    ASSERT_EQ(ValueAdd(sum, pool, c.binary, IntCell(0), static_cast<int32_t>(c.binary.type)), kOk);
    ASSERT_EQ(sum.type, ValueType::Bigint);
    EXPECT_EQ(static_cast<uint64_t>(sum.Bigint()), c.value);
    EXPECT_EQ(Bits(ValueBitOr(c.binary, IntCell(0))), c.value);
    EXPECT_EQ(Bits(ValueBitAnd(IntCell(-1), c.binary)), c.value);
  }
}

TEST(ValueBitwise, NullAndMarkers) {
  const ValueCell null = TypeOnlyCell(ValueType::Null), none = TypeOnlyCell(ValueType::None);
  const ValueCell m49 = TypeOnlyCell(ValueType::ForeignRow), m50 = TypeOnlyCell(ValueType::NoRow);
  // NULL outranks ForeignRow here; in the next two lines NoRow outranks ForeignRow, and ForeignRow
  // outranks a plain value.
  EXPECT_EQ(ValueBitAnd(null, m49).type, ValueType::Null);
  EXPECT_EQ(ValueBitOr(m50, m49).type, ValueType::NoRow);
  EXPECT_EQ(ValueBitOr(IntCell(1), m49).type, ValueType::ForeignRow);
  EXPECT_EQ(ValueBitOr(none, IntCell(1)).type, ValueType::Null);
  EXPECT_EQ(ValueBitOr(none, m50).type, ValueType::NoRow);
  EXPECT_EQ(ValueBitNot(null).type, ValueType::Null);
  // None passes through the one-operand operator unchanged, though beside a plain value it becomes
  // NULL.
  EXPECT_EQ(ValueBitNot(none).type, ValueType::None);
  EXPECT_EQ(ValueBitNot(m49).type, ValueType::ForeignRow);
}

}  // namespace
}  // namespace trelun
