#include "server/sql/binder/limit_count_value.h"

#include <cmath>
#include <limits>

#include "core/values/cell/cell_text.h"
#include "core/values/cell/unsigned_bigint.h"
#include "core/values/conversions/value_accessors.h"

namespace trelun {

namespace {

constexpr int64_t kMostCount = std::numeric_limits<int64_t>::max();

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

bool LimitCountOfText(std::string_view text, int64_t* count) {
  size_t at = 0;
  size_t end = text.size();
  while (at < end && Blank(text[at])) ++at;
  while (end > at && Blank(text[end - 1])) --end;
  bool negative = false;
  if (at < end && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  const size_t digits = at;
  int64_t number = 0;
  for (; at < end && text[at] >= '0' && text[at] <= '9'; ++at) {
    const int digit = text[at] - '0';
    number = number > (kMostCount - digit) / 10 ? kMostCount : number * 10 + digit;
  }
  if (at == digits) return false;
  if (at < end && text[at] == '.') {
    for (++at; at < end && text[at] == '0'; ++at) {
    }
  }
  if (at != end || (negative && number != 0)) return false;
  *count = number;
  return true;
}

bool LimitCountOf(const ValueCell& value, int64_t* count) {
  switch (value.type) {
    case ValueType::Int:
    case ValueType::Bigint: {
      if (IsAboveSignedBigint(value)) {
        *count = kMostCount;
        return true;
      }
      const int64_t number = ValueToBigint(value);
      if (number < 0) return false;
      *count = number;
      return true;
    }
    case ValueType::Double: {
      const double number = ValueToDouble(value);
      if (!std::isfinite(number) || number < 0 || std::floor(number) != number) return false;
      *count = number >= 9.2e18 ? kMostCount : static_cast<int64_t>(number);
      return true;
    }
    case ValueType::Decimal: {
      char text[kValueTextSize];
      const uint32_t size = ValueToText(value, text);
      return size > 0 && LimitCountOfText(std::string_view(text, size - 1), count);
    }
    case ValueType::Varchar:
      return LimitCountOfText(TextBeforeNul(value), count);
    default:
      return false;
  }
}

}  // namespace trelun
