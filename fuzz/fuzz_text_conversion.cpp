// Text values converted to the other types: what a client's string becomes
// in a numeric, date or binary column, in a comparison or in a function
// argument (ParseTextValue and the conversion matrix). Input: a target
// selector byte, a flag byte (bit 0: round), then the text.
//
// Invariants:
//  - every conversion of any text to any type completes, and every byte of
//    a text result is readable;
//  - an INT, BIGINT or DECIMAL read from text writes a text form that reads
//    back as the same value.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/memory/arena_pool.h"
#include "core/values/decimal/decimal.h"
#include "core/values/cell/value_cell_ops.h"
#include "core/values/conversions/parse_text_value.h"
#include "core/values/conversions/value_conversions.h"
#include "core/values/conversions/value_text_form.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"

namespace trelun {
namespace {

constexpr ValueType kTargets[] = {
    ValueType::Int,      ValueType::Bigint,  ValueType::Double, ValueType::DateTime, ValueType::Varchar,
    ValueType::Blob,     ValueType::Time,    ValueType::Date,   ValueType::TinyInt,  ValueType::SmallInt,
    ValueType::Decimal,  ValueType::Json,    ValueType::Char,   ValueType::HexLiteral};

CTrelunBufferPool& Pool() {
  static CTrelunBufferPool pool;
  return pool;
}

ValueCell TextCell(const std::string& text) {
  ValueCell cell{};
  cell.SetStringRef(text.c_str(), static_cast<uint32_t>(text.size()), 0);
  return cell;
}

bool SameNumber(const ValueCell& a, const ValueCell& b) {
  if (a.type != b.type) return false;
  if (a.type == ValueType::Decimal) return DecimalCompare(a, b) == 0;
  return a.Bigint() == b.Bigint() || (a.type == ValueType::Int && a.Int() == b.Int());
}

void CheckReadBack(const std::string& text, ValueType target) {
  ValueCell value = TextCell(text);
  if (!ParseTextValue(value, target) || value.type != target) return;
  if (target == ValueType::Decimal && value.LimbCount() == 0) return;
  char written[kValueTextSize];
  const int n = WriteValueText(value, written);
  FUZZ_CHECK(n >= 0 && n < kValueTextSize, fuzz::PrintHex("text", text));
  const std::string form(written, static_cast<size_t>(n));
  ValueCell back = TextCell(form);
  FUZZ_CHECK(ParseTextValue(back, target) && SameNumber(value, back), fuzz::PrintHex("text", text),
             fuzz::PrintHex("written", form), std::fprintf(stderr, "  type %d\n", static_cast<int>(target)));
}

// A text result's bytes are all readable (the sanitizer sees any that are
// not), however its length counts the NUL.
void CheckTextResult(const ValueCell& cell) {
  if (!ValueCell::HoldsBuffer(cell.type) || cell.length == 0) return;
  FUZZ_CHECK(cell.Text() != nullptr);
  unsigned sum = 0;
  for (uint32_t i = 0; i < cell.length; ++i) sum += static_cast<unsigned char>(cell.Text()[i]);
  volatile unsigned sink = sum;
  (void)sink;
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  fuzz::FuzzInput input(data, size);
  const ValueType target = kTargets[input.Byte() % (sizeof kTargets / sizeof kTargets[0])];
  const bool round = input.Flag();
  const std::string text(input.Rest());
  Pool().Reset();

  // Any code will do: the results are checked below.
  ValueCell changed = TextCell(text);
  (void)ChangeValueType(changed, &Pool(), target, round, true);
  CheckTextResult(changed);
  ValueCell stored = TextCell(text);
  (void)ConvertValueForColumn(stored, &Pool(), target, nullptr);
  CheckTextResult(stored);
  ValueCell destination{};
  (void)CoerceValueTo(TextCell(text), &Pool(), target, destination, round);
  CheckTextResult(destination);
  destination = {};
  (void)ConvertValueTo(TextCell(text), &Pool(), target, destination, round);
  CheckTextResult(destination);
  destination = {};
  (void)ConvertOperand(TextCell(text), target, destination, round);
  for (ValueType number : {ValueType::Int, ValueType::Bigint, ValueType::Decimal}) CheckReadBack(text, number);
  return 0;
}
