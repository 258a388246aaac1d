#include "server/sql/functions/json_functions.h"
#include "server/sql/functions/cast_functions.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "core/values/cell/whole_number_text.h"
#include "core/common/result_codes.h"
#include "core/dates/day_number.h"
#include "core/dates/zero_date.h"
#include "core/session/cast_target.h"
#include "core/values/cell/cell_views.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/value_cell_ops.h"
#include "core/values/conversions/value_conversions.h"
#include "core/values/decimal/decimal.h"
#include "core/values/decimal/decimal_text.h"
#include "platform/charset.h"
#include "server/sql/functions/argument_text.h"
#include "server/sql/functions/clock_functions.h"
#include "server/sql/functions/date_arguments.h"
#include "server/sql/functions/function_results.h"
#include "core/values/conversions/temporal_number.h"

namespace trelun {
namespace {

// The integer a text begins with (after spaces and a sign), beyond 64 bits
// the nearest end; `negative` tells the sign.
uint64_t LeadingMagnitude(std::string_view text, bool& negative) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  uint64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (__builtin_mul_overflow(magnitude, uint64_t{10}, &magnitude) ||
        __builtin_add_overflow(magnitude, static_cast<uint64_t>(text[i] - '0'), &magnitude)) {
      return UINT64_MAX;
    }
  }
  return magnitude;
}

// A DOUBLE as a 64-bit pattern: to the nearest even, saturated at the ends
// of the signed range, or of the unsigned one for a positive value cast
// UNSIGNED.
uint64_t DoublePattern(double x, bool unsigned_target) {
  const double r = std::rint(x);
  if (r != r) return 0;
  if (unsigned_target && r >= 9223372036854775808.0) {
    return r >= 18446744073709551616.0 ? UINT64_MAX : static_cast<uint64_t>(r);
  }
  if (r >= 9223372036854775807.0) return static_cast<uint64_t>(INT64_MAX);
  if (r <= -9223372036854775808.0) return static_cast<uint64_t>(INT64_MIN);
  return static_cast<uint64_t>(static_cast<int64_t>(r));
}

// The pattern of minus `magnitude`, held at the signed range's low end.
uint64_t NegatedPattern(uint64_t magnitude) {
  return magnitude > uint64_t{1} << 63 ? static_cast<uint64_t>(INT64_MIN) : 0 - magnitude;
}

// The 64-bit pattern SIGNED or UNSIGNED gives; false when there is none.
bool IntegerPattern(const ValueCell& value, CTrelunBufferPool& pool, bool unsigned_target, uint64_t& out) {
  switch (value.type) {
    case ValueType::Int: out = static_cast<uint64_t>(static_cast<int64_t>(value.Int())); return true;
    case ValueType::Bigint: out = static_cast<uint64_t>(value.Bigint()); return true;
    case ValueType::Double: out = DoublePattern(value.Double(), unsigned_target); return true;
    case ValueType::Decimal: {
      ValueCell whole{};
      if (DecimalRescale(value, whole, 0, true) != kOk || whole.type != ValueType::Decimal) return false;
      char text[kDecimalTextSize];
      const int length = DecimalToText(whole, text);
      if (length <= 0) return false;
      bool negative = false;
      const uint64_t magnitude = LeadingMagnitude(std::string_view(text, static_cast<size_t>(length)), negative);
      // A negative DECIMAL has no UNSIGNED value: 0, as MySQL gives it.
      if (negative) {
        out = unsigned_target ? 0 : NegatedPattern(magnitude);
      } else {
        out = !unsigned_target && magnitude > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : magnitude;
      }
      return true;
    }
    default: break;
  }
  if (int64_t number = 0; TemporalNumber(value, number)) {
    out = static_cast<uint64_t>(number);
    return true;
  }
  ArgumentText text;
  if (!ReadArgumentText(value, pool, text)) return false;
  if (value.type == ValueType::Varchar) NoteTruncatedNumberText(text.text, NumberTextKind::kInteger);
  bool negative = false;
  const uint64_t magnitude = LeadingMagnitude(text.text, negative);
  out = negative ? NegatedPattern(magnitude) : magnitude;
  return true;
}

