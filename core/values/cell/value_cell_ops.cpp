#include "core/values/cell/value_cell_ops.h"

#include <cstdlib>

namespace trelun {

namespace value_detail {

void DropOldText(ValueCell& cell) {
  if (!ValueCell::HoldsBuffer(cell.type)) return;
  if (cell.owner == kOwnsBuffer) {
    std::free(cell.MutableText());
    cell.owner = 0;
  }
  cell.StoreText(nullptr);
  cell.length = 0;
}

}  // namespace value_detail

namespace {

using value_detail::DropOldText;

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
  reserved3 = 0;
}

void ValueCell::Clear() {
  if (type == ValueType::None) return;
  if (HoldsBuffer(type)) {
    DropOldText(*this);
  } else if (type == ValueType::Decimal) {
    SetPrecision(0);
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
      std::memcpy(&destination, &source, kDecimalCellBytes);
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

}  // namespace trelun
