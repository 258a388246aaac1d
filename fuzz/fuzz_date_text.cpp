// Date and time literals ('2024-05-06 10:30:45.123', '10:30', '240506',
// '3 10:30:00'). Input: a selector byte, then the text.
//
// Invariants: a DATETIME read from text decodes, or is the zero date, which
// writes as zeros and reads back as itself; text that reads as a
// DATETIME (years 1-9999), DATE (years 1-9999, months 1-12) or TIME
// writes a default text form that reads back as the same value, and that
// form is written again the same.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/dates/date_text.h"
#include "core/dates/date_text_parse.h"
#include "core/dates/zero_date.h"
#include "core/values/conversions/conversion_dates.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"

namespace trelun {
namespace {

void CheckDateTime(std::string_view text, int8_t precision) {
  DateTextParts work{};
  DateTimeValue value = 0;
  if (TextToDateTime(work, &value, text) != 0) return;
  if (IsZeroDateTime(value)) {
    char zeros[kDateTimeTextSize];
    FUZZ_CHECK(DateTimeToText(value, zeros, precision) < kDateTimeTextSize);
    FUZZ_CHECK(IsZeroDateText(zeros), fuzz::PrintHex("text", text), fuzz::PrintHex("written", zeros));
    DateTimeValue back = 0;
    FUZZ_CHECK(TextToDateTime(work, &back, zeros) == 0 && IsZeroDateTime(back), fuzz::PrintHex("written", zeros));
    return;
  }
  // Every other value read must be one that decodes: its day number fits
  // 32 bits.
  int32_t year, month, day, hour, minute, second, microsecond;
  FUZZ_CHECK(DecodeDateTime(value, &year, &month, &day, &hour, &minute, &second, &microsecond) == 0,
             fuzz::PrintHex("text", text), std::fprintf(stderr, "  value %.17g\n", value));
  if (year < 1 || year > 9999) return;  // the text form clamps other years
  char written[kDateTimeTextSize];
  const int n = DateTimeToText(value, written, 6);
  FUZZ_CHECK(n > 0 && n < kDateTimeTextSize);
  DateTimeValue back = 0;
  FUZZ_CHECK(TextToDateTime(work, &back, std::string_view(written, static_cast<size_t>(n))) == 0 && back == value,
             fuzz::PrintHex("text", text), fuzz::PrintHex("written", written),
             std::fprintf(stderr, "  value %.17g, read back %.17g\n", value, back));
  char shorter[kDateTimeTextSize];
  FUZZ_CHECK(DateTimeToText(value, shorter, precision) < kDateTimeTextSize);
}

void CheckDate(std::string_view text) {
  DateTextParts work{};
  DateParts date{};
  if (TextToDate(work, &date, text) != 0) return;
  // TextToDate leaves the month unchecked (DateToDouble checks it when the
  // value is used), and the text form has two digits for it.
  if (date.year < 1 || date.year > 9999 || date.month < 1 || date.month > 12) return;
  char written[kDateTextSize];
  FUZZ_CHECK(DateToText(date, written) == 10);
  DateParts back{};
  FUZZ_CHECK(TextToDate(work, &back, std::string_view(written, 10)) == 0 && std::memcmp(&back, &date, 4) == 0,
             fuzz::PrintHex("text", text), fuzz::PrintHex("written", written));
}

void CheckTime(std::string_view text) {
  DateTextParts work{};
  TimeParts time{};
  if (TextToTime(work, &time, text) != 0) return;
  char written[kTimeTextSize];
  const int n = TimeToText(time, written);
  FUZZ_CHECK(n > 0 && n < kTimeTextSize);
  TimeParts back{};
  FUZZ_CHECK(TextToTime(work, &back, std::string_view(written, static_cast<size_t>(n))) == 0 &&
                 std::memcmp(&back, &time, 4) == 0,
             fuzz::PrintHex("text", text), fuzz::PrintHex("written", written),
             fuzz::PrintHex("time", std::string_view(reinterpret_cast<const char*>(&time), 4)),
             fuzz::PrintHex("read back", std::string_view(reinterpret_cast<const char*>(&back), 4)));
  char again[kTimeTextSize];
  TimeToText(back, again);
  FUZZ_CHECK(std::strcmp(again, written) == 0, fuzz::PrintHex("written", written), fuzz::PrintHex("again", again));
}

// The readers that conversions use, and the cell reader of typed text.
void ReadAllWays(std::string_view text) {
  DateTextParts work{};
  DateTimeFields fields{};
  (void)ParseDateTimeFields(work, &fields, text);  // any code: only the reads are under test
  double value = 0;
  DateParts date{};
  TimeParts time{};
  char buffer[32];
  if (ParseDateTimeText(text, &value)) FUZZ_CHECK(FormatDateTimeText(value, buffer) < 32);
  if (ParseDateTimeFieldsText(text, &value)) FUZZ_CHECK(FormatDateTimeText(value, buffer) < 32);
  if (ParseDateText(text, &date)) FUZZ_CHECK(FormatDateText(date, buffer) < 32);
  if (ParseTimeText(text, &time)) FUZZ_CHECK(FormatTimeText(time, buffer) < 32);
  for (ValueType target : {ValueType::DateTime, ValueType::Date, ValueType::Time}) {
    ValueCell cell{};
    ParseDateTextValue(text.data(), static_cast<uint32_t>(text.size()), target, cell);
  }
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  trelun::fuzz::FuzzInput input(data, size);
  const auto precision = input.Number<int8_t>();
  const std::string_view text = input.Rest();
  trelun::CheckDateTime(text, precision);
  trelun::CheckDate(text);
  trelun::CheckTime(text);
  trelun::ReadAllWays(text);
  return 0;
}
