#include "server/storage/btree/numeric_key_columns.h"

#include <cmath>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/session/statement_records.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/unsigned_bigint.h"
#include "core/values/conversions/conversion_dates.h"
#include "core/values/decimal/decimal.h"
#include "core/values/decimal/packed_decimal.h"

namespace trelun {
namespace {

constexpr uint8_t kPackedNullHeader = kPackedHasScale | kPackedBinary;
constexpr uint8_t kPackedNullScale = 0x80;

template <typename T>
T Load(const uint8_t* bytes) {
  return LoadRecord<T>(bytes);
}

template <typename T>
void Put(uint8_t* out, T value) {
  StoreRecord(out, value);
}

template <typename T>
int32_t Sign(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

bool IsDoubleType(ValueType type) { return type == ValueType::Double || type == ValueType::DateTime; }

// A double truncated toward zero into the range of an integer type.
int64_t TruncateDouble(double value, int64_t low, int64_t high) {
  if (std::isnan(value)) return 0;
  if (value <= static_cast<double>(low)) return low;
  if (value >= static_cast<double>(high)) return high;
  return static_cast<int64_t>(value);
}

void PutInteger(const NumericKeyColumn& column, int64_t value, uint8_t* out) {
  switch (column.type) {
    case ValueType::TinyInt: out[0] = static_cast<uint8_t>(value); return;
    case ValueType::SmallInt: Put(out, static_cast<uint16_t>(value)); return;
    case ValueType::Bigint: Put(out, value); return;
    default: Put(out, static_cast<uint32_t>(value)); return;
  }
}

void PutDouble(uint8_t* out, double value) { Put(out, value == 0.0 ? 0.0 : value); }

// The top bit of an integer column's width, flipped in unsigned values.
uint64_t TopBit(ValueType type) {
  switch (type) {
    case ValueType::TinyInt: return UINT64_C(1) << 7;
    case ValueType::SmallInt: return UINT64_C(1) << 15;
    case ValueType::Bigint: return UINT64_C(1) << 63;
    default: return UINT64_C(1) << 31;
  }
}

// The largest unsigned value of an integer column's width.
uint64_t UnsignedTop(ValueType type) { return type == ValueType::Bigint ? UINT64_MAX : (TopBit(type) << 1) - 1; }

// A value in an unsigned column's range: below 0 as 0, above it as its top.
bool UnsignedOf(const NumericKeyColumn& column, const ValueCell& value, uint64_t* out) {
  const uint64_t top = UnsignedTop(column.type);
  switch (value.type) {
    case ValueType::Int: case ValueType::Time: case ValueType::Date: {
      const int64_t v = value.Int();
      *out = v < 0 ? 0 : (static_cast<uint64_t>(v) > top ? top : static_cast<uint64_t>(v));
      return true;
    }
    case ValueType::Bigint: {
      const int64_t v = value.Bigint();
      if (v < 0 && !IsUnsignedBigint(value)) {
        *out = 0;
        return true;
      }
      *out = static_cast<uint64_t>(v) > top ? top : static_cast<uint64_t>(v);
      return true;
    }
    case ValueType::Double: case ValueType::DateTime: {
      const double v = value.Double();
      if (std::isnan(v) || v <= 0) {
        *out = 0;
      } else {
        *out = v >= static_cast<double>(top) ? top : static_cast<uint64_t>(v);
      }
      return true;
    }
    default: return false;
  }
}

int32_t EncodeUnsignedCell(const NumericKeyColumn& column, const ValueCell& value, uint8_t* out) {
  if (value.type == ValueType::Null) {
    WriteNumericNull(column, out);
    return kOk;
  }
  uint64_t number = 0;
  if (!UnsignedOf(column, value, &number)) return kInvalidDataType;
  PutInteger(column, static_cast<int64_t>(number ^ TopBit(column.type)), out);
  return kOk;
}

uint64_t LoadUnsigned(ValueType type, const uint8_t* bytes) {
  switch (type) {
    case ValueType::TinyInt: return bytes[0];
    case ValueType::SmallInt: return Load<uint16_t>(bytes);
    case ValueType::Bigint: return Load<uint64_t>(bytes);
    default: return Load<uint32_t>(bytes);
  }
}

void DecodeUnsignedBytes(const NumericKeyColumn& column, const uint8_t* bytes, ValueCell& cell) {
  const uint64_t number = LoadUnsigned(column.type, bytes) ^ TopBit(column.type);
  cell = UnsignedNumberCell(number, column.type == ValueType::Bigint);
}

int32_t EncodeFourByteCell(const NumericKeyColumn& column, const ValueCell& value, uint8_t* out) {
  int32_t bits = value.Int();
  if (IsDoubleType(column.type)) {
    double number = static_cast<double>(bits);
    if (value.type == ValueType::Date) number = DayNumberOfDate(Load<DateParts>(value.payload));
    if (value.type == ValueType::Time) number = DaysOfTime(Load<TimeParts>(value.payload));
    PutDouble(out, number);
    return kOk;
  }
  PutInteger(column, bits, out);
  return kOk;
}

int32_t EncodeDoubleCell(const NumericKeyColumn& column, double value, uint8_t* out) {
  switch (column.type) {
    case ValueType::Double: case ValueType::DateTime: PutDouble(out, value); return kOk;
    case ValueType::Time: return kInvalidDataType;
    case ValueType::Date: {
      DateParts date{};
      if (!DayNumberToDate(value, &date)) return kInvalidDataType;
      Put(out, date);
      return kOk;
    }
    case ValueType::Bigint: PutInteger(column, TruncateDouble(value, INT64_MIN, INT64_MAX), out); return kOk;
    default: PutInteger(column, TruncateDouble(value, INT32_MIN, INT32_MAX), out); return kOk;
  }
}

int32_t EncodeDecimalCell(const NumericKeyColumn& column, const ValueCell& value, uint8_t* out) {
  if (column.type != ValueType::Decimal) return kInvalidDataType;
  unsigned char packed[kPackedDecimalMaxSize] = {};
  int32_t length = 0;
  if (PackDecimalWithScale(value, column.precision, kKeepScale, packed, &length) != kOk) return kInvalidDataType;
  int32_t width = NumericColumnWidth(column);
  if (length > width) return kInvalidDataType;
  std::memset(out, 0, static_cast<size_t>(width));
  std::memcpy(out, packed, static_cast<size_t>(length));
  return kOk;
}

int32_t CompareDecimals(const NumericKeyColumn& column, const uint8_t* a, const uint8_t* b) {
  size_t width = static_cast<size_t>(NumericColumnWidth(column));
  DecimalValue x{};
  DecimalValue y{};
  bool x_read = UnpackDecimal(a, width, x) == kOk;
  bool y_read = UnpackDecimal(b, width, y) == kOk;
  // Bytes that are no packed value order below every value, by their bytes.
  if (!x_read || !y_read) return x_read == y_read ? Sign(std::memcmp(a, b, width), 0) : (x_read ? 1 : -1);
  int order = DecimalCompare(x, y);
  return order == kDecimalCompareUnordered ? 0 : order;
}

}  // namespace

int32_t NumericColumnWidth(const NumericKeyColumn& column) {
  switch (column.type) {
    case ValueType::Int: case ValueType::Time: case ValueType::Date: return 4;
    case ValueType::Bigint: case ValueType::Double: case ValueType::DateTime: return 8;
    case ValueType::TinyInt: return 1;
    case ValueType::SmallInt: return 2;
    case ValueType::Decimal: return GetDecimalStoreSize(column.precision);
    default: return 0;
  }
}

bool NullSharesMinimum(ValueType type) {
  return type == ValueType::Int || type == ValueType::TinyInt || type == ValueType::SmallInt ||
         type == ValueType::Bigint;
}

bool IsUnsignedInteger(const NumericKeyColumn& column) { return column.is_unsigned && NullSharesMinimum(column.type); }

void WriteNumericNull(const NumericKeyColumn& column, uint8_t* out) {
  switch (column.type) {
    case ValueType::Decimal: {
      int32_t width = NumericColumnWidth(column);
      std::memset(out, 0, static_cast<size_t>(width));
      out[0] = static_cast<uint8_t>((width - 2) | kPackedNullHeader);
      out[1] = kPackedNullScale;
      return;
    }
    case ValueType::Double: case ValueType::DateTime: Put(out, INT64_MIN); return;
    case ValueType::Bigint: Put(out, INT64_MIN); return;
    case ValueType::TinyInt: out[0] = 0x80; return;
    case ValueType::SmallInt: Put(out, INT16_MIN); return;
    default: Put(out, INT32_MIN); return;
  }
}

void WriteNumericMax(const NumericKeyColumn& column, uint8_t* out) {
  switch (column.type) {
    case ValueType::Decimal: {
      int32_t width = NumericColumnWidth(column);
      unsigned char packed[kPackedDecimalMaxSize] = {};
      int32_t length = PackDecimalMax(column.precision, packed);
      std::memset(out, 0, static_cast<size_t>(width));
      std::memcpy(out, packed, static_cast<size_t>(length < width ? length : width));
      return;
    }
    case ValueType::Double: case ValueType::DateTime: Put(out, INT64_C(0x7FEFFFFFFFFFFFFF)); return;
    case ValueType::Bigint: Put(out, INT64_MAX); return;
    case ValueType::TinyInt: out[0] = 0x7F; return;
    case ValueType::SmallInt: Put(out, INT16_MAX); return;
    default: Put(out, INT32_MAX); return;
  }
}

// Every key compare asks both questions of every column: the fixed-width
// patterns are compared as the numbers they are, without writing them out.
bool IsNumericNull(const NumericKeyColumn& column, const uint8_t* bytes) {
  switch (column.type) {
    case ValueType::Decimal: {
      uint8_t pattern[kPackedDecimalMaxSize];
      WriteNumericNull(column, pattern);
      return std::memcmp(pattern, bytes, static_cast<size_t>(NumericColumnWidth(column))) == 0;
    }
    case ValueType::Double: case ValueType::DateTime: case ValueType::Bigint: return Load<int64_t>(bytes) == INT64_MIN;
    case ValueType::TinyInt: return bytes[0] == 0x80;
    case ValueType::SmallInt: return Load<int16_t>(bytes) == INT16_MIN;
    default: return Load<int32_t>(bytes) == INT32_MIN;
  }
}

bool IsNumericMax(const NumericKeyColumn& column, const uint8_t* bytes) {
  switch (column.type) {
    case ValueType::Decimal: {
      uint8_t mark[kPackedDecimalMaxSize];
      WriteNumericMax(column, mark);
      return std::memcmp(mark, bytes, static_cast<size_t>(NumericColumnWidth(column))) == 0;
    }
    case ValueType::Double: case ValueType::DateTime: return Load<int64_t>(bytes) == INT64_C(0x7FEFFFFFFFFFFFFF);
    case ValueType::Bigint: return Load<int64_t>(bytes) == INT64_MAX;
    case ValueType::TinyInt: return bytes[0] == 0x7F;
    case ValueType::SmallInt: return Load<int16_t>(bytes) == INT16_MAX;
    default: return Load<int32_t>(bytes) == INT32_MAX;
  }
}

int32_t EncodeNumericValue(const NumericKeyColumn& column, const ValueCell& value, uint8_t* out) {
  if (NumericColumnWidth(column) == 0) return kInvalidDataType;
  if (IsUnsignedInteger(column)) return EncodeUnsignedCell(column, value, out);
  switch (value.type) {
    case ValueType::Null: WriteNumericNull(column, out); return kOk;
    case ValueType::Int: case ValueType::Time: case ValueType::Date:
      if (column.type == ValueType::Decimal) return kInvalidDataType;
      return EncodeFourByteCell(column, value, out);
    case ValueType::Bigint:
      if (column.type == ValueType::Decimal) return kInvalidDataType;
      if (IsDoubleType(column.type)) {
        PutDouble(out, static_cast<double>(value.Bigint()));
        return kOk;
      }
      PutInteger(column, value.Bigint(), out);
      return kOk;
    case ValueType::Double: case ValueType::DateTime:
      if (column.type == ValueType::Decimal) return kInvalidDataType;
      return EncodeDoubleCell(column, value.Double(), out);
    case ValueType::Decimal: return EncodeDecimalCell(column, value, out);
    default: return kInvalidDataType;
  }
}

void DecodeNumericValue(const NumericKeyColumn& column, const uint8_t* bytes, ValueCell& cell) {
  if (IsNumericNull(column, bytes)) {
    cell = NullCell();
    return;
  }
  DecodeNumericBytes(column, bytes, cell);
}

void DecodeNumericBytes(const NumericKeyColumn& column, const uint8_t* bytes, ValueCell& cell) {
  if (IsUnsignedInteger(column)) {
    DecodeUnsignedBytes(column, bytes, cell);
    return;
  }
  switch (column.type) {
    case ValueType::TinyInt: cell = IntCell(static_cast<int8_t>(bytes[0])); return;
    case ValueType::SmallInt: cell = IntCell(Load<int16_t>(bytes)); return;
    case ValueType::Int: cell = IntCell(Load<int32_t>(bytes)); return;
    case ValueType::Date: cell = DateCell(Load<DateParts>(bytes)); return;
    case ValueType::Time: cell = TimeCell(Load<TimeParts>(bytes)); return;
    case ValueType::Bigint: cell = BigintCell(Load<int64_t>(bytes)); return;
    case ValueType::Double: case ValueType::DateTime: cell = DoubleCell(Load<double>(bytes), column.type); return;
    case ValueType::Decimal:
      cell = ValueCell{};
      if (UnpackDecimal(bytes, static_cast<size_t>(NumericColumnWidth(column)), cell) != kOk) cell = NullCell();
      return;
    default: cell = NullCell(); return;
  }
}

int32_t CompareNumericStored(const NumericKeyColumn& column, const uint8_t* a, const uint8_t* b) {
  switch (column.type) {
    case ValueType::TinyInt: return Sign(static_cast<int8_t>(a[0]), static_cast<int8_t>(b[0]));
    case ValueType::SmallInt: return Sign(Load<int16_t>(a), Load<int16_t>(b));
    case ValueType::Bigint: return Sign(Load<int64_t>(a), Load<int64_t>(b));
    case ValueType::Double: case ValueType::DateTime: {
      bool a_null = IsNumericNull(column, a);
      bool b_null = IsNumericNull(column, b);
      if (a_null || b_null) return a_null == b_null ? 0 : (a_null ? -1 : 1);
      return Sign(Load<double>(a), Load<double>(b));
    }
    case ValueType::Decimal: {
      bool a_null = IsNumericNull(column, a);
      bool b_null = IsNumericNull(column, b);
      if (a_null || b_null) return a_null == b_null ? 0 : (a_null ? -1 : 1);
      return CompareDecimals(column, a, b);
    }
    default: return Sign(Load<int32_t>(a), Load<int32_t>(b));
  }
}

bool NumericKeyColumns::Init(const NumericKeyColumn* columns, int32_t count) {
  if (count < 1 || count > kMaxKeyConditions || columns[count - 1].type != ValueType::Bigint) return false;
  int32_t offset = 0;
  for (int32_t i = 0; i < count; ++i) {
    int32_t width = NumericColumnWidth(columns[i]);
    if (width == 0) return false;
    columns_[i] = columns[i];
    offsets_[i] = offset;
    offset += width;
  }
  count_ = count;
  width_ = offset;
  return true;
}

}  // namespace trelun
