// Interval values (DATE_ADD, DATE_SUB, + INTERVAL) and the date arithmetic
// that reads them. Input: a unit byte, an amount type byte, a DATETIME
// (8 bytes), a DATE (4 bytes), a TIME (4 bytes), up to five group numbers
// (5 x 4 bytes), then the amount text.
//
// Invariants:
//  - an amount written as groups of digits for a compound unit (DAY_SECOND
//    '1 02:03:04') reads back as those groups, in the unit's fields (a
//    microsecond group, a fraction of a second, written with six digits);
//  - a valid DATE moved by n days and back by n days is the same DATE.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/memory/arena_pool.h"
#include "core/values/operators/date_interval.h"
#include "core/values/cell/value_cell_ops.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"

namespace trelun {
namespace {

CTrelunBufferPool& Pool() {
  static CTrelunBufferPool pool;
  return pool;
}

// The interval value of a unit, an amount type and the amount text.
std::string IntervalText(uint8_t unit, uint8_t amount_type, std::string_view amount) {
  std::string text{'\1', static_cast<char>(unit), static_cast<char>(amount_type)};
  text.append(amount);
  return text;
}

ValueCell IntervalCell(const std::string& text) {
  ValueCell cell{};
  cell.SetStringRef(text.c_str(), static_cast<uint32_t>(text.size() + 1), 0);
  return cell;
}

// Fields of each compound unit, the last group first (as the reader fills
// them).
struct Compound {
  IntervalUnit unit;
  int count;
  int64_t IntervalParts::*fields[5];
};
constexpr Compound kCompounds[] = {
    {IntervalUnit::SecondMicrosecond, 2, {&IntervalParts::microseconds, &IntervalParts::seconds}},
    {IntervalUnit::MinuteSecond, 2, {&IntervalParts::seconds, &IntervalParts::minutes}},
    {IntervalUnit::HourMinute, 2, {&IntervalParts::minutes, &IntervalParts::hours}},
    {IntervalUnit::DayHour, 2, {&IntervalParts::hours, &IntervalParts::days}},
    {IntervalUnit::YearMonth, 2, {&IntervalParts::months, &IntervalParts::years}},
    {IntervalUnit::HourSecond, 3, {&IntervalParts::seconds, &IntervalParts::minutes, &IntervalParts::hours}},
    {IntervalUnit::DayMinute, 3, {&IntervalParts::minutes, &IntervalParts::hours, &IntervalParts::days}},
    {IntervalUnit::DaySecond,
     4,
     {&IntervalParts::seconds, &IntervalParts::minutes, &IntervalParts::hours, &IntervalParts::days}},
    {IntervalUnit::DayMicrosecond,
     5,
     {&IntervalParts::microseconds, &IntervalParts::seconds, &IntervalParts::minutes, &IntervalParts::hours,
      &IntervalParts::days}},
};

void CheckGroups(uint8_t selector, uint32_t (&groups)[5]) {
  const Compound& c = kCompounds[selector % (sizeof kCompounds / sizeof kCompounds[0])];
  const bool fraction = c.fields[0] == &IntervalParts::microseconds;
  if (fraction) groups[0] %= 1000000;
  std::string amount;
  for (int i = c.count - 1; i >= 0; --i) {
    const std::string digits = std::to_string(groups[i]);
    if (i == 0 && fraction) amount.append(6 - digits.size(), '0');
    amount += digits;
    if (i > 0) amount += i == 1 ? "." : ":";
  }
  const std::string text = IntervalText(static_cast<uint8_t>(c.unit), 0, amount);
  IntervalParts parts{};
  IntervalUnit unit{};
  FUZZ_CHECK(ParseIntervalText(text, parts, unit) == 0 && unit == c.unit, fuzz::PrintHex("interval", text));
  for (int i = 0; i < c.count; ++i) {
    FUZZ_CHECK(parts.*c.fields[i] == groups[i], fuzz::PrintHex("interval", text));
  }
}

bool SameDate(const ValueCell& a, DateParts b) {
  return a.type == ValueType::Date && std::memcmp(a.payload, &b, sizeof b) == 0;
}

void CheckDayRoundTrip(DateParts date, std::string_view amount) {
  DateTimeValue day_number = 0;
  if (DateToDouble(&day_number, date) != 0) return;
  const std::string text = IntervalText(static_cast<uint8_t>(IntervalUnit::Day), 2, amount);
  const ValueCell interval = IntervalCell(text);
  ValueCell forward{}, back{};
  if (AddIntervalToDate(Pool(), date, interval, forward, 1) != 0 || forward.type != ValueType::Date) return;
  DateParts moved;
  std::memcpy(&moved, forward.payload, sizeof moved);
  FUZZ_CHECK(AddIntervalToDate(Pool(), moved, interval, back, 0) == 0 && SameDate(back, date),
             fuzz::PrintHex("interval", text),
             fuzz::PrintHex("date", std::string_view(reinterpret_cast<const char*>(&date), 4)));
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  fuzz::FuzzInput input(data, size);
  const uint8_t unit = input.Byte();
  const uint8_t amount_type = input.Byte();
  const auto datetime = input.Number<double>();
  DateParts date;
  const auto date_bytes = input.Number<uint32_t>();
  std::memcpy(&date, &date_bytes, sizeof date);
  TimeParts time;
  const auto time_bytes = input.Number<uint32_t>();
  std::memcpy(&time, &time_bytes, sizeof time);
  uint32_t groups[5];
  for (uint32_t& g : groups) g = input.Number<uint32_t>();
  const std::string_view amount = input.Rest();
  Pool().Reset();

  const std::string text = IntervalText(unit, amount_type, amount);
  IntervalParts parts{};
  IntervalUnit parsed_unit{};
  (void)ParseIntervalText(text, parts, parsed_unit);
  (void)ParseIntervalText(amount, parts, parsed_unit);  // the raw bytes as a cell text

  const ValueCell interval = IntervalCell(text);
  for (int add = 0; add <= 1; ++add) {
    ValueCell result{};
    // Any code will do: the sanitizers watch the arithmetic.
    (void)AddIntervalToDateTime(Pool(), datetime, interval, result, add);
    (void)AddIntervalToDate(Pool(), date, interval, result, add);
    (void)AddIntervalToTime(Pool(), time, interval, result, add);
    ValueCell left{};
    left.SetDate(date);
    (void)AddDateInterval(Pool(), left, interval, result, add, 1);
    (void)AddDateInterval(Pool(), interval, left, result, add, 0);
  }
  CheckGroups(unit, groups);
  CheckDayRoundTrip(date, amount);
  return 0;
}
