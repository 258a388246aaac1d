// Numbers through TO_CHAR's numeric masks, FORMAT and RoundForFormat: the
// input holds a double, a count of places, a flag byte and a mask (bytes
// mapped onto '9', '0', '.' and 'D'). Checks: FORMAT's text and
// RoundForFormat's value read back within half a unit of their last place,
// and a masked text stays within the work area.
#include <cmath>
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/memory/arena_pool.h"
#include "core/session/statement_records.h"
#include "core/values/cell/cell_views.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/functions/call_function.h"
#include "core/parse/function_codes.h"
#include "server/sql/functions/number_mask.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"

namespace {

using namespace trelun;

// Plain numbers only, so that the text reads back: no exponent form.
constexpr double kLargestChecked = 1e15;
constexpr double kSmallestChecked = 1e-4;

std::string MaskOf(std::string_view bytes) {
  static constexpr char kMaskCharacters[] = {'9', '0', '.', 'D'};
  std::string mask;
  for (unsigned char c : bytes) mask += kMaskCharacters[c % 4];
  return mask;
}

void CheckFormat(CTrelunBufferPool& pool, double x, int32_t places) {
  const ValueCell args[2] = {DoubleCell(x, ValueType::Double), IntCell(places)};
  const FunctionArgList list{2, 0, 0, 0};
  ValueCell result{};
  if (CallFunction(pool, nullptr, function_code::kFormat, list, args, result) != 0) return;
  if (result.type != ValueType::Varchar) return;
  std::string plain;
  for (char c : TextOf(result)) {
    if (c != ',') plain += c;
  }
  const int shown = places < 0 ? 0 : places > 30 ? 30 : places;
  const double half_unit = 0.5 * std::pow(10.0, -shown);
  const double back = std::strtod(plain.c_str(), nullptr);
  FUZZ_CHECK(std::fabs(back - x) <= half_unit + std::fabs(x) * 1e-15, std::fprintf(stderr, "%.17g %d\n", x, places));
}

void CheckRound(double x, int32_t places) {
  int32_t kept = places;
  const double rounded = RoundForFormat(x, kept);
  FUZZ_CHECK(kept >= 0 && kept <= (places < 0 ? 0 : places));
  const double half_unit = 0.5 * std::pow(10.0, -kept);
  FUZZ_CHECK(std::fabs(rounded - x) <= half_unit + std::fabs(x) * 1e-15, std::fprintf(stderr, "%.17g %d\n", x, places));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x1000) return 0;
  fuzz::FuzzInput input(data, size);
  const double x = input.Number<double>();
  const int32_t places = static_cast<int32_t>(input.Number<int8_t>());
  const uint8_t flags = input.Byte();
  const std::string mask = MaskOf(input.Rest());
  CTrelunBufferPool pool;
  const ValueCell value = (flags & 1) != 0 ? DoubleCell(x, ValueType::Double) : IntCell(static_cast<int32_t>(places));
  ValueCell masked{};
  if (FormatNumberByPattern(value, mask, pool, masked) == 0 && masked.type == ValueType::Varchar) {
    FUZZ_CHECK(masked.length <= kMaskWorkSize);
  }
  const double magnitude = std::fabs(x);
  if (!std::isfinite(x) || magnitude > kLargestChecked || (magnitude != 0 && magnitude < kSmallestChecked)) return 0;
  CheckFormat(pool, x, places % 20);
  CheckRound(x, places % 20);
  return 0;
}
