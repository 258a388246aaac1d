#include "core/encoding/log_field_value.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/values/cell/value_cell_ops.h"
#include "core/values/decimal/packed_decimal.h"

namespace trelun {
namespace {

inline constexpr uint8_t kLongTextLength = 255;

// Bounded reading of the bytes after the column number.
class FieldReader {
 public:
  FieldReader(const unsigned char* encoded, size_t size) : m_base(encoded), m_size(size), m_pos(1) {}

  bool Has(size_t n) const { return n <= m_size - m_pos; }
  const unsigned char* Take(size_t n) {
    const unsigned char* p = m_base + m_pos;
    m_pos += n;
    return p;
  }
  template <typename T>
  bool Read(T& v) {
    if (!Has(sizeof v)) return false;
    std::memcpy(&v, Take(sizeof v), sizeof v);
    return true;
  }
  // Bytes counted from the byte after the column number.
  const unsigned char* At(int64_t offset, int64_t length) const {
    if (offset < 0 || length < 0 || static_cast<uint64_t>(offset + length) > m_size - 1) return nullptr;
    return m_base + 1 + offset;
  }
  uint32_t Used() const { return static_cast<uint32_t>(m_pos); }

 private:
  const unsigned char* m_base;
  size_t m_size;
  size_t m_pos;
};

template <typename T, typename Set>
[[nodiscard]] int32_t DecodeFixed(FieldReader& reader, Set set) {
  T v;
  if (!reader.Read(v)) return kInvalidData;
  set(v);
  return kOk;
}

[[nodiscard]] int32_t DecodeText(FieldReader& reader, ValueType type, ValueCell& cell) {
  uint8_t first;
  if (!reader.Read(first)) return kInvalidData;
  if (first == 0) {
    SetValueNull(cell);
    return kOk;
  }
  uint32_t length = first;
  if (first == kLongTextLength && !reader.Read(length)) return kInvalidData;
  if (!reader.Has(length)) return kInvalidData;
  const unsigned char* bytes = reader.Take(length);
  if (type == ValueType::Blob) {
    SetBlobValue(cell, bytes, length);
  } else {
    cell.SetStringRef(reinterpret_cast<const char*>(bytes), length, 0);
  }
  return kOk;
}

[[nodiscard]] int32_t DecodeJson(FieldReader& reader, CTrelunBufferPool& arena, ValueCell& cell) {
  uint32_t reserved;
  int32_t offset;
  int32_t length;
  if (!reader.Read(reserved) || !reader.Read(offset) || !reader.Read(length)) return kInvalidData;
  if (length <= 0) {
    SetValueNull(cell);
    return kOk;
  }
  const unsigned char* text = reader.At(offset, length);
  if (text == nullptr) return kInvalidData;
  auto* copy = static_cast<char*>(arena.Alloc(static_cast<uint32_t>(length) + 1));
  if (copy == nullptr) return kOutOfMemory;
  std::memcpy(copy, text, static_cast<size_t>(length));
  copy[length] = '\0';
  cell.SetStringRef(copy, static_cast<uint32_t>(length) + 1, 0);
  return kOk;
}

[[nodiscard]] int32_t DecodeDecimal(FieldReader& reader, ValueCell& cell) {
  uint8_t header;
  if (!reader.Read(header)) return kInvalidData;
  const size_t bytes = ((header & kPackedHasScale) ? 1 : 0) + (header & kPackedClassMask);
  if (!reader.Has(bytes)) return kInvalidData;
  const unsigned char* packed = reader.Take(bytes) - 1;
  return UnpackDecimal(packed, bytes + 1, cell);
}

bool IsSetColumn(const TableFieldInfo& column) {
  const auto set = static_cast<uint8_t>(ValueType::Set);
  return column.m_nValueType == set || (column.m_nValueType == 0 && column.m_nMySQLType == kMySqlTypeSet);
}

[[nodiscard]] int32_t DecodeSet(FieldReader& reader, const TableFieldInfo* column, ValueCell& cell) {
  if (column == nullptr) return kNullArgument;
  if (!IsSetColumn(*column)) return kInvalidFieldNumber;
  switch (GetSetMaskBytes(*column)) {
    case 1:
      return DecodeFixed<uint8_t>(reader, [&cell](uint8_t v) { cell.SetIntFromUint8(v); });
    case 2:
      // A mask, not a number: member 16 must not read as a negative value.
      return DecodeFixed<uint16_t>(reader, [&cell](uint16_t v) { SetValueInt(cell, v); });
    case 4:
      return DecodeFixed<int32_t>(reader, [&cell](int32_t v) { SetValueInt(cell, v); });
    case 8:
      return DecodeFixed<uint64_t>(reader, [&cell](uint64_t v) { cell.SetBigintFlagged(v); });
    default:
      return kInvalidData;
  }
}

[[nodiscard]] int32_t DecodeByType(FieldReader& reader, CTrelunBufferPool& arena, ValueType type,
                                   const TableFieldInfo* column, ValueCell& cell) {
  switch (type) {
    case ValueType::Int:
      return DecodeFixed<int32_t>(reader, [&cell](int32_t v) { SetValueInt(cell, v); });
    case ValueType::Bigint:
      return DecodeFixed<int64_t>(reader, [&cell](int64_t v) { SetValueBigint(cell, v); });
    case ValueType::Double:
    case ValueType::DateTime:
      return DecodeFixed<double>(reader, [&cell, type](double v) { cell.SetDouble(v, type); });
    case ValueType::Char:
    case ValueType::Varchar:
    case ValueType::Clob:
    case ValueType::Blob:
      return DecodeText(reader, type, cell);
    case ValueType::Time:
      return DecodeFixed<TimeParts>(reader, [&cell](TimeParts v) { cell.SetTime(v); });
    case ValueType::Date:
      return DecodeFixed<DateParts>(reader, [&cell](DateParts v) { cell.SetDate(v); });
    case ValueType::Json:
      return DecodeJson(reader, arena, cell);
    case ValueType::TinyInt:
      return DecodeFixed<int8_t>(reader, [&cell](int8_t v) { cell.SetIntFrom8(v); });
    case ValueType::SmallInt:
    case ValueType::Enum:
      return DecodeFixed<int16_t>(reader, [&cell](int16_t v) { cell.SetIntFrom16(v); });
    case ValueType::Decimal:
      return DecodeDecimal(reader, cell);
    case ValueType::Set:
      return DecodeSet(reader, column, cell);
    default:
      SetValueNull(cell);
      return kOk;
  }
}

}  // namespace

int32_t DecodeLogFieldValue(CTrelunBufferPool& arena, const ObjectColumns& object, const unsigned char* encoded,
                            size_t size, ValueCell& cell, DecodedFieldValue* decoded) {
  if (encoded == nullptr || size < 1) return kInvalidData;
  const uint8_t number = encoded[0];
  uint8_t column;
  ValueType type;
  const TableFieldInfo* definition = nullptr;
  if (number == kExtraJsonColumn) {
    column = object.columnCount;
    type = ValueType::Json;
  } else {
    if (number == 0 || number > object.columnCount || object.fields == nullptr) return kInvalidFieldNumber;
    column = number;
    type = static_cast<ValueType>(object.fields[number - 1].m_nValueType);
    if (object.definitions != nullptr) definition = &object.definitions[number - 1];
  }
  FieldReader reader(encoded, size);
  const int32_t code = DecodeByType(reader, arena, type, definition, cell);
  if (code != kOk) return code;
  if (decoded != nullptr) {
    decoded->column = column;
    decoded->size = reader.Used();
  }
  return kOk;
}

}  // namespace trelun
