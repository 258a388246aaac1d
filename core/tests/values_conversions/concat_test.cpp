// Text forms of every type and the concatenation of values.

#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include "core/tests/support/cells.h"
#include "core/tests/support/exhausted_pool.h"
#include "core/values/conversions/value_text_form.h"

namespace trelun {
namespace {

using namespace testing;

std::string TextForm(const ValueCell& cell) {
  char buffer[kValueTextSize];
  const int n = WriteValueText(cell, buffer);
  return n < 0 ? "<none>" : std::string(buffer, static_cast<size_t>(n));
}

TEST(WriteValueText, EveryType) {
  // With sign set to 255 the 64 bits count as unsigned, so -1 is written as 2^64 - 1, which is
  // 18446744073709551615.
  ValueCell all_bits = BigintCell(-1);
  all_bits.sign = 255;
  struct Case {
    ValueCell cell;
    const char* text;
  };
  // TIME folds its days into the hours: 1 day and 10 hours give 1 * 24 + 10 = 34. A DATETIME is a
  // day number with a fraction, so 43831.5 is noon of day 43831. Text, literals and BLOBs report
  // no text form, since they are not numbers or dates to be formatted.
  const Case cases[] = {
      {IntCell(-42), "-42"},
      {BigintCell(INT64_MIN), "-9223372036854775808"},
      {all_bits, "18446744073709551615"},
      {DoubleCell(2.5), "2.5"},
      {DoubleCell(-0.0000004), "-0.0000004"},
      {DoubleCell(1e20), "1e20"},
      {DoubleCell(43831.5, ValueType::DateTime), "2020-01-01 12:00:00"},
      {DateCell(2020, 2, 29), "2020-02-29"},
      {TimeCell(10, 0, 0, 1), "34:00:00"},
      {DecimalCell("-12.50"), "-12.50"},
      {TextCell("abc"), "<none>"},
      {HexLiteralCell("0x1F"), "<none>"},
      {TypeOnlyCell(ValueType::Blob), "<none>"},
      {TypeOnlyCell(ValueType::NoRow), "<none>"},
  };
  for (const Case& c : cases) EXPECT_EQ(TextForm(c.cell), c.text);
  // The longest DOUBLE text fits the buffer.
  EXPECT_EQ(TextForm(DoubleCell(-DBL_MAX)), "-1.7976931348623157e308");
}

TEST(FormatValueByKind, RewritesNumbersAndDatesAsText) {
  char buffer[kValueTextSize];
  ValueCell cell = BigintCell(-5);
  // The kind argument is the type code minus one, here and in the calls below.
  FormatValueByKind(cell, buffer, static_cast<int>(ValueType::Bigint) - 1);
  EXPECT_EQ(cell.type, ValueType::Varchar);
  // The cell points into the caller's buffer and does not own it, so the buffer must outlive the
  // cell. The length is 2 for "-5": the NUL is not counted, unlike in the results of ValueConcat.
  EXPECT_EQ(cell.Text(), buffer);
  EXPECT_EQ(cell.length, 2u);
  EXPECT_EQ(std::string(cell.Text(), cell.length), "-5");
  EXPECT_FALSE(cell.OwnsBuffer());

  ValueCell time = TimeCell(1, 2, 3);
  // This overwrites the bytes that the first cell still points to, which is why that cell is not
  // read again.
  FormatValueByKind(time, buffer, static_cast<int>(ValueType::Time) - 1);
  EXPECT_EQ(std::string(time.Text(), time.length), "01:02:03");

  ValueCell text = TextCell("x");
  // A byte copy shows that a text cell passes through wholly untouched, including its pointer,
  // length and ownership.
  const ValueCell before = text;
  FormatValueByKind(text, buffer, static_cast<int>(ValueType::Varchar) - 1);
  EXPECT_EQ(std::memcmp(&text, &before, sizeof text), 0);
}

std::string Joined(const ValueCell& a, const ValueCell& b) {
  CTrelunBufferPool pool;
  ValueCell result{};
  EXPECT_EQ(ValueConcat(a, pool, b, result), kOk);
  // A result that is not text is reported by its type name, so "NULL" and "INT" in the cases below
  // are types, not joined characters.
  if (result.type != ValueType::Varchar) return TypeName(result.type);
  // The length of a joined text counts its NUL, so even an empty result has length 1 and this
  // index stays valid.
  EXPECT_EQ(result.Text()[result.length - 1], '\0');
  return std::string(result.Text(), result.length - 1);
}

// A NULL or a BLOB without bytes adds nothing beside text, but two NULLs stay NULL. A NONE operand
// yields the other operand with its own type, so NONE and 3 give an INT rather than "3".
TEST(ValueConcat, JoinsTextForms) {
  EXPECT_EQ(Joined(TextCell("ab"), TextCell("cd")), "abcd");
  EXPECT_EQ(Joined(TextCell("x"), IntCell(5)), "x5");
  EXPECT_EQ(Joined(IntCell(5), TextCell("x")), "5x");
  EXPECT_EQ(Joined(DoubleCell(2.5), TextCell("x")), "2.5x");
  EXPECT_EQ(Joined(DateCell(2020, 1, 2), TextCell(" ")), "2020-01-02 ");
  EXPECT_EQ(Joined(IntCell(1), IntCell(2)), "12");
  EXPECT_EQ(Joined(DecimalCell("1.5"), DoubleCell(43831, ValueType::DateTime)), "1.52020-01-01 00:00:00");
  EXPECT_EQ(Joined(TextCell("x"), TypeOnlyCell(ValueType::Blob)), "x");
  EXPECT_EQ(Joined(TextCell(""), TextCell("")), "");
  EXPECT_EQ(Joined(TypeOnlyCell(ValueType::Null), TextCell("x")), "x");
  EXPECT_EQ(Joined(TextCell("x"), TypeOnlyCell(ValueType::Null)), "x");
  EXPECT_EQ(Joined(TypeOnlyCell(ValueType::Null), TypeOnlyCell(ValueType::Null)), "NULL");
  EXPECT_EQ(Joined(TypeOnlyCell(ValueType::None), IntCell(3)), "INT");
  ValueCell padded{};
  padded.SetStringRef("ab\0zz", 6, 0);  // text ends at its first NUL
  EXPECT_EQ(Joined(padded, TextCell("c")), "abc");
}

TEST(ValueConcat, ChainsIntoAnOperandAndReportsAnEmptyPool) {
  CTrelunBufferPool pool;
  char* heap = static_cast<char*>(std::malloc(2));
  std::memcpy(heap, "a", 2);
  ValueCell acc{};
  SetTextValue(acc, heap, 2);  // owned: released when the result replaces it
  // The same cell is operand and result, so its old text must be read before it is replaced. The
  // steps are "a0", "a01" and "a012"; the last text lies in the pool, so the cell no longer owns a
  // buffer.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(ValueConcat(acc, pool, IntCell(i), acc), kOk);
  EXPECT_EQ(std::string(acc.Text()), "a012");
  EXPECT_FALSE(acc.OwnsBuffer());

  ExhaustedPool empty;
  ValueCell result{};
  EXPECT_EQ(ValueConcat(TextCell("a"), empty, TextCell("b"), result), kOutOfMemory);
  // The type is already VARCHAR although the call failed, so a caller must go by the code and not
  // by the type.
  EXPECT_EQ(result.type, ValueType::Varchar);
  char* owned = static_cast<char*>(std::malloc(2));
  std::memcpy(owned, "q", 2);
  ValueCell source{};
  SetTextValue(source, owned, 2);
  // Even with a NULL on the left, the text is copied into the pool rather than handed over, so the
  // call needs memory. The source keeps its own buffer and is cleared by hand.
  EXPECT_EQ(ValueConcat(TypeOnlyCell(ValueType::Null), empty, source, result), kOutOfMemory);
  source.Clear();
}

}  // namespace
}  // namespace trelun
