/*
 * Turns one column of a stored record into a value cell, or hands out its raw bytes. The column
 * readers locate the entry with FindColumnEntry, then tell apart a damaged record, a SET code met
 * on the way, an absent column and a found entry, in that order. GetFieldValue goes on to
 * DecodeEntry, which picks the decoding by column type, while the JSON readers end in
 * DecodeJsonDocument. Those helpers leave the cell untouched where they find no value, so their
 * callers must set it to NULL first. A failed decoding sets it to NULL again, so no half-filled
 * value gets out.
 */
#include "server/storage/records/stored_record_reader.h"

#include <cstdint>
#include <cstring>

#include "core/catalog_base/table_field_info.h"
#include "core/memory/unaligned.h"
#include "core/values/cell/unsigned_bigint.h"
#include "core/values/cell/value_cell_ops.h"
#include "core/values/decimal/packed_decimal.h"
#include "server/storage/records/record_columns.h"
#include "server/storage/records/stored_record_entries.h"
#include "server/storage/records/stored_set_mask.h"

namespace trelun {

namespace {

// Byte 0 of an entry is its column number, so a fixed-width value starts at byte 1, at whatever
// address that falls on; hence the unaligned load. The INT 5 in column 3 lies as 03 05 00 00 00.
template <typename T>
T Value(const uint8_t* entry) {
  return LoadUnaligned<T>(entry, 1);
}

// A short text has its length in byte 1 and its bytes from byte 2. When byte 1 is the marker, the
// length is the four bytes 2 to 5 and the text starts at byte 6. Nothing is copied.
void DecodeText(const uint8_t* entry, ValueType type, ValueCell& cell) {
  uint32_t length = entry[1];
  const uint8_t* bytes = entry + 2;
  if (entry[1] == kLongTextMarker) {
    length = LoadUnaligned<uint32_t>(entry, 2);
    bytes = entry + 6;
  }
  // An empty text is a value (''), never NULL; NULL is an absent entry.
  if (type == ValueType::Blob) {
    // An empty BLOB is passed as a null pointer with length 0, while an empty text below keeps its
    // pointer into the record.
    SetBlobValue(cell, length == 0 ? nullptr : bytes, length);
  } else {
    cell.SetStringRef(reinterpret_cast<const char*>(bytes), length, 0);
  }
}

// The text of the stored document of `size` bytes at `document`.
[[nodiscard]] int32_t DecodeJsonDocument(const uint8_t* document, uint32_t size, ValueCell& cell,
                                         CTrelunBufferPool& pool) {
  StoredJsonHeader header;
  // An unsound header is no error here: the cell stays the NULL that the caller made it, and the
  // result is kOk.
  if (!ReadStoredJsonHeader(document, size, &header)) return kOk;
  const auto length = static_cast<uint32_t>(header.text_length);
  auto* copy = static_cast<char*>(pool.Alloc(length + 1));
  if (copy == nullptr) return kOutOfMemory;
  std::memcpy(copy, document + header.end_offset, length);
  copy[length] = '\0';
  // The length counts the NUL, so the text {} of two bytes gives a cell of length 3.
  cell.SetStringRef(copy, length + 1, 0);
  cell.MarkJsonText();
  return kOk;
}

// The document is the entry without its column number, one byte further on and one byte shorter.
[[nodiscard]] int32_t DecodeJson(const uint8_t* entry, uint32_t size, ValueCell& cell, CTrelunBufferPool& pool) {
  return DecodeJsonDocument(entry + 1, size - 1, cell, pool);
}

// Callers store the number first and mark it afterwards. Without a definition the cell gets the
// mark alone.
void MarkMember(ValueCell& cell, uint8_t mark, const TableFieldInfo* definition) {
  cell.owner = mark;
  if (definition != nullptr) cell.SetColumnInfo(definition);
}

// The mask's width is not in the entry; it follows from the column's definition, so a definition
// that gives none is refused before the entry is read.
[[nodiscard]] int32_t DecodeSet(const uint8_t* entry, const TableFieldInfo* definition, ValueCell& cell) {
  int32_t bytes = 0;
  if (const int32_t code = SetMaskBytesOf(definition, &bytes); code != kOk) return code;
  switch (bytes) {
    case 1:
      SetValueInt(cell, Value<uint8_t>(entry));
      break;
    case 2:
      // A mask, not a number: member 16 must not read as a negative value.
      SetValueInt(cell, Value<uint16_t>(entry));
      break;
    case 4:
      SetValueInt(cell, Value<int32_t>(entry));
      break;
    // Of the widths a SET can have, only 8 bytes is left here.
    default:
      cell.SetBigintFlagged(Value<uint64_t>(entry));
      break;
  }
  MarkMember(cell, kSetMark, definition);
  return kOk;
}

void CarryBitLength(const FieldInfo& field, ValueCell& cell) {
  // A BIT column's integer keeps its bit count as its display width, so it
  // prints as BIT(n); byte 7 of an integer is the ENUM/SET mark.
  if (field.m_nMySQLType == kMySqlTypeBit) cell.scale = static_cast<int8_t>(field.m_nLength);
}

// An UNSIGNED column keeps its value's bits in the signed field of its
// width: read back, the value is the unsigned number (an INT above 2^31 - 1
// becomes a BIGINT; a BIGINT above 2^63 - 1 carries the unsigned mark).
// The cell is NULL (GetFieldValue cleared it), so it is simply replaced.
bool DecodeUnsigned(ValueType type, const uint8_t* entry, ValueCell& cell) {
  // Loading through the unsigned type of the same width keeps the top bit as part of the number:
  // the TINYINT byte FF reads as 255, not -1. Other types return false and leave the cell alone,
  // so the caller decodes them the ordinary way.
  uint64_t number = 0;
  switch (type) {
    case ValueType::TinyInt: number = Value<uint8_t>(entry); break;
    case ValueType::SmallInt: number = Value<uint16_t>(entry); break;
    case ValueType::Int: number = Value<uint32_t>(entry); break;
    case ValueType::Bigint: number = Value<uint64_t>(entry); break;
    default: return false;
  }
  cell = UnsignedNumberCell(number, type == ValueType::Bigint);
  return true;
}

// Expects a column of at least 1, an entry that belongs to it and a cell already NULL.
[[nodiscard]] int32_t DecodeEntry(const ObjectColumns& columns, uint32_t column, const uint8_t* entry,
                                  uint32_t size, ValueCell& cell, CTrelunBufferPool& pool) {
  // Columns count from 1, the field array from 0.
  const FieldInfo& field = columns.fields[column - 1];
  const TableFieldInfo* definition = ColumnDefinitionOf(columns, column);
  const ValueType type = ColumnTypeOf(columns, column);
  // BIT columns stay out of the unsigned path even when declared so, because only the signed cases
  // below carry their bit count into the cell.
  if (definition != nullptr && definition->m_bUnsigned != 0 && field.m_nMySQLType != kMySqlTypeBit &&
      DecodeUnsigned(type, entry, cell)) {
    return kOk;
  }
  switch (type) {
    case ValueType::Int:
      SetValueInt(cell, Value<int32_t>(entry));
      CarryBitLength(field, cell);
      return kOk;
    case ValueType::Bigint:
      SetValueBigint(cell, Value<int64_t>(entry));
      CarryBitLength(field, cell);
      return kOk;
    case ValueType::TinyInt:
      cell.SetIntFrom8(Value<int8_t>(entry));
      CarryBitLength(field, cell);
      return kOk;
    case ValueType::SmallInt:
      cell.SetIntFrom16(Value<int16_t>(entry));
      CarryBitLength(field, cell);
      return kOk;
    case ValueType::Double:
      cell.SetDouble(Value<double>(entry), ValueType::Double);
      return kOk;
    case ValueType::DateTime:
      cell.SetDouble(Value<double>(entry), ValueType::DateTime);
      cell.scale = static_cast<int8_t>(field.m_nScale);
      return kOk;
    case ValueType::Time:
      cell.SetTime(Value<TimeParts>(entry));
      return kOk;
    case ValueType::Date:
      cell.SetDate(Value<DateParts>(entry));
      return kOk;
    // All three text types come out as VARCHAR cells.
    case ValueType::Char:
    case ValueType::Varchar:
    case ValueType::Clob:
      DecodeText(entry, ValueType::Varchar, cell);
      return kOk;
    case ValueType::Blob:
      DecodeText(entry, ValueType::Blob, cell);
      return kOk;
    case ValueType::Json:
      return DecodeJson(entry, size, cell, pool);
    // The packed number has no length of its own: it takes the rest of the entry, and any failure
    // to unpack it counts as a damaged record.
    case ValueType::Decimal:
      if (UnpackDecimal(entry + 1, size - 1, cell) != kOk) return kIncorrectDataFormat;
      return kOk;
    case ValueType::Enum:
      cell.SetIntFrom16(Value<int16_t>(entry));
      MarkMember(cell, kEnumMark, definition);
      return kOk;
    case ValueType::Set:
      return DecodeSet(entry, definition, cell);
    // A type with no decoding here leaves the cell NULL and is no error.
    default:
      return kOk;
  }
}

}  // namespace

int32_t GetFieldValue(const ObjectColumns& columns, RecordView record, uint32_t column, ValueCell& cell,
                      CTrelunBufferPool& pool) {
  SetValueNull(cell);
  // Column 0 and numbers from the extra JSON column upward read as NULL without a look at the
  // record; GetJsonFieldText reads the extra one.
  if (column == 0 || column >= kExtraJsonColumn) return kOk;
  const EntryLookup found = FindColumnEntry(columns, record, column);
  if (found.damaged) return kIncorrectDataFormat;
  if (found.code != kOk) return found.code;
  if (found.entry == nullptr) return kOk;
  const int32_t code = DecodeEntry(columns, column, found.entry, found.size, cell, pool);
  // The decoding may have written to the cell before it failed.
  if (code != kOk) SetValueNull(cell);
  return code;
}

int32_t GetFieldValue(const ObjectInfo& object, RecordView record, uint32_t column, ValueCell& cell,
                      CTrelunBufferPool& pool) {
  return GetFieldValue(ColumnsOfObject(object), record, column, cell, pool);
}

int32_t GetJsonFieldData(const ObjectColumns& columns, RecordView record, uint32_t column,
                         const uint8_t** document) {
  *document = nullptr;
  const EntryLookup found = FindColumnEntry(columns, record, column);
  if (found.damaged) return kFailed;
  if (found.code != kOk) return found.code;
  // A column of another type also gives null with kOk. The pointer lies inside the record and
  // lasts no longer than its bytes.
  if (found.entry != nullptr && ColumnTypeOf(columns, column) == ValueType::Json) *document = found.entry + 1;
  return kOk;
}

int32_t GetJsonFieldText(const ObjectColumns& columns, RecordView record, uint32_t column, ValueCell& cell,
                         CTrelunBufferPool& pool) {
  SetValueNull(cell);
  // The type is tested before the record is searched, so a column of another type reads as NULL
  // even in a damaged record.
  if (ColumnTypeOf(columns, column) != ValueType::Json) return kOk;
  const EntryLookup found = FindColumnEntry(columns, record, column);
  if (found.damaged) return kIncorrectDataFormat;
  if (found.code != kOk || found.entry == nullptr) return found.code;
  const int32_t code = DecodeJson(found.entry, found.size, cell, pool);
  if (code != kOk) SetValueNull(cell);
  return code;
}

// `stored` and `cell` must be different cells, since `cell` is cleared before `stored` is read.
// The value here starts directly with the document, with no column number before it.
int32_t StoredJsonValueText(const ValueCell& stored, ValueCell& cell, CTrelunBufferPool& pool) {
  SetValueNull(cell);
  const auto* bytes = reinterpret_cast<const uint8_t*>(stored.Text());
  if (stored.type != ValueType::Json || bytes == nullptr) return kOk;
  const int32_t code = DecodeJsonDocument(bytes, stored.length, cell, pool);
  if (code != kOk) SetValueNull(cell);
  return code;
}

// The entry is not decoded, so this works for a column of any type.
int32_t GetFieldEntry(const ObjectColumns& columns, RecordView record, uint32_t column, const uint8_t** entry,
                      uint32_t* size) {
  *entry = nullptr;
  *size = 0;
  const EntryLookup found = FindColumnEntry(columns, record, column);
  if (found.damaged) return kRecordSectionsInvalid;
  if (found.code != kOk) return found.code;
  *entry = found.entry;
  *size = found.size;
  return kOk;
}

int32_t GetExtraJsonEntry(const ObjectColumns& columns, RecordView record, const uint8_t** entry, uint32_t* size) {
  return GetFieldEntry(columns, record, kExtraJsonColumn, entry, size);
}

RecordView RecordHeadOf(RecordView record) {
  RecordDirectory directory;
  if (!directory.Read(record)) return {};
  // Without groups there is no first offset to read, and the head comes out empty.
  const uint32_t first = directory.group_count() == 0 ? directory.directory_end() : directory.group_start(0);
  // Both bounds are checked before the subtraction, which is unsigned and would wrap. In a graph
  // node row with 5 one-byte offsets the directory ends at 2 + 5 = 7 and group 0 starts at 23,
  // which leaves a head of 16 bytes.
  if (first < directory.directory_end() || first > record.length) return {};
  return {record.bytes + directory.directory_end(), first - directory.directory_end()};
}

}  // namespace trelun
