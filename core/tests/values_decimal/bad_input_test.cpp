// Random bad input: every reader stays inside its buffer (AddressSanitizer
// checks the exact-size heap copies) and leaves a well-formed result.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "core/common/result_codes.h"
#include "core/tests/support/bad_input.h"
#include "core/values/cell/number_text.h"
#include "core/values/conversions/size_text.h"
#include "core/values/decimal/decimal_text.h"
#include "core/values/decimal/packed_decimal.h"

namespace trelun {
namespace {

using testing::ExactCopy;
using testing::RandomText;

// NULL counts as well formed, so the cell of a failed read may be passed too. A failed ASSERT here
// leaves just this helper; the caller's loop goes on.
void ExpectWellFormed(const ValueCell& cell) {
  if (cell.type == ValueType::Null) return;
  ASSERT_EQ(cell.type, ValueType::Decimal);
  ASSERT_LE(cell.LimbCount(), kDecimalMaxLimbs);
  // The loop runs over every limb slot, not just those in use, so stale values above the limb
  // count must stay below the base too.
  for (int i = 0; i < kDecimalMaxLimbs; ++i) ASSERT_LT(cell.Limb(i), kDecimalLimbBase);
  ASSERT_LE(DecimalGetDigitCount(cell), kDecimalMaxDigits);
  char text[kDecimalTextSize];
  ASSERT_LT(DecimalToText(cell, text), kDecimalTextSize);
}

// A number read from text stays in the declared scales, and its own text
// reads back as the same value.
void ExpectReadsBack(const ValueCell& cell) {
  // NULL has no text to read back. Packed bytes do not come through here: the lower scale bound is
  // asked of numbers read from text.
  if (cell.type != ValueType::Decimal) return;
  ASSERT_GE(cell.scale, kDecimalMinScale);
  char text[kDecimalTextSize];
  DecimalToText(cell, text);
  ValueCell again{};
  ASSERT_EQ(DecimalFromText(text, again), kOk) << text;
  ASSERT_EQ(again.type, ValueType::Decimal) << text;
  // Compared by value, so a different scale with the same value would pass.
  ASSERT_EQ(DecimalCompare(cell, again), 0) << text;
}

TEST(BadInput, NumberTextStaysInsideItsBuffer) {
  // The fixed seed gives the same texts on each run, so a failing case can be repeated.
  std::mt19937 random(11);
  for (int i = 0; i < 3000; ++i) {
    std::string text = RandomText(random, "0123456789.eE+-xXbB' Nna\t", 80);
    auto copy = ExactCopy(text);
    std::string_view view(copy.get(), text.size());
    ValueCell cell{};
    int32_t code = DecimalFromText(view, cell);
    // Refusing the text is as good as reading it, but the cell is checked after either code.
    EXPECT_TRUE(code == 0 || code == kDecimalLoadFailed) << text;
    ExpectWellFormed(cell);
    ExpectReadsBack(cell);
    // These results are dropped: the calls run for the reads they make inside the exact-size copy.
    TextToDouble(view);
    GetNumericKind(view);
    ParseSizeValue(view);
    unsigned char bytes[8];
    size_t count = 0;
    (void)HexToBinary(view, bytes, sizeof bytes, &count);  // any code: the bound is under test
    EXPECT_LE(count, sizeof bytes);
  }
}

TEST(BadInput, LongDigitRunsAreBounded) {
  // 36 nines fill a DECIMAL and 37 are one digit too many, with the prefixes moving the same run
  // behind a decimal point.
  for (size_t n : {36u, 37u, 163u, 164u, 5000u}) {
    for (const std::string& prefix : {std::string(), std::string("0."), std::string("-9.")}) {
      std::string text = prefix + std::string(n, '9');
      auto copy = ExactCopy(text);
      ValueCell cell{};
      (void)DecimalFromText(std::string_view(copy.get(), text.size()), cell);  // the cell is checked next
      ExpectWellFormed(cell);
      ExpectReadsBack(cell);
    }
  }
}

TEST(BadInput, PackedBytesOfAnyShape) {
  std::mt19937 random(12);
  for (int i = 0; i < 5000; ++i) {
    // The + 1 makes the largest packed size itself possible, and 0 as well.
    const size_t size = random() % (kPackedDecimalMaxSize + 1);
    // Size 0 still gets one byte of storage, while the reader is told 0.
    auto bytes = std::make_unique<unsigned char[]>(size == 0 ? 1 : size);
    for (size_t k = 0; k < size; ++k) bytes[k] = static_cast<unsigned char>(random());
    ValueCell cell{};
    int32_t code = UnpackDecimal(bytes.get(), size, cell);
    EXPECT_TRUE(code == 0 || code == kDecimalLoadFailed);
    ExpectWellFormed(cell);
  }
}

}  // namespace
}  // namespace trelun
