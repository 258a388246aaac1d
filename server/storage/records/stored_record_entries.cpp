/*
 * Finds a column's entry in a stored record by walking the entries of one group. FindColumnEntry
 * takes the group's bounds from RecordDirectory, then steps from entry to entry with MeasureEntry,
 * which derives each size from the column's type and, where the length varies, from the value's
 * own bytes. An entry that can't be measured therefore ends the walk, as the next one can't be
 * located. The result points into the record's bytes and is good only as long as they are.
 */
#include "server/storage/records/stored_record_entries.h"

#include <cstring>

#include "core/encoding/field_sizes.h"
#include "core/memory/unaligned.h"
#include "core/values/decimal/packed_decimal.h"
#include "server/storage/records/record_columns.h"
#include "server/storage/records/stored_set_mask.h"

namespace trelun {

bool ReadStoredJsonHeader(const uint8_t* document, uint32_t available, StoredJsonHeader* header) {
  if (available < sizeof(StoredJsonHeader)) return false;
  std::memcpy(header, document, sizeof *header);
  if (header->zero != 0 || header->text_length < 0) return false;
  // The text can't begin inside the header, so a sound document measures at least 12 bytes and 0
  // stays free to mean unsound.
  if (header->end_offset < static_cast<int32_t>(sizeof(StoredJsonHeader))) return false;
  const uint64_t document_size = static_cast<uint64_t>(header->end_offset) + static_cast<uint64_t>(header->text_length);
  return document_size <= available;
}

namespace {

// The value bytes of a text entry after its column byte.
[[nodiscard]] int32_t MeasureText(const uint8_t* value, uint32_t available, uint32_t* size) {
  if (available < 1) return kIncorrectDataFormat;
  uint64_t length = value[0];
  uint64_t prefix = 1;
  if (value[0] == kLongTextMarker) {
    if (available < 5) return kIncorrectDataFormat;
    length = LoadUnaligned<uint32_t>(value, 1);
    prefix = 5;
  }
  // The sum is 64 bits wide because a stored length near 4 GB would wrap in 32 bits and pass this
  // test. A long text of 300 bytes gives 5 + 300 = 305.
  if (prefix + length > available) return kIncorrectDataFormat;
  *size = static_cast<uint32_t>(prefix + length);
  return kOk;
}

[[nodiscard]] int32_t MeasureDecimal(const uint8_t* value, uint32_t available, uint32_t* size) {
  if (available < 1) return kIncorrectDataFormat;
  // The masked part of the first byte counts the bytes that follow, and the flag adds one for the
  // scale: a count of 5 with the flag set makes 1 + 5 + 1 = 7.
  const uint32_t bytes = 1 + (value[0] & kPackedClassMask) + ((value[0] & kPackedHasScale) != 0 ? 1 : 0);
  if (bytes > available) return kIncorrectDataFormat;
  *size = bytes;
  return kOk;
}

// Value bytes after the column byte; 0 for a JSON document whose header is
// unsound.
[[nodiscard]] int32_t MeasureValue(const ObjectColumns& columns, uint32_t column, const uint8_t* value,
                                   uint32_t available, uint32_t* size) {
  const ValueType type = ColumnTypeOf(columns, column);
  switch (type) {
    case ValueType::None:
      return kIncorrectDataFormat;
    case ValueType::Char:
    case ValueType::Varchar:
    case ValueType::Clob:
    case ValueType::Blob:
      return MeasureText(value, available, size);
    case ValueType::Decimal:
      return MeasureDecimal(value, available, size);
    case ValueType::Json: {
      StoredJsonHeader header;
      *size = ReadStoredJsonHeader(value, available, &header)
                  ? static_cast<uint32_t>(header.end_offset) + static_cast<uint32_t>(header.text_length)
                  : 0;
      return kOk;
    }
    case ValueType::Set: {
      int32_t bytes = 0;
      if (const int32_t code = SetMaskBytesOf(ColumnDefinitionOf(columns, column), &bytes); code != kOk) return code;
      *size = static_cast<uint32_t>(bytes);
      break;
    }
    default: {
      int32_t entry = 1;
      // Types without a stored value (and NULL) take the column byte only.
      if (GetRowFieldLength(0, 0, &entry, type) != kOk) entry = 1;
      *size = static_cast<uint32_t>(entry - 1);
      break;
    }
  }
  return *size <= available ? kOk : kIncorrectDataFormat;
}

}  // namespace

int32_t MeasureEntry(const ObjectColumns& columns, const uint8_t* entry, uint32_t available, uint32_t* size) {
  if (available < 1) return kIncorrectDataFormat;
  uint32_t value = 0;
  if (const int32_t code = MeasureValue(columns, entry[0], entry + 1, available - 1, &value); code != kOk) {
    return code;
  }
  // Other types may have 0 value bytes and still make a 1-byte entry, so only JSON turns 0 into an
  // entry size of 0.
  const bool unsound_json = value == 0 && ColumnTypeOf(columns, entry[0]) == ValueType::Json;
  *size = unsound_json ? 0 : value + 1;
  return kOk;
}

EntryLookup FindColumnEntry(const ObjectColumns& columns, RecordView record, uint32_t column) {
  EntryLookup found;
  RecordDirectory directory;
  if (!directory.Read(record)) {
    found.damaged = true;
    return found;
  }
  const bool extra_json = column == kExtraJsonColumn;
  if (column == 0 || directory.group_count() == 0) return found;
  // The extra JSON column is looked up in the last group whatever its slot, so 254 is not divided
  // like the other numbers.
  const uint32_t group = extra_json ? directory.group_count() - 1 : (column - 1) / kColumnsPerGroup;
  if (group >= directory.group_count()) return found;
  GroupSpan span;
  if (!directory.Span(group, &span)) {
    found.damaged = true;
    return found;
  }
  for (uint32_t at = span.begin; at < span.end;) {
    const uint8_t* entry = record.bytes + at;
    // Stopping at a higher number relies on ascending column order within the group; an entry
    // written out of order would read as absent.
    const uint32_t number = entry[0];
    // The ordinary walk stops where the column would have stood; the extra
    // JSON column's walk runs to the group's end.
    if (number == 0 || (!extra_json && number > column)) return found;
    uint32_t size = 0;
    const int32_t code = MeasureEntry(columns, entry, span.end - at, &size);
    if (code == kIncorrectDataFormat) {
      found.damaged = true;
      return found;
    }
    if (code != kOk) {
      found.code = code;
      return found;
    }
    if (size == 0) return found;  // an unsound JSON document ends the walk
    if (number == column) {
      found.entry = entry;
      found.size = size;
      return found;
    }
    // The size is at least 1 here, so the walk moves forward, and MeasureEntry has kept it within
    // the group's end.
    at += size;
  }
  return found;
}

}  // namespace trelun
