// A number on its way into a numeric column (record_builder's fitting):
// the rounding of a fraction for an integer column (RoundForIntegerColumn)
// and the precision of a DECIMAL(p,s) column (FitDecimalRange). The number
// comes from SQL text or a client's bound value, so any text must be safe.
// Input: a precision byte, a scale byte, a strict flag byte, then the
// number's text.
//
// Invariants:
//  - a text or DECIMAL rounded for an integer column is a whole DECIMAL
//    within one half of the number it was (a text that is no number is
//    left as it was);
//  - a DECIMAL that FitDecimalRange lets through (kOk, not strict) has at
//    most p-s digits before the point once rounded to s decimals; a refused
//    one only in strict mode.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/value_cell_ops.h"
#include "core/values/decimal/decimal.h"
#include "core/values/decimal/decimal_text.h"
#include "server/storage/records/column_text_refusal.h"
#include "server/storage/records/integer_column_rounding.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"

namespace trelun {
namespace {

// |a - b| <= 0.5, computed in DECIMAL.
bool WithinOneHalf(const ValueCell& a, const ValueCell& b) {
  ValueCell difference{};
  ValueCell half{};
  if (DecimalSubtract(a, b, difference) != kOk || DecimalFromText("0.5", half) != kOk) return true;
  if (difference.type != ValueType::Decimal || difference.LimbCount() == 0) return true;  // beyond 36 digits
  difference.sign = 0;
  return DecimalCompare(difference, half) <= 0;
}

void CheckRounding(const std::string& text) {
  ValueCell number{};
  const bool is_number = DecimalFromText(text.c_str(), number) == kOk && number.type == ValueType::Decimal &&
                         number.LimbCount() != 0;
  ValueCell cell{};
  cell.type = ValueType::Varchar;
  cell.StoreText(text.c_str());
  cell.length = static_cast<uint32_t>(text.size() + 1);
  RoundForIntegerColumn(ValueType::Bigint, false, cell);
  if (cell.type == ValueType::Varchar) return;  // left as it was
  FUZZ_CHECK(is_number && cell.type == ValueType::Decimal, fuzz::PrintHex("text", text));
  FUZZ_CHECK(cell.scale <= 0, fuzz::PrintHex("text", text));
  FUZZ_CHECK(WithinOneHalf(cell, number), fuzz::PrintHex("text", text));
  ValueCell decimal = number;
  RoundForIntegerColumn(ValueType::Int, false, decimal);
  FUZZ_CHECK(decimal.type == ValueType::Decimal && decimal.scale <= 0, fuzz::PrintHex("text", text));
}

void CheckRange(const std::string& text, uint32_t precision, int scale, bool strict) {
  ValueCell cell{};
  if (DecimalFromText(text.c_str(), cell) != kOk || cell.type != ValueType::Decimal) return;
  ColumnTextTarget target;
  target.column_type = ValueType::Decimal;
  target.column_name = "c";
  target.name_size = 1;
  target.strict = strict;
  char message[64] = {};
  const int32_t code = FitDecimalRange(target, precision, scale, cell, message, sizeof message);
  FUZZ_CHECK(code == kOk || (code == kColumnValueOutOfRange && strict), fuzz::PrintHex("text", text));
  if (code != kOk || precision == 0 || precision > 36 || scale > static_cast<int>(precision)) return;
  ValueCell rounded{};
  if (DecimalRescale(cell, rounded, static_cast<int8_t>(scale), true) != kOk || rounded.type != ValueType::Decimal ||
      rounded.LimbCount() == 0 || IsDecimalZero(rounded)) {
    return;
  }
  FUZZ_CHECK(DecimalGetDigitCount(rounded) - rounded.scale <= static_cast<int>(precision) - scale,
             fuzz::PrintHex("text", text));
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  trelun::fuzz::FuzzInput input(data, size);
  const uint32_t precision = input.Byte() % 40;
  const int scale = input.Byte() % 40;
  const bool strict = input.Flag();
  const std::string text(input.Rest());
  trelun::CheckRounding(text);
  trelun::CheckRange(text, precision, scale, strict);
  return 0;
}
