#include "core/values/value_cell_ops.h"

#include <cstdlib>

#include "core/dates/date_text_parse.h"
#include "core/values/decimal_text.h"
#include "core/values/fixed_value_width.h"
#include "core/values/number_text.h"
#include "core/values/packed_decimal.h"
#include "core/values/value_conversions.h"

namespace trelun {
namespace {

// What every setter does first: an owned buffer of the old value is
// released, and an old text value loses its pointer and length.
void DropOldText(ValueCell& cell) {
  if (!ValueCell::HoldsBuffer(cell.type)) return;
  if (cell.owner == kOwnsBuffer) {
    std::free(cell.MutableText());
    cell.owner = 0;
  }
  cell.StoreText(nullptr);
  cell.length = 0;
}

bool IsEmptyKind(ValueType t) {
  return t == ValueType::None || t == ValueType::Null || t == ValueType::ForeignRow ||
         t == ValueType::NoRow;
}

// The destination is cleared unless it is empty or already of the source's
// type.
void PrepareDestination(ValueCell& destination, const ValueCell& source) {
  if (!IsEmptyKind(destination.type) && destination.type != source.type) destination.Clear();
}

}  // namespace

void ValueCell::SetDouble(double v, ValueType t) {
  DropOldText(*this);
  type = t;
  StoreDouble(v);
}

void ValueCell::SetIntFrom8(int8_t v) { SetValueInt(*this, v); }
void ValueCell::SetIntFrom16(int16_t v) { SetValueInt(*this, v); }
void ValueCell::SetIntFromUint8(uint8_t v) { SetValueInt(*this, v); }

void ValueCell::SetBigintFlagged(uint64_t mask) {
  SetValueBigint(*this, static_cast<int64_t>(mask));
  sign = 255;
}

void ValueCell::SetDate(DateParts d) {
  DropOldText(*this);
  type = ValueType::Date;
  std::memcpy(payload, &d, sizeof d);
}

void ValueCell::SetTime(TimeParts t) {
  DropOldText(*this);
  type = ValueType::Time;
  std::memcpy(payload, &t, sizeof t);
}

void ValueCell::SetStringRef(const char* text, uint32_t len, uint8_t collation_code) {
  DropOldText(*this);
  type = ValueType::Varchar;
  StoreText(text);
  length = len;
  collation = collation_code;
  owner = 0;
  capacity = 0;
}

void ValueCell::Clear() {
  if (type == ValueType::None) return;
  if (HoldsBuffer(type)) {
    DropOldText(*this);
  } else if (type == ValueType::Decimal) {
    owner = 0;
  } else {
    ClearPayload();
  }
  type = ValueType::None;
}

void ValueCell::ReleaseBuffer() {
  if (!OwnsBuffer()) return;
  std::free(MutableText());
  StoreText(nullptr);
  owner = 0;
}

int32_t ValueCell::EnsureType(CTrelunBufferPool* pool, ValueType target, const TableFieldInfo* column) {
  if (type == target || target == ValueType::Json || type == ValueType::None || type == ValueType::Null) {
    return kOk;
  }
  if (type == ValueType::Int && (target == ValueType::TinyInt || target == ValueType::SmallInt)) return kOk;
  if (type == ValueType::Varchar && (target == ValueType::Char || target == ValueType::Clob)) return kOk;
  return ConvertValueForColumn(*this, pool, target, column);
}

void SetValueNull(ValueCell& cell) {
  if (cell.type == ValueType::Null) return;
  if (cell.type == ValueType::None) {
    cell.type = ValueType::Null;
    cell.length = 0;
    return;
  }
  DropOldText(cell);
  cell.type = ValueType::Null;
  cell.length = 0;
  cell.StoreText(nullptr);
}

void SetValueInt(ValueCell& cell, int32_t v) {
  DropOldText(cell);
  cell.type = ValueType::Int;
  cell.StoreInt(v);
}

void SetValueBigint(ValueCell& cell, int64_t v) {
  DropOldText(cell);
  cell.type = ValueType::Bigint;
  cell.StoreBigint(v);
}

void SetTextValue(ValueCell& cell, char* heap_text, uint32_t length) {
  cell.Clear();
  if (heap_text == nullptr) {
    SetValueNull(cell);
    return;
  }
  cell.type = ValueType::Varchar;
  cell.owner = kOwnsBuffer;
  cell.StoreText(heap_text);
  cell.length = length;
  cell.capacity = 0;
}

void SetBlobValue(ValueCell& cell, const void* bytes, uint32_t length) {
  cell.Clear();
  cell.type = ValueType::Blob;
  cell.owner = 0;
  cell.StoreText(static_cast<const char*>(bytes));
  cell.length = length;
  cell.capacity = 0;
}

void ReleaseValuePair(ValueCell* pair) {
  pair[1].ReleaseBuffer();
  pair[0].ReleaseBuffer();
}

bool ValueArray::Allocate(int32_t n) {
  if (n < 0) return false;
  // The element count sits in the 4 bytes in front of the first cell.
  size_t bytes = sizeof(uint32_t) + sizeof(ValueCell) * static_cast<size_t>(n);
  auto* storage = static_cast<unsigned char*>(std::calloc(1, bytes));
  if (storage == nullptr) return false;
  uint32_t stored = static_cast<uint32_t>(n);
  std::memcpy(storage, &stored, sizeof stored);
  owns = 1;
  count = n;
  cells = reinterpret_cast<ValueCell*>(storage + sizeof(uint32_t));
  return true;
}

void ValueArray::Free() {
  if (owns == 0 || cells == nullptr) return;
  for (int32_t i = 0; i < count; ++i) cells[i].Clear();
  for (int32_t i = 0; i < count; ++i) cells[i].ReleaseBuffer();
  std::free(reinterpret_cast<unsigned char*>(cells) - sizeof(uint32_t));
  cells = nullptr;
}

void FreeValueCellArray(ValueArray& array) {
  for (int32_t i = 0; i < array.count; ++i) array.cells[i].Clear();
}

namespace value_detail {

bool CopyValueShallow(ValueCell& destination, const ValueCell& source) {
  if (&destination == &source) return false;
  PrepareDestination(destination, source);
  switch (source.type) {
    case ValueType::Null:
    case ValueType::ForeignRow:
    case ValueType::NoRow:
      if (ValueCell::HoldsBuffer(destination.type)) DropOldText(destination);
      destination.type = source.type;
      destination.length = 0;
      return false;
    case ValueType::Int:
    case ValueType::Bigint:
      if (ValueCell::HoldsBuffer(destination.type)) DropOldText(destination);
      destination.type = source.type;
      std::memcpy(destination.payload, source.payload, source.type == ValueType::Int ? 4 : 8);
      destination.sign = source.sign;
      // The mark is copied also when it is 0, so that a destination that
      // held an ENUM or SET member before does not keep a stale mark.
      destination.owner = source.owner;
      if (source.owner != 0) {
        destination.SetColumnInfo(source.ColumnInfo());
      } else {
        destination.scale = source.scale;
      }
      return false;
    case ValueType::Double:
    case ValueType::DateTime:
    case ValueType::Time:
    case ValueType::Date:
      if (ValueCell::HoldsBuffer(destination.type)) DropOldText(destination);
      destination.type = source.type;
      std::memcpy(destination.payload, source.payload,
                  source.type == ValueType::Time || source.type == ValueType::Date ? 4 : 8);
      return false;
    case ValueType::NoKey:
      if (ValueCell::HoldsBuffer(destination.type)) DropOldText(destination);
      destination.type = source.type;
      return false;
    case ValueType::Varchar:
    case ValueType::Blob:
    case ValueType::HexLiteral: {
      destination.Clear();
      destination.type = source.type;
      destination.length = source.length;
      destination.owner = 0;
      destination.StoreText(source.Text());
      // The capacity describes a buffer that only the source keeps for
      // reuse; a copy that inherited it could later be written past its end
      // or into the source's buffer.
      destination.capacity = 0;
      if (source.type == ValueType::Varchar) {
        destination.sign = source.sign;
        destination.scale = source.scale;
        destination.collation = source.collation;
      }
      return source.OwnsBuffer() && source.length > 0;
    }
    case ValueType::Json:
      destination.Clear();
      destination.type = source.type;
      destination.StoreText(source.Text());
      destination.length = source.length;
      destination.capacity = source.capacity;
      return false;
    case ValueType::Decimal:
      if (ValueCell::HoldsBuffer(destination.type)) DropOldText(destination);
      std::memcpy(&destination, &source, 24);
      return false;
    default:
      destination.Clear();
      return false;
  }
}

}  // namespace value_detail

void DuplicateValue(ValueCell& destination, const ValueCell& source) {
  if (&destination == &source) return;
  switch (source.type) {
    case ValueType::Int:
    case ValueType::Bigint:
      PrepareDestination(destination, source);
      if (ValueCell::HoldsBuffer(destination.type)) DropOldText(destination);
      destination.type = source.type;
      std::memcpy(destination.payload, source.payload, source.type == ValueType::Int ? 4 : 8);
      destination.sign = source.sign;
      destination.owner = 0;  // the ENUM or SET mark is not carried over
      return;
    case ValueType::Double:
    case ValueType::DateTime:
    case ValueType::Time:
    case ValueType::Date:
    case ValueType::NoKey:
    case ValueType::Null:
    case ValueType::ForeignRow:
    case ValueType::NoRow:
    case ValueType::Decimal:
    case ValueType::Json:
      value_detail::CopyValueShallow(destination, source);
      return;
    case ValueType::Varchar:
    case ValueType::Blob:
    case ValueType::HexLiteral:
      break;
    default:
      destination.Clear();
      return;
  }
  if (!value_detail::CopyValueShallow(destination, source)) return;
  // The copy is exactly the source's length; text gets a NUL after it so
  // that it can be read as a C string without running past the buffer.
  const bool terminate = source.type != ValueType::Blob;
  auto* copy = static_cast<char*>(std::malloc(source.length + (terminate ? 1 : 0)));
  if (copy == nullptr) {
    SetValueNull(destination);
    return;
  }
  std::memcpy(copy, source.Text(), source.length);
  if (terminate) copy[source.length] = '\0';
  destination.StoreText(copy);
  destination.owner = kOwnsBuffer;
}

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

uint8_t GetTypeStorageClass(ValueType type) {
  switch (type) {
    case ValueType::Int:
    case ValueType::Bigint:
    case ValueType::Double:
    case ValueType::DateTime:
    case ValueType::Time:
    case ValueType::Date:
    case ValueType::TinyInt:
    case ValueType::SmallInt:
    case ValueType::Decimal:
      return kStorageFixed;
    case ValueType::Char:
    case ValueType::Varchar:
    case ValueType::Clob:
    case ValueType::Blob:
      return kStorageVariable;
    case ValueType::Null:
      return kStorageNull;
    default:
      return 0;
  }
}

bool ParseTextValue(ValueCell& cell, ValueType target) {
  if (cell.type != ValueType::Varchar) return false;
  std::string_view text(cell.Text() == nullptr ? "" : cell.Text(), cell.Text() == nullptr ? 0 : cell.length);
  // The text's own bytes 4-6 (flag, width, collation) do not describe a
  // number.
  auto as_number = [&cell]() {
    DropOldText(cell);
    cell.sign = 0;
    cell.scale = 0;
    cell.collation = 0;
  };
  switch (target) {
    case ValueType::Int:
    case ValueType::TinyInt:
    case ValueType::SmallInt: {
      int32_t v = TextToInt(text);
      as_number();
      SetValueInt(cell, v);
      return true;
    }
    case ValueType::Bigint: {
      int64_t v = TextToBigint(text);
      as_number();
      SetValueBigint(cell, v);
      return true;
    }
    case ValueType::Double: {
      double v = TextToDouble(text);
      as_number();
      cell.SetDouble(v, ValueType::Double);
      return true;
    }
    case ValueType::Decimal: {
      ValueCell parsed{};
      DecimalFromText(text, parsed);
      // The text is released only after it has been read.
      DropOldText(cell);
      std::memcpy(&cell, &parsed, 24);
      return true;
    }
    case ValueType::DateTime:
    case ValueType::Date:
    case ValueType::Time: {
      ValueCell parsed{};
      ParseDateTextValue(text.data(), static_cast<uint32_t>(text.size()), target, parsed);
      DropOldText(cell);
      std::memcpy(&cell, &parsed, 16);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace trelun
