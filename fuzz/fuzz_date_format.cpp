// Date format models: writing (TO_CHAR and DATE_FORMAT, TIME_FORMAT) and
// reading (TO_DATE, STR_TO_DATE). Input: a DATETIME value (8 bytes), a TIME
// (4 bytes), a model index byte, then the model and the text to read.
//
// Invariants:
//  - written text ends with its NUL where the cell's length says;
//  - a value of years 1-9999 written by a model that names every field
//    reads back by the same model as the same value (to the model's
//    precision);
//  - a value read by the input's model (years 1-9999) writes by a full
//    model as text that reads back as the same value.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/dates/day_number.h"
#include "core/dates/format_read.h"
#include "core/dates/format_write.h"
#include "core/memory/arena_pool.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"

namespace trelun {
namespace {

// Models that name year, month, day, hour, minute and second, each with the
// microseconds it keeps (1: whole seconds).
struct FullModel {
  const char* model;
  int32_t keeps_microseconds;
};
constexpr FullModel kFullModels[] = {
    {"YYYY-MM-DD HH24:MI:SS", 1},
    {"YYYY-MM-DD HH24:MI:SS.FF6", 1000000},
    {"DD.MM.YYYY HH12:MI:SS AM", 1},
    {"YYYYMMDDHH24MISS", 1},
    {"Mon DD YYYY HH24:MI:SS", 1},
    {"%Y-%m-%d %H:%i:%s.%f", 1000000},
    {"%d/%b/%Y:%T", 1},
    {"%M %e %Y %r", 1},
};
constexpr size_t kFullModelCount = sizeof kFullModels / sizeof kFullModels[0];

CTrelunBufferPool& Pool() {
  static CTrelunBufferPool pool;
  return pool;
}

void CheckWrittenCell(const ValueCell& cell, const char* model) {
  if (cell.type != ValueType::Varchar) return;
  FUZZ_CHECK(cell.length >= 1 && cell.Text()[cell.length - 1] == '\0' &&
                 std::strlen(cell.Text()) == cell.length - 1,
             fuzz::PrintHex("model", model));
}

// Years 1-9999 as decoded: a value within a rounding step of the end of
// 9999-12-31 decodes as the first instant of the year after.
bool InCalendarRange(DateTimeValue value) {
  if (!(value >= kDayNumberOf0001_01_01 && value < kDayNumberOf9999_12_31 + 1.0)) return false;
  int32_t y, mo, d, h, mi, s, us;
  return DecodeDateTime(value, &y, &mo, &d, &h, &mi, &s, &us) == 0 && y >= 1 && y <= 9999;
}

// The value as the model keeps it: whole seconds or microseconds.
DateTimeValue Truncated(DateTimeValue value, int32_t keeps_microseconds) {
  int32_t y, mo, d, h, mi, s, us;
  (void)DecodeDateTime(value, &y, &mo, &d, &h, &mi, &s, &us);  // callers pass values in the calendar range
  DateTimeValue out = 0;
  (void)EncodeDateTime(&out, y, mo, d, h, mi, s, keeps_microseconds == 1 ? 0 : us);  // fields it just decoded
  return out;
}

// Writes the value by a full model and reads it back.
void CheckFullModel(DateTimeValue value, const FullModel& full, std::string_view origin) {
  if (!InCalendarRange(value)) return;
  ValueCell written{};
  if (ToCharByFormat(Pool(), value, full.model, written) != 0 || written.type != ValueType::Varchar) return;
  CheckWrittenCell(written, full.model);
  DateTimeValue back = 0;
  const int32_t rc = ToDateByFormat(&back, written.Text(), full.model);
  const DateTimeValue expected = Truncated(value, full.keeps_microseconds);
  FUZZ_CHECK(rc == 0 && back == expected, fuzz::PrintHex("origin", origin), fuzz::PrintHex("model", full.model),
             fuzz::PrintHex("written", written.Text()),
             std::fprintf(stderr, "  value %.17g, read %.17g (code %d)\n", value, back, rc));
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  fuzz::FuzzInput input(data, size);
  const auto value = input.Number<double>();
  const auto time_bytes = input.Number<uint32_t>();
  const size_t model_index = input.Byte() % kFullModelCount;
  const std::string model(input.Part());
  const std::string text(input.Rest());
  const std::string_view origin(reinterpret_cast<const char*>(data), size);
  Pool().Reset();

  ValueCell written{};
  if (ToCharByFormat(Pool(), value, model.c_str(), written) == 0) CheckWrittenCell(written, model.c_str());
  TimeParts time;
  std::memcpy(&time, &time_bytes, sizeof time);
  ValueCell time_written{};
  if (FormatTimeValue(Pool(), time, model.c_str(), time_written) == 0) CheckWrittenCell(time_written, model.c_str());

  if (std::isfinite(value)) CheckFullModel(value, kFullModels[model_index], origin);

  DateTimeFields fields{};
  (void)ParseByFormat(&fields, text.c_str(), model.c_str());
  DateTimeValue read = 0;
  if (ToDateByFormat(&read, text.c_str(), model.c_str()) == 0) {
    CheckFullModel(read, kFullModels[model_index], origin);
  }
  return 0;
}