int32_t CastToInteger(const FunctionCall& call, const ValueCell& value, bool unsigned_target, ValueCell& result) {
  uint64_t pattern = 0;
  if (!IntegerPattern(value, call.pool, unsigned_target, pattern)) return NullResult(result);
  ValueCell cell = BigintCell(static_cast<int64_t>(pattern));
  if (unsigned_target) cell.sign = 1;
  ReplaceValue(result, cell);
  return kOk;
}

// The largest value of `precision` figures with `scale` of them after the
// point.
void LargestDecimal(uint8_t precision, uint8_t scale, bool negative, ValueCell& out) {
  char text[2 * kCastMostPrecision + 4];
  size_t n = 0;
  if (negative) text[n++] = '-';
  if (precision == scale) text[n++] = '0';
  for (uint8_t i = scale; i < precision; ++i) text[n++] = '9';
  if (scale > 0) text[n++] = '.';
  for (uint8_t i = 0; i < scale; ++i) text[n++] = '9';
  (void)DecimalFromText(std::string_view(text, n), out);
}

// The DECIMAL a value casts from: a date or time by its number, a text
// with no number in front as 0 (MySQL warns and goes on).
int32_t DecimalOfValue(const FunctionCall& call, const ValueCell& value, ValueCell& number) {
  int64_t temporal = 0;
  const ValueCell source = TemporalNumber(value, temporal) ? BigintCell(temporal) : value;
  if (ConvertValueTo(source, &call.pool, ValueType::Decimal, number, true) == kOk &&
      number.type == ValueType::Decimal) {
    return kOk;
  }
  if (value.type != ValueType::Varchar) return kOk;
  return DecimalFromText("0", number);
}

int32_t CastToDecimal(const FunctionCall& call, const ValueCell& value, const CastTarget& target, ValueCell& result) {
  if (target.detail == 0 || target.detail > kCastMostPrecision) return kTooBigDecimalPrecision;
  if (target.extent > kCastMostScale) return kTooBigScale;
  if (target.extent > target.detail) return kScaleAbovePrecision;
  ValueCell number{};
  if (int32_t code = DecimalOfValue(call, value, number); code != kOk) return code;
  if (number.type != ValueType::Decimal) return NullResult(result);
  ValueCell scaled{};
  const auto scale = static_cast<int8_t>(target.extent);
  if (DecimalRescale(number, scaled, scale, true) != kOk || scaled.type != ValueType::Decimal) {
    LargestDecimal(target.detail, static_cast<uint8_t>(target.extent), number.sign != 0, scaled);
  } else if (DecimalGetDigitCount(scaled) > target.detail && !IsDecimalZero(scaled)) {
    LargestDecimal(target.detail, static_cast<uint8_t>(target.extent), scaled.sign != 0, scaled);
  }
  scaled.SetPrecision(target.detail);
  ReplaceValue(result, scaled);
  return kOk;
}

platform::Charset CharsetOfByte(uint8_t byte) {
  switch (byte) {
    case kCastCharsetLatin1: return platform::Charset::kLatin1;
    case kCastCharsetGb2312: return platform::Charset::kGb2312;
    case kCastCharsetGb18030: return platform::Charset::kGb18030;
    default: return platform::Charset::kGbk;
  }
}

// Converts all of `input`, each piece the converter refuses becoming '?':
// one character of UTF-8 input, one byte of any other.
bool ConvertReplacing(platform::Charset charset, platform::ConversionDirection direction, std::string_view input,
                      std::string& out) {
  platform::CharsetConverter converter;
  if (converter.Open(charset, direction) != platform::TextStatus::kOk) return false;
  out.clear();
  std::string piece(input.size() * 3 + 4, '\0');
  while (!input.empty()) {
    const platform::TextResult r = converter.Convert(input, piece.data(), piece.size());
    out.append(piece.data(), r.written);
    if (r.ok()) break;
    if (r.status != platform::TextStatus::kInvalidInput && r.status != platform::TextStatus::kUnmappable) return false;
    out += '?';
    size_t skip = 1;
    if (direction == platform::ConversionDirection::kFromUtf8) {
      const auto lead = static_cast<unsigned char>(input[r.error_offset]);
      skip = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    }
    const size_t next = std::min(input.size(), r.error_offset + skip);
    input.remove_prefix(next);
  }
  return true;
}

