/*
 * Converts between the upper-bound cells of a key and the packed record a node stores. Writing
 * takes two passes over the same cells: GetKeyRecordLength sums the column sizes, then
 * BuildKeyRecord fills a buffer of exactly that length, both through ColumnData so that the sizes
 * agree. Reading starts with StoredRecordLength, which checks the record as a whole, and goes on
 * with ReadKeyRecordField, which checks one column. No flag stores the directory width; it follows
 * from the total length.
 */
#include "server/storage/btree/disk_key_record.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/session/statement_records.h"
#include "core/text/collation_ids.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/text_order_of.h"
#include "core/values/decimal/packed_decimal.h"
#include "server/storage/btree/numeric_key_columns.h"

namespace trelun {
namespace {

constexpr int32_t kTextHeader = 2;
constexpr uint16_t kLargestDirectoryOffset = 0x3FFF;

bool IsNull(const ValueCell& cell) { return cell.type == ValueType::Null || cell.type == ValueType::None; }

bool IsTextCell(const ValueCell& cell) {
  return cell.type == ValueType::Varchar || cell.type == ValueType::Blob || cell.type == ValueType::HexLiteral;
}

NumericKeyColumn AsNumeric(const DiskKeyColumn& column) { return {column.type, 0, 0, column.is_unsigned}; }

bool IsFixedWidth(ValueType type) { return type != ValueType::Decimal && NumericColumnWidth({type, 0, 0}) > 0; }

// Bytes of one column's data, written to out when out is not null.
int32_t ColumnData(const DiskKeyColumn& column, const ValueCell& value, uint8_t* out, int32_t* size) {
  if (IsFixedWidth(column.type)) {
    uint8_t scratch[8];
    // The value is encoded even when only its size is wanted, so one that the column cannot take
    // fails in the sizing pass, before anything is written.
    int32_t code = EncodeNumericValue(AsNumeric(column), value, out != nullptr ? out : scratch);
    *size = NumericColumnWidth(AsNumeric(column));
    return code;
  }
  if (column.type == ValueType::Decimal) {
    if (value.type != ValueType::Decimal) return kInvalidDataType;
    unsigned char packed[kPackedDecimalMaxSize];
    if (PackDecimal(value, packed, size) != kOk) return kInvalidDataType;
    if (out != nullptr) std::memcpy(out, packed, static_cast<size_t>(*size));
    return kOk;
  }
  if (!IsTextCell(value)) return kInvalidDataType;
  // Compared while still unsigned, so a huge length cannot turn negative in the cast below, and
  // length + 1 fits its two bytes.
  if (value.length >= static_cast<uint32_t>(kMaxKeyRecordLength)) return kKeySizeInvalid;
  int32_t length = static_cast<int32_t>(value.length);
  *size = kTextHeader + length + 1;
  if (out != nullptr) {
    // The stored length counts the closing zero: 'ab' is stored as 3 and takes 5 bytes in all.
    StoreRecord(out, static_cast<uint16_t>(length + 1));
    if (length > 0) std::memcpy(out + kTextHeader, value.Text(), static_cast<size_t>(length));
    out[kTextHeader + length] = 0;
  }
  return kOk;
}

int32_t DirectoryWidth(int32_t length) { return length < kWideDirectoryLength ? 1 : 2; }

uint16_t DirectoryEntry(const uint8_t* record, int32_t width, int32_t position) {
  if (width == 1) return record[2 + position];
  return LoadRecord<uint16_t>(record + 2 + 2 * position);
}

}  // namespace

int32_t GetKeyRecordLength(const DiskKeyColumns& columns, const KeyConditionList& list, int32_t* length) {
  int32_t sum = 0;
  for (int32_t i = 0; i < columns.count; ++i) {
    if (i >= list.count || IsNull(list.items[i].high)) continue;
    int32_t size = 0;
    int32_t code = ColumnData(columns.columns[i], list.items[i].high, nullptr, &size);
    if (code != kOk) return code;
    sum += size;
  }
  // The wide form is tried first. With two columns, 249 data bytes give 255 and the wide
  // directory; 248 would give 254, so the narrow form is used and the length is 252. A narrow
  // record thus stays below 255, which lets readers derive the width from the length.
  int32_t n = columns.count;
  *length = sum + 2 * n + 2 >= kWideDirectoryLength ? sum + 2 * n + 2 : sum + n + 2;
  return *length > kMaxKeyRecordLength ? kKeySizeInvalid : kOk;
}

// Needs the same columns and list that produced `length`. For 'ab' and NULL the length is 9: the
// directory holds 4 and 0, and the text fills bytes 4 to 8.
int32_t BuildKeyRecord(const DiskKeyColumns& columns, const KeyConditionList& list, uint8_t* out, int32_t length) {
  int32_t width = DirectoryWidth(length);
  int32_t at = 2 + width * columns.count;
  StoreRecord(out, static_cast<uint16_t>(length));
  for (int32_t i = 0; i < columns.count; ++i) {
    uint16_t offset = 0;
    // Columns beyond the end of the list are stored as NULL, just as the sizing pass leaves them
    // out.
    if (i < list.count && !IsNull(list.items[i].high)) {
      int32_t size = 0;
      if (at > kMaxKeyRecordLength || at > length) return kKeySizeInvalid;
      int32_t code = ColumnData(columns.columns[i], list.items[i].high, out + at, &size);
      if (code != kOk) return code;
      offset = static_cast<uint16_t>(at);
      at += size;
    }
    if (width == 1) {
      // The offset fits one byte because a narrow record is shorter than 255 bytes.
      out[2 + i] = static_cast<uint8_t>(offset);
    } else {
      StoreRecord(out + 2 + 2 * i, offset);
    }
  }
  return at == length ? kOk : kKeySizeInvalid;
}

int32_t StoredRecordLength(const DiskKeyColumns& columns, const uint8_t* record, int32_t room) {
  if (room < 2) return 0;
  int32_t length = LoadRecord<uint16_t>(record);
  if (length > room || length > kMaxKeyRecordLength) return 0;
  // The record must at least hold its directory, since ReadKeyRecordField reads directory entries
  // without checking them against the length.
  if (length < 2 + DirectoryWidth(length) * columns.count) return 0;
  return length;
}

int32_t ReadKeyRecordField(const DiskKeyColumns& columns, const uint8_t* record, int32_t position, ValueCell& cell) {
  if (position < 0 || position >= columns.count) return kKeyLevelInvalid;
  int32_t length = LoadRecord<uint16_t>(record);
  int32_t width = DirectoryWidth(length);
  int32_t offset = DirectoryEntry(record, width, position);
  if (offset == 0) {
    cell = NullCell();
    return kOk;
  }
  if (offset > kLargestDirectoryOffset || offset < 2 + width * columns.count || offset >= length) return kBadArgument;
  const DiskKeyColumn& column = columns.columns[position];
  const uint8_t* data = record + offset;
  // This is the room up to the record's end, not up to the next column's data.
  int32_t room = length - offset;
  if (IsFixedWidth(column.type)) {
    if (NumericColumnWidth(AsNumeric(column)) > room) return kBadArgument;
    DecodeNumericBytes(AsNumeric(column), data, cell);
    return kOk;
  }
  if (column.type == ValueType::Decimal) {
    cell = ValueCell{};
    return UnpackDecimal(data, static_cast<size_t>(room), cell) == kOk ? kOk : kBadArgument;
  }
  if (room < kTextHeader + 1) return kBadArgument;
  int32_t stored = LoadRecord<uint16_t>(data);
  // A stored length of 0 is invalid, as even an empty text counts its closing zero.
  if (stored < 1 || kTextHeader + stored > room) return kBadArgument;
  cell = ValueCell{};
  cell.SetStringRef(reinterpret_cast<const char*>(data + kTextHeader), static_cast<uint32_t>(stored - 1),
                    CollationByteOf(column.text_order, kDefaultCollationId));
  return kOk;
}

}  // namespace trelun
