#include "core/encoding/field_sizes.h"

#include "core/common/result_codes.h"
#include "core/values/cell/fixed_value_width.h"
#include "core/values/cell/value_cell_ops.h"
#include "core/values/decimal/packed_decimal.h"

namespace trelun {

namespace {

// Bytes below which a text carries a one-byte length in the stored forms.
constexpr uint32_t kShortRowTextLimit = 250;
// Longest text whose statistics value carries a one-byte length.
constexpr uint32_t kShortStatTextMax = 250;

}  // namespace

int32_t GetValueDataSize(const ValueCell& cell) {
  switch (cell.type) {
    case ValueType::Varchar:
    case ValueType::Blob:
    case ValueType::Json:
    case ValueType::JsonArray:
      return static_cast<int32_t>(cell.length);
    case ValueType::Decimal:
      return GetDecimalValueStoreSize(cell);
    default:
      return static_cast<int32_t>(FixedValueWidth(cell.type));
  }
}

int32_t GetFieldDataSize(const ValueCell& cell) {
  switch (cell.type) {
    case ValueType::Char:
    case ValueType::Clob:
      return static_cast<int32_t>(cell.length);
    default:
      // A DECIMAL is sized by its declared precision when it has one.
      return GetValueDataSize(cell);
  }
}

int32_t GetStatValueStoreSize(const ValueCell& cell, ValueType column_type) {
  if (cell.type == ValueType::Null || cell.type == ValueType::None) return 0;
  switch (column_type) {
    case ValueType::Char:
    case ValueType::Varchar:
    case ValueType::Clob:
    case ValueType::Json:
      return static_cast<int32_t>(cell.length) + (cell.length > kShortStatTextMax ? 5 : 1);
    case ValueType::TinyInt:
    case ValueType::SmallInt:
      return 1;
    case ValueType::Decimal:
      return GetDecimalValueStoreSize(cell);
    default:
      return static_cast<int32_t>(FixedValueWidth(column_type));
  }
}

int32_t GetRowFieldLength(uint8_t precision, uint32_t length, int32_t* size, ValueType column_type) {
  // A fixed-width entry is its type byte and the payload.
  if (const uint32_t width = FixedValueWidth(column_type); width != 0) {
    *size = static_cast<int32_t>(width) + 1;
    return kOk;
  }
  switch (column_type) {
    case ValueType::Char:
    case ValueType::Varchar:
    case ValueType::Clob:
    case ValueType::Blob:
      *size = static_cast<int32_t>(length) + (length < kShortRowTextLimit ? 2 : 6);
      return kOk;
    case ValueType::Json:
      *size = static_cast<int32_t>(length) + 1;
      return kOk;
    case ValueType::TinyInt:
      *size = 2;
      return kOk;
    case ValueType::SmallInt:
    case ValueType::Enum:
      *size = 3;
      return kOk;
    case ValueType::Decimal:
      *size = GetDecimalStoreSize(precision) + 1;
      return kOk;
    case ValueType::Null:
      return kOk;
    default:
      return kInvalidDataType;
  }
}

}  // namespace trelun
