#include "core/encoding/stored_payload.h"

#include <bit>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/values/cell/fixed_value_width.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/value_cell_ops.h"
#include "core/values/decimal/packed_decimal.h"

namespace trelun {

// Payloads are copied as the cell holds them; stored forms are little-endian.
static_assert(std::endian::native == std::endian::little);

namespace {

template <typename T>
T ReadLittleEndian(const unsigned char* source) {
  T v;
  std::memcpy(&v, source, sizeof v);
  return v;
}

}  // namespace

int32_t StoreToBuffer(unsigned char* destination, const ValueCell& cell, int32_t* written) {
  int32_t size = 0;
  int32_t code = kOk;
  switch (cell.type) {
    case ValueType::Int:
    case ValueType::Time:
    case ValueType::Date:
    case ValueType::Bigint:
    case ValueType::Double:
    case ValueType::DateTime:
      size = static_cast<int32_t>(FixedValueWidth(cell.type));
      std::memcpy(destination, cell.payload, static_cast<size_t>(size));
      break;
    case ValueType::Varchar:
    case ValueType::Blob:
    case ValueType::Json:
      size = static_cast<int32_t>(cell.length);
      if (size > 0) std::memcpy(destination, cell.Text(), cell.length);
      break;
    case ValueType::Null:
      break;
    case ValueType::Decimal: {
      // Packed into a full-size scratch first: the destination is sized by
      // GetValueDataSize and need not hold the packer's maximum.
      unsigned char packed[kPackedDecimalMaxSize];
      code = PackDecimal(cell, packed, &size);
      if (code != kOk) size = 0;
      if (size > 0) std::memcpy(destination, packed, static_cast<size_t>(size));
      break;
    }
    default:
      code = kInvalidDataType;
      break;
  }
  if (written != nullptr) *written = size;
  return code;
}


int32_t LoadFromBuffer(ValueType type, const unsigned char* source, uint32_t length, ValueCell& cell) {
  cell.Clear();
  if (length < FixedValueWidth(type)) return kInvalidData;
  switch (type) {
    case ValueType::Int:
      SetValueInt(cell, ReadLittleEndian<int32_t>(source));
      return kOk;
    case ValueType::Bigint:
      SetValueBigint(cell, ReadLittleEndian<int64_t>(source));
      return kOk;
    case ValueType::Double:
    case ValueType::DateTime:
      cell.SetDouble(ReadLittleEndian<double>(source), type);
      return kOk;
    case ValueType::Varchar:
      cell.SetStringRef(reinterpret_cast<const char*>(source), length, 0);
      return kOk;
    case ValueType::Blob:
      SetBlobValue(cell, source, length);
      return kOk;
    case ValueType::Json:
      ReplaceValue(cell, BytesCell(ValueType::Json, reinterpret_cast<const char*>(source), length));
      return kOk;
    case ValueType::Null:
      SetValueNull(cell);
      return kOk;
    case ValueType::Time:
      cell.SetTime(ReadLittleEndian<TimeParts>(source));
      return kOk;
    case ValueType::Date:
      cell.SetDate(ReadLittleEndian<DateParts>(source));
      return kOk;
    case ValueType::Decimal:
      return UnpackDecimal(source, length, cell);
    default:
      return kInvalidDataType;
  }
}

ValueType GetBaseValueType(ValueType columnType) {
  switch (columnType) {
    case ValueType::Char:
    case ValueType::Varchar:
    case ValueType::Clob:
    case ValueType::Blob:
      return ValueType::Varchar;
    case ValueType::TinyInt:
    case ValueType::SmallInt:
      return ValueType::Int;
    default:
      return columnType;
  }
}

}  // namespace trelun