// MySQL's gbk is GBK without the euro sign that code page 936 put at byte
// 0x80 (which the C library's GBK holds): the sign is a character the set
// lacks, and the byte alone is no character of it.
constexpr std::string_view kEuroSign = "\xE2\x82\xAC";

std::string WithoutEuroSign(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t at = 0; at < utf8.size();) {
    if (utf8.substr(at, kEuroSign.size()) == kEuroSign) {
      out += '?';
      at += kEuroSign.size();
    } else {
      out += utf8[at++];
    }
  }
  return out;
}

std::string WithoutLoneEuroByte(std::string_view gbk) {
  std::string out;
  out.reserve(gbk.size());
  for (size_t at = 0; at < gbk.size();) {
    const auto byte = static_cast<unsigned char>(gbk[at]);
    if (byte == 0x80) {
      out += '?';
      ++at;
      continue;
    }
    // A lead byte takes its trail byte along, whatever the trail is.
    const size_t length = byte > 0x80 && at + 1 < gbk.size() ? 2 : 1;
    out.append(gbk.substr(at, length));
    at += length;
  }
  return out;
}

// Text through the set and back, or bytes decoded from the set.
bool ThroughCharset(platform::Charset charset, bool bytes, std::string_view text, std::string& converted) {
  std::string cleaned;
  if (charset == platform::Charset::kGbk) {
    cleaned = bytes ? WithoutLoneEuroByte(text) : WithoutEuroSign(text);
    text = cleaned;
  }
  if (bytes) return ConvertReplacing(charset, platform::ConversionDirection::kToUtf8, text, converted);
  std::string passed;
  return ConvertReplacing(charset, platform::ConversionDirection::kFromUtf8, text, passed) &&
         ConvertReplacing(charset, platform::ConversionDirection::kToUtf8, passed, converted);
}

// Bytes read as UTF-8 text: each byte that starts no well-formed character
// becomes '?'.
std::string WellFormedUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t at = 0; at < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    const size_t length = lead < 0x80                  ? 1
                          : lead >= 0xC2 && lead < 0xE0 ? 2
                          : lead >= 0xE0 && lead < 0xF0 ? 3
                          : lead >= 0xF0 && lead < 0xF5 ? 4
                                                        : 0;
    bool whole = length != 0 && at + length <= bytes.size();
    for (size_t k = 1; whole && k < length; ++k) {
      whole = (static_cast<unsigned char>(bytes[at + k]) & 0xC0) == 0x80;
    }
    if (whole) {
      out.append(bytes.substr(at, length));
      at += length;
    } else {
      out += '?';
      ++at;
    }
  }
  return out;
}

// At most `characters` UTF-8 characters of `text`.
std::string_view FirstCharacters(std::string_view text, uint32_t characters) {
  size_t i = 0;
  for (uint32_t n = 0; i < text.size() && n < characters; ++n) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return text.substr(0, i);
}

int32_t CastToText(const FunctionCall& call, const ValueCell& value, const CastTarget& target, ValueCell& result) {
  ArgumentText source;
  if (!ReadArgumentText(value, call.pool, source)) return NullResult(result);
  const bool bytes = target.type == static_cast<uint8_t>(ValueType::Blob);
  std::string converted;
  std::string_view text = source.text;
  if (!bytes && target.detail != kCastCharsetNone) {
    if (!ThroughCharset(CharsetOfByte(target.detail), source.binary, text, converted)) {
      return kCharsetConversionFailed;
    }
    text = converted;
  } else if (!bytes && source.binary) {
    converted = WellFormedUtf8(text);
    text = converted;
  }
  if (target.extent != 0) {
    const uint32_t n = target.extent - 1u;
    text = bytes ? text.substr(0, std::min<size_t>(n, text.size())) : FirstCharacters(text, n);
    if (bytes && text.size() < n) {
      // BINARY(n) is n bytes: a shorter value is padded with zero bytes.
      std::string padded(text);
      padded.resize(n, '\0');
      converted = std::move(padded);
      text = converted;
    }
  }
  return SetResultText(call, text, bytes, result);
}

}  // namespace

