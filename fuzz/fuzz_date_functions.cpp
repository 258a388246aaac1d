// The date functions as SQL calls them, through CallFunction: DATE_FORMAT,
// TIME_FORMAT and STR_TO_DATE with any format and text, DATE_ADD with any
// amount and unit, UNIX_TIMESTAMP of any text and of a DATETIME of any
// declared fraction digits, and the interval calculator on any text. Input: a unit
// byte, a format pick byte, a date (year, month, day, hour, minute, second:
// 2 + 5 bytes), then the parts text, format and amount separated by FF FE.
//
// Invariants:
//  - STR_TO_DATE(DATE_FORMAT(d, f), f) = d for a format f that holds every
//    field of a date and time;
//  - a text result ends with its NUL where the cell's length says;
//  - UNIX_TIMESTAMP keeps at most six fraction digits;
//  - the calculator never gives a value that is not a finite number.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/dates/day_number.h"
#include "core/memory/arena_pool.h"
#include "core/session/statement_records.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/functions/arithmetic_calculator.h"
#include "server/sql/functions/call_function.h"
#include "core/parse/function_codes.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"

namespace trelun {
namespace {

namespace fc = function_code;
constexpr uint8_t kPercentSubCode = 1;
constexpr int kUnits = 21;

// Formats that hold year, month, day, hour, minute and second.
constexpr const char* kFullFormats[] = {"%Y-%m-%d %H:%i:%s", "%d/%m/%Y %T", "%Y%m%d%H%i%s", "%M %e %Y %r",
                                        "at %k.%i.%S on %c %e %Y", "%e %c %Y %l:%i:%s %p"};
constexpr size_t kFullFormatCount = sizeof kFullFormats / sizeof kFullFormats[0];

CTrelunBufferPool& Pool() {
  static CTrelunBufferPool pool;
  return pool;
}

// A text cell over bytes that a NUL follows (a C string, a std::string's
// own bytes); the cell borrows them.
ValueCell Text(std::string_view s) {
  return BytesCell(ValueType::Varchar, s.data(), static_cast<uint32_t>(s.size() + 1));
}

int32_t Call(uint8_t code, uint8_t sub_code, ValueCell* args, uint8_t count, ValueCell& result) {
  const FunctionArgList list{count, sub_code, 0, 0};
  const int32_t rc = CallFunction(Pool(), nullptr, code, list, args, result);
  if (rc == kOk && result.type == ValueType::Varchar) {
    FUZZ_CHECK(result.length >= 1 && result.Text()[result.length - 1] == '\0',
               fuzz::PrintHex("code", std::string(1, static_cast<char>(code))));
  }
  return rc;
}

std::string TextOfResult(const ValueCell& cell) {
  return cell.type == ValueType::Varchar ? std::string(cell.Text(), cell.length - 1) : std::string();
}

void CheckRoundTrip(int year, int month, int day, int hour, int minute, int second, const char* format) {
  char expected[32];
  std::snprintf(expected, sizeof expected, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
  ValueCell written{};
  ValueCell args[2] = {Text(expected), Text(format)};
  if (Call(fc::kToChar, kPercentSubCode, args, 2, written) != kOk || written.type != ValueType::Varchar) {
    FUZZ_CHECK(false, fuzz::PrintHex("date", expected), fuzz::PrintHex("format", format));
  }
  const std::string text = TextOfResult(written);
  ValueCell back{};
  ValueCell read_args[2] = {Text(text), Text(format)};
  FUZZ_CHECK(Call(fc::kToDate, kPercentSubCode, read_args, 2, back) == kOk && TextOfResult(back) == expected,
             fuzz::PrintHex("date", expected), fuzz::PrintHex("format", format), fuzz::PrintHex("text", text),
             fuzz::PrintHex("back", TextOfResult(back)));
}

void CallFormats(const std::string& text, const std::string& format) {
  ValueCell result{};
  ValueCell args[2] = {Text(text), Text(format)};
  (void)Call(fc::kToChar, kPercentSubCode, args, 2, result);
  (void)Call(fc::kTimeFormat, 0, args, 2, result);
  (void)Call(fc::kToDate, kPercentSubCode, args, 2, result);
}

void CallDateAdd(const std::string& text, const std::string& amount, uint8_t unit) {
  ValueCell interval{};
  ValueCell interval_args[2] = {Text(amount), IntCell(unit % kUnits + 1)};
  if (Call(fc::kInterval, 0, interval_args, 2, interval) != kOk) return;
  ValueCell result{};
  ValueCell args[2] = {Text(text), interval};
  (void)Call(fc::kDateAdd, 0, args, 2, result);
  (void)Call(fc::kDateSub, 0, args, 2, result);
  ValueCell dated[2] = {DoubleCell(std::fmod(static_cast<double>(unit) * 1000.5, 3e6), ValueType::DateTime), interval};
  (void)Call(fc::kDateAdd, 0, dated, 2, result);
}

void CheckUnixTimestamp(const std::string& text, uint8_t digits, const ValueCell& moment) {
  ValueCell result{};
  ValueCell args[2] = {Text(text), moment};
  for (ValueCell& argument : args) {
    for (const uint8_t sub_code : {uint8_t{0}, digits}) {
      if (Call(fc::kUnixTimestamp, sub_code, &argument, 1, result) != kOk) continue;
      FUZZ_CHECK(result.type != ValueType::Decimal || (result.scale >= 0 && result.scale <= 6),
                 fuzz::PrintHex("text", text), fuzz::PrintHex("digits", std::string(1, static_cast<char>(digits))));
    }
  }
}

void CheckCalculator(std::string_view text) {
  int32_t error = 0;
  double value = 0;
  if (EvaluateArithmeticText(error, text, value) == 0) {
    FUZZ_CHECK(std::isfinite(value), fuzz::PrintHex("text", text));
  }
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  fuzz::FuzzInput input(data, size);
  const uint8_t unit = input.Byte();
  const uint8_t pick = input.Byte();
  const int year = input.Number<uint16_t>() % 9999 + 1;
  const int month = input.Byte() % 12 + 1;
  const int day = input.Byte() % DaysInMonth(year, month) + 1;
  const int hour = input.Byte() % 24;
  const int minute = input.Byte() % 60;
  const int second = input.Byte() % 60;
  const std::string text(input.Part());
  const std::string format(input.Part());
  const std::string amount(input.Rest());
  Pool().Reset();

  CheckRoundTrip(year, month, day, hour, minute, second, kFullFormats[pick % kFullFormatCount]);
  CallFormats(text, format);
  CallDateAdd(text, amount, unit);
  DateTimeValue moment = 0;
  if (EncodeDateTime(&moment, year, month, day, hour, minute, second, static_cast<int32_t>(amount.size() % 1000000)) ==
      kOk) {
    CheckUnixTimestamp(text, pick, DoubleCell(moment, ValueType::DateTime));
  }
  CheckCalculator(text);
  CheckCalculator(amount);
  return 0;
}
