#include "core/values/conversions/value_accessors.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/memory/arena_pool.h"
#include "core/values/cell/cell_views.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/integer_helpers.h"
#include "core/values/cell/number_text.h"
#include "core/values/cell/unsigned_bigint.h"
#include "core/values/cell/value_cell_ops.h"
#include "core/values/conversions/conversion_dates.h"
#include "core/values/conversions/double_text.h"
#include "core/values/conversions/hex_literal.h"
#include "core/values/conversions/value_conversions.h"
#include "core/values/decimal/decimal_text.h"

namespace trelun {
namespace {

// Truncation toward zero, or half away from zero with `round`.
double Integral(double x, bool round) {
  if (round) x += x > 0 ? 0.5 : -0.5;
  return std::trunc(x);
}

uint32_t Terminated(int length) { return static_cast<uint32_t>(length) + 1; }

}  // namespace

int32_t DoubleToInt32(double x, bool round) {
  const double v = Integral(x, round);
  if (!(v >= -2147483648.0 && v <= 2147483647.0)) return INT32_MIN;
  return static_cast<int32_t>(v);
}

int64_t DoubleToInt64(double x, bool round) {
  const double v = Integral(x, round);
  // 2^63 itself is not a BIGINT.
  if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0)) return INT64_MIN;
  return static_cast<int64_t>(v);
}

int32_t ValueToInt(const ValueCell& cell) {
  switch (cell.type) {
    case ValueType::Double:
    case ValueType::DateTime:
      return DoubleToInt32(cell.Double(), false);
    case ValueType::Date:
      return DoubleToInt32(DayNumberOfDate(DatePartsOf(cell)), false);
    case ValueType::Decimal:
      return DecimalToInt(cell, true);
    default:
      return static_cast<int32_t>(cell.Parts());
  }
}

int64_t ValueToBigint(const ValueCell& cell) {
  switch (cell.type) {
    case ValueType::Int:
      return cell.Int();
    case ValueType::Double:
    case ValueType::DateTime:
      return DoubleToInt64(cell.Double(), false);
    case ValueType::Date:
      return DoubleToInt64(DayNumberOfDate(DatePartsOf(cell)), false);
    case ValueType::Decimal:
      return DecimalToBigint(cell, true);
    default:
      return cell.Bigint();
  }
}

double ValueToDouble(const ValueCell& cell) {
  switch (cell.type) {
    case ValueType::Int:
      return cell.Int();
    case ValueType::Bigint:
      if (IsUnsignedBigint(cell)) return static_cast<double>(static_cast<uint64_t>(cell.Bigint()));
      return static_cast<double>(cell.Bigint());
    case ValueType::Time:
      return DaysOfTime(TimePartsOf(cell));
    case ValueType::Date:
      return DayNumberOfDate(DatePartsOf(cell));
    case ValueType::Decimal:
      return DecimalToDouble(cell);
    default:
      return cell.Double();
  }
}

uint32_t ValueToText(const ValueCell& cell, char* buffer) {
  switch (cell.type) {
    case ValueType::Int:
      return Terminated(std::snprintf(buffer, kValueTextSize, "%d", cell.Int()));
    case ValueType::Bigint:
      if (IsUnsignedBigint(cell)) {
        return Terminated(
            std::snprintf(buffer, kValueTextSize, "%llu", static_cast<unsigned long long>(cell.Bigint())));
      }
      return Terminated(std::snprintf(buffer, kValueTextSize, "%lld", static_cast<long long>(cell.Bigint())));
    case ValueType::Double:
      return Terminated(WriteDoubleText(cell.Double(), buffer));
    case ValueType::DateTime:
      return Terminated(FormatDateTimeText(cell.Double(), buffer));
    case ValueType::Date:
      return Terminated(FormatDateText(DatePartsOf(cell), buffer));
    case ValueType::Time:
      return Terminated(FormatTimeText(TimePartsOf(cell), buffer));
    case ValueType::Decimal:
      return Terminated(DecimalToText(cell, buffer));
    case ValueType::HexLiteral: {
      // The bytes of a literal longer than the buffer are cut at its end.
      const size_t count =
          HexLiteralBytes(cell, reinterpret_cast<unsigned char*>(buffer), std::size_t{kValueTextSize} - 1);
      buffer[count] = '\0';
      return static_cast<uint32_t>(count) + 1;
    }
    default:
      buffer[0] = '\0';
      return 0;
  }
}