ValueType CastResultType(uint8_t target_type) {
  switch (target_type) {
    case kCastUnsigned:
    case kCastSigned: return ValueType::Bigint;
    case static_cast<uint8_t>(ValueType::Blob): return ValueType::Varchar;
    default: return static_cast<ValueType>(target_type);
  }
}

namespace {

// A DATETIME cut to `digits` fraction digits (DATETIME(n)), so that it
// compares as it shows.
void KeepFractionDigits(ValueCell& moment, uint8_t digits) {
  DecodedDateTime d{};
  if (DecodeDateTimeFull(moment.Double(), &d) != kOk) return;
  int32_t unit = 1;
  for (uint8_t i = digits; i < kCastMostFractionDigits; ++i) unit *= 10;
  DateTimeValue cut = 0;
  if (EncodeDateTime(&cut, d.year, d.month, d.day, d.hour, d.minute, d.second, d.microsecond / unit * unit) != kOk) {
    return;
  }
  moment = DoubleCell(cut, ValueType::DateTime);
  moment.scale = static_cast<int8_t>(digits);
}

// The smallest number that spells a time of day too (YYYYMMDDhhmmss).
constexpr double kFirstNumberWithTime = 1e13;

// The moment a number spells with the number's fraction as its fraction of
// a second (YYYYMMDDhhmmss.ffffff).
DateTimeValue WithFractionOf(const FunctionCall& call, const ValueCell& number, DateTimeValue moment) {
  double value = 0;
  DecodedDateTime d{};
  if ((number.type != ValueType::Decimal && number.type != ValueType::Double) ||
      !ReadArgumentDouble(number, call.pool, value) || std::fabs(value) < kFirstNumberWithTime ||
      DecodeDateTimeFull(moment, &d) != kOk) {
    return moment;  // a date alone (YYYYMMDD) has no second to hold a fraction
  }
  const auto micros = static_cast<int32_t>(std::llround(std::fabs(value - std::trunc(value)) * 1e6));
  DateTimeValue with = moment;
  if (micros >= 1000000 || EncodeDateTime(&with, d.year, d.month, d.day, d.hour, d.minute, d.second, micros) != kOk) {
    return moment;
  }
  return with;
}

bool IsNumeric(ValueType type) {
  return type == ValueType::Int || type == ValueType::Bigint || type == ValueType::Decimal ||
         type == ValueType::Double;
}

bool IsZeroNumber(const ValueCell& number) {
  switch (number.type) {
    case ValueType::Int: return number.Int() == 0;
    case ValueType::Bigint: return number.Bigint() == 0;
    case ValueType::Double: return number.Double() == 0;
    case ValueType::Decimal: return IsDecimalZero(number);
    default: return false;
  }
}

// A number as the date or time it spells, as MySQL reads one: YYYYMMDD or
// YYYYMMDDhhmmss for a date, [-]hhmmss for a time (rounded to the second
// first, as a TIME(0) cast rounds); NULL when it spells none.
int32_t CastNumberToMoment(const FunctionCall& call, const ValueCell& number, const CastTarget& target,
                           ValueCell& result) {
  if (target.type == static_cast<uint8_t>(ValueType::Time)) {
    uint64_t whole = 0;
    TimeParts time{};
    if (!IntegerPattern(number, call.pool, false, whole) ||
        !ReadTimeArgument(BigintCell(static_cast<int64_t>(whole)), call.pool, time)) {
      return NullResult(result);
    }
    ReplaceValue(result, TimeCell(time));
    return kOk;
  }
  // 0 spells the zero date, which MySQL's CAST gives whatever the sql_mode
  // (NO_ZERO_DATE governs what a table stores).
  if (IsZeroNumber(number)) {
    ReplaceValue(result, target.type == static_cast<uint8_t>(ValueType::Date)
                             ? DateCell(DateParts{0, 0, 0})
                             : DoubleCell(kZeroDateTime, ValueType::DateTime));
    return kOk;
  }
  DateTimeValue moment = 0;
  if (!ReadDateArgument(number, call.pool, moment)) return NullResult(result);
  if (target.type == static_cast<uint8_t>(ValueType::DateTime)) {
    ValueCell cell = DoubleCell(WithFractionOf(call, number, moment), ValueType::DateTime);
    KeepFractionDigits(cell, target.detail);
    ReplaceValue(result, cell);
    return kOk;
  }
  DateParts date{};
  if (DoubleToDate(moment, &date) != kOk) return NullResult(result);
  ReplaceValue(result, DateCell(date));
  return kOk;
}

// A TIME as a DATE or DATETIME is that span from the start of the
// statement's day, as MySQL reads it: 25:00:00 is tomorrow at one,
// -01:00:00 yesterday at eleven.
int32_t CastTimeToMoment(const FunctionCall& call, const ValueCell& time, const CastTarget& target,
                         ValueCell& result) {
  double span = 0;
  if (TimeToDouble(&span, TimePartsOf(time)) != kOk) return NullResult(result);
  const DateTimeValue moment = std::floor(StatementLocalMoment(call)) + span;
  if (target.type == static_cast<uint8_t>(ValueType::DateTime)) {
    ReplaceValue(result, DoubleCell(moment, ValueType::DateTime));
    return kOk;
  }
  DateParts date{};
  if (DoubleToDate(moment, &date) != kOk) return NullResult(result);
  ReplaceValue(result, DateCell(date));
  return kOk;
}

// Text such as '2024-02-30' or '2024-13-01' reads into a DATE's fields
// unchecked; MySQL's CAST gives NULL for a day that does not exist.
bool NamesARealDay(const ValueCell& moment) {
  if (moment.type != ValueType::Date) return true;
  const DateParts date = DatePartsOf(moment);
  return MonthAndDayExist(date.year, date.month, date.day);
}

}  // namespace

