/*
 * Encodes one cell as a column byte followed by the value's bytes and appends it to a buffer sized
 * beforehand. AppendFieldEntry measures with EntrySizeOf, claims that many zeroed bytes from
 * RecordOutput, writes the column number and lets WriteValue fill the rest. Measuring and writing
 * go through separate type switches, so the two must agree on the bytes of each type. Cells must
 * already be of the column's type, since text and JSON are copied straight from the cell.
 */
#include "server/storage/records/record_entry_writer.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/encoding/field_sizes.h"
#include "core/memory/unaligned.h"
#include "core/values/conversions/value_accessors.h"
#include "core/values/decimal/packed_decimal.h"
#include "server/storage/records/stored_record_entries.h"
#include "server/storage/records/stored_set_mask.h"

namespace trelun {

bool RecordOutput::AppendBytes(const void* bytes, uint32_t n) {
  if (n == 0) return true;
  // Comparing with the room left, instead of adding n to length, avoids a 32-bit wrap for a huge
  // n. It relies on length not exceeding capacity.
  if (buffer == nullptr || n > capacity - length) return false;
  std::memcpy(buffer + length, bytes, n);
  length += n;
  return true;
}

// The bytes count as written at once, so a caller that fails afterwards must take n off length
// again, as AppendFieldEntry does.
uint8_t* RecordOutput::Claim(uint32_t n) {
  if (buffer == nullptr || n > capacity - length) return nullptr;
  uint8_t* place = buffer + length;
  std::memset(place, 0, n);
  length += n;
  return place;
}

namespace {

// A length that is negative as a signed number counts as empty text; taken unsigned it would ask
// for a copy of 2 GB or more.
uint32_t TextLength(const ValueCell& cell) { return static_cast<int32_t>(cell.length) < 0 ? 0 : cell.length; }

// Packs by the column's precision and scale when the precision is set, otherwise by the cell
// alone. Sizing and writing both come through here, so the same cell gets the same length each
// time.
[[nodiscard]] int32_t PackedDecimal(const EntryColumn& column, const ValueCell& cell, unsigned char* packed,
                                    int32_t* length) {
  const int32_t precision = column.field != nullptr ? column.field->m_nLength : 0;
  const int8_t scale = column.field != nullptr ? static_cast<int8_t>(column.field->m_nScale) : kKeepScale;
  if (precision == 0) return PackDecimal(cell, packed, length);
  return PackDecimalWithScale(cell, precision, scale, packed, length);
}

}  // namespace

int32_t EntrySizeOf(const EntryColumn& column, const ValueCell& cell, uint32_t* size) {
  *size = 0;
  if (IsAbsentValue(cell)) return kOk;
  switch (column.type) {
    case ValueType::Json:
      *size = 1 + cell.length;
      return kOk;
    case ValueType::Set: {
      int32_t bytes = 0;
      if (const int32_t code = SetMaskBytesOf(column.definition, &bytes); code != kOk) return code;
      *size = 1 + static_cast<uint32_t>(bytes);
      return kOk;
    }
    case ValueType::Decimal: {
      // Packed only to learn the length; WriteValue packs the value again into the claimed bytes.
      unsigned char packed[kPackedDecimalMaxSize];
      int32_t length = 0;
      if (const int32_t code = PackedDecimal(column, cell, packed, &length); code != kOk) return code;
      *size = 1 + static_cast<uint32_t>(length);
      return kOk;
    }
    default: {
      int32_t entry = 0;
      if (const int32_t code = GetRowFieldLength(0, TextLength(cell), &entry, column.type); code != kOk) return code;
      *size = static_cast<uint32_t>(entry);
      return kOk;
    }
  }
}

namespace {

void WriteText(uint8_t* place, const ValueCell& cell) {
  const uint32_t length = TextLength(cell);
  // A 249-byte text takes 1 length byte, 250 bytes in all; a 250-byte text takes the marker and 4
  // length bytes, 255 in all.
  if (length < kLongTextFrom) {
    place[0] = static_cast<uint8_t>(length);
    if (length > 0) std::memcpy(place + 1, cell.Text(), length);
  } else {
    place[0] = kLongTextMarker;
    StoreUnaligned(place, 1, length);
    std::memcpy(place + 5, cell.Text(), length);
  }
}

[[nodiscard]] int32_t WriteSet(uint8_t* place, uint32_t bytes, const ValueCell& cell) {
  if (bytes == 8) {
    StoreUnaligned(place, 0, static_cast<uint64_t>(ValueToBigint(cell)));
  } else {
    // The copy reads from a 4-byte mask, so this branch needs bytes to be 4 or fewer. A mask of
    // 0x0105 in 2 bytes is stored as 05 01.
    const auto mask = static_cast<uint32_t>(ValueToInt(cell));
    std::memcpy(place, &mask, bytes);  // little-endian: the low bytes
  }
  return kOk;
}

[[nodiscard]] int32_t WriteValue(uint8_t* place, uint32_t value_bytes, const EntryColumn& column,
                                 const ValueCell& cell) {
  switch (column.type) {
    case ValueType::Int:
      StoreUnaligned(place, 0, ValueToInt(cell));
      return kOk;
    case ValueType::TinyInt:
      StoreUnaligned(place, 0, static_cast<int8_t>(ValueToInt(cell)));
      return kOk;
    case ValueType::SmallInt:
    case ValueType::Enum:
      StoreUnaligned(place, 0, static_cast<int16_t>(ValueToInt(cell)));
      return kOk;
    case ValueType::Bigint:
      StoreUnaligned(place, 0, ValueToBigint(cell));
      return kOk;
    case ValueType::Double:
    case ValueType::DateTime:
      StoreUnaligned(place, 0, ValueToDouble(cell));
      return kOk;
    case ValueType::Time:
    case ValueType::Date:
      StoreUnaligned(place, 0, cell.Parts());
      return kOk;
    case ValueType::Char:
    case ValueType::Varchar:
    case ValueType::Clob:
    case ValueType::Blob:
      WriteText(place, cell);
      return kOk;
    case ValueType::Json:
      std::memcpy(place, cell.Text(), value_bytes);
      return kOk;
    case ValueType::Set:
      return WriteSet(place, value_bytes, cell);
    case ValueType::Decimal: {
      unsigned char packed[kPackedDecimalMaxSize];
      int32_t length = 0;
      if (const int32_t code = PackedDecimal(column, cell, packed, &length); code != kOk) return code;
      std::memcpy(place, packed, static_cast<size_t>(length));
      return kOk;
    }
    default:
      return kOk;
  }
}

}  // namespace

int32_t AppendFieldEntry(RecordOutput& out, const EntryColumn& column, const ValueCell& cell) {
  if (IsAbsentValue(cell)) return kOk;
  // A stored document opens with a 12-byte header; an entry without one would end a reader's walk
  // and hide the entries after it in the group.
  if (column.type == ValueType::Json && cell.length == 0) return kInvalidJsonTextIn;
  uint32_t size = 0;
  if (const int32_t code = EntrySizeOf(column, cell, &size); code != kOk) return code;
  uint8_t* place = out.Claim(size);
  if (place == nullptr) return kOutOfMemory;
  place[0] = column.number;
  const int32_t code = WriteValue(place + 1, size - 1, column, cell);
  // A failed value leaves nothing half-written behind it.
  if (code != kOk) out.length -= size;
  return code;
}

}  // namespace trelun