int32_t ChangeIntegerType(ValueCell& cell, ValueType target) {
  const bool to_int = target == ValueType::Int || target == ValueType::TinyInt || target == ValueType::SmallInt;
  switch (cell.type) {
    case ValueType::Decimal:
      ReplaceValue(cell, to_int ? IntCell(DecimalToInt(cell, true)) : BigintCell(DecimalToBigint(cell, true)));
      return kOk;
    case ValueType::Int:
      if (target == ValueType::Bigint) ReplaceValue(cell, BigintCell(cell.Int()));
      return kOk;
    case ValueType::Bigint:
      if (to_int) ReplaceValue(cell, IntCell(static_cast<int32_t>(cell.Bigint())));
      return kOk;
    case ValueType::HexLiteral: {
      ValueCell number{};
      HexLiteralToDecimal(cell, number);
      ReplaceValue(cell, number);
      return ChangeIntegerType(cell, target);
    }
    case ValueType::Varchar:
    case ValueType::Blob: {
      if (cell.Text() == nullptr) {
        ReplaceValue(cell, NullCell());
        return kOk;
      }
      const uint64_t v = cell.length >= 2 && cell.length <= 9 ? BigEndianToInteger(cell.Text(), cell.length - 1) : 0;
      if (target == ValueType::TinyInt) {
        ReplaceValue(cell, IntCell(static_cast<uint8_t>(v)));
      } else if (target == ValueType::SmallInt) {
        ReplaceValue(cell, IntCell(static_cast<uint16_t>(v)));
      } else if (target == ValueType::Int) {
        ReplaceValue(cell, IntCell(static_cast<int32_t>(static_cast<uint32_t>(v))));
      } else {
        ReplaceValue(cell, BigintCell(static_cast<int64_t>(v)));
      }
      return kOk;
    }
    default:
      return kOk;
  }
}

int32_t RemoveDateSeparators(ValueCell& cell) {
  char* text = cell.MutableText();
  if (!ValueCell::HoldsBuffer(cell.type) || text == nullptr) return kOk;
  char* out = text;
  for (const char* in = text; *in != '\0'; ++in) {
    if (*in != ' ' && *in != '-' && *in != ':') *out++ = *in;
  }
  *out = '\0';
  return kOk;
}

int32_t TruncateToNumberPrefix(ValueCell& cell, CTrelunBufferPool* pool) {
  if (cell.type != ValueType::Varchar) return kInvalidDataType;
  if (cell.Text() == nullptr) return ConvertValueTo(cell, pool, ValueType::Double, cell, false);
  const uint32_t size = cell.length > 0 ? cell.length - 1 : 0;
  uint32_t prefix = 0;
  while (prefix < size && ((cell.Text()[prefix] >= '0' && cell.Text()[prefix] <= '9') || cell.Text()[prefix] == '.')) {
    ++prefix;
  }
  // The prefix is read through a shorter view of the same text, so a text
  // shared with others is never cut.
  ValueCell prefix_cell = cell;
  prefix_cell.owner = 0;
  prefix_cell.length = prefix + 1;
  ValueCell number{};
  const int32_t code = ConvertValueTo(prefix_cell, pool, ValueType::Double, number, false);
  if (code == kOk) ReplaceValue(cell, number);
  return code;
}

void SwapValues(ValueCell& first, CTrelunBufferPool* pool, ValueCell& second) {
  ValueCell temporary{};
  CopyValue(temporary, *pool, second);
  CopyValue(second, *pool, first);
  CopyValue(first, *pool, temporary);
  temporary.ReleaseBuffer();
}

int32_t AbsoluteValueInPlace(ValueCell& cell, CTrelunBufferPool* pool) {
  if (cell.type == ValueType::DateTime || cell.type == ValueType::Time || cell.type == ValueType::Date) {
    ValueCell digits{};
    if (ConvertValueTo(cell, pool, ValueType::Varchar, digits, false) != kOk || digits.type != ValueType::Varchar) {
      return -1;
    }
    (void)RemoveDateSeparators(digits);  // always kOk
    digits.length = static_cast<uint32_t>(std::strlen(digits.Text())) + 1;
    if (ConvertValueTo(digits, pool, ValueType::Double, cell, false) != kOk) return -1;
  } else if (cell.type == ValueType::Varchar) {
    if (TruncateToNumberPrefix(cell, pool) != kOk) return -1;
  }
  switch (cell.type) {
    case ValueType::Int:
      if (cell.Int() < 0 && cell.Int() != INT32_MIN) cell.StoreInt(-cell.Int());
      return 4;
    case ValueType::Bigint:
      if (cell.Bigint() < 0 && cell.Bigint() != INT64_MIN) cell.StoreBigint(-cell.Bigint());
      return 8;
    case ValueType::Double:
      if (cell.Double() < 0) cell.StoreDouble(-cell.Double());
      return 8;
    default:
      return -1;
  }
}

int32_t ValueToUpper(ValueCell& cell, int32_t n) {
  char* text = cell.MutableText();
  if (!ValueCell::HoldsBuffer(cell.type) || text == nullptr || n <= 0) return kOk;
  const uint32_t count = static_cast<uint32_t>(n) < cell.length ? static_cast<uint32_t>(n) : cell.length;
  for (uint32_t i = 0; i < count; ++i) {
    if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 32);
  }
  return kOk;
}

}  // namespace trelun