int32_t CastBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  if (IsMissing(args[0]) || args[1].type != ValueType::Int) return NullResult(result);
  const CastTarget target = UnpackCastTarget(args[1].Int());
  switch (target.type) {
    case kCastUnsigned:
    case kCastSigned: return CastToInteger(call, args[0], target.type == kCastUnsigned, result);
    case static_cast<uint8_t>(ValueType::Decimal): return CastToDecimal(call, args[0], target, result);
    case static_cast<uint8_t>(ValueType::Varchar):
    case static_cast<uint8_t>(ValueType::Blob): return CastToText(call, args[0], target, result);
    case static_cast<uint8_t>(ValueType::Date):
    case static_cast<uint8_t>(ValueType::Time):
    case static_cast<uint8_t>(ValueType::DateTime): {
      if (IsNumeric(args[0].type)) return CastNumberToMoment(call, args[0], target, result);
      if (args[0].type == ValueType::Time && target.type != static_cast<uint8_t>(ValueType::Time)) {
        return CastTimeToMoment(call, args[0], target, result);
      }
      // A DATE has no time of day: as a TIME it is midnight, as MySQL casts it.
      if (args[0].type == ValueType::Date && target.type == static_cast<uint8_t>(ValueType::Time)) {
        ReplaceValue(result, TimeCell(TimeParts{0, 0, 0, 0}));
        return kOk;
      }
      ValueCell moment{};
      if (ConvertValueTo(args[0], &call.pool, static_cast<ValueType>(target.type), moment, false) != kOk ||
          moment.type != static_cast<ValueType>(target.type) || !NamesARealDay(moment)) {
        return NullResult(result);
      }
      if (moment.type == ValueType::DateTime) KeepFractionDigits(moment, target.detail);
      ReplaceValue(result, moment);
      return kOk;
    }
    case static_cast<uint8_t>(ValueType::Json): return CastToJson(call, args[0], result);
    default: return kInvalidFunctionType;
  }
}

}  // namespace trelun
