#pragma once
// Writing stored-record entries: the one encoder of the row format. An
// entry's size is known before it is written (EntrySizeOf), so a record's
// buffer is sized once and nothing is allocated per entry.
#include <cstdint>

#include "core/catalog_base/field_info.h"
#include "core/catalog_base/table_field_info.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

// The buffer a record is written into, sized beforehand.
struct RecordOutput {
  uint8_t* buffer = nullptr;
  uint32_t capacity = 0;
  uint32_t length = 0;

  // Appends n bytes unchanged; n of 0 appends nothing. False when they do
  // not fit.
  [[nodiscard]] bool AppendBytes(const void* bytes, uint32_t n);
  // n zeroed bytes to fill, or null when they do not fit.
  uint8_t* Claim(uint32_t n);
};

// What an entry is written for: the column's type and number (254 for the
// extra JSON column), its entry and its definition (null without schema).
struct EntryColumn {
  ValueType type = ValueType::None;
  uint8_t number = 0;
  const FieldInfo* field = nullptr;
  const TableFieldInfo* definition = nullptr;
};

// True for cells that write no entry (NULL and the empty type).
inline bool IsAbsentValue(const ValueCell& cell) {
  return cell.type == ValueType::None || cell.type == ValueType::Null;
}

// The entry's bytes, column byte included, for a cell already of the
// column's type; 0 for an absent value. kOk; kInvalidDataType for a column
// type without a stored form; the SET codes; the DECIMAL packing's code.
[[nodiscard]] int32_t EntrySizeOf(const EntryColumn& column, const ValueCell& cell, uint32_t* size);

// Appends the entry of a cell already converted to the column's type; an
// absent value appends nothing. kOk; kOutOfMemory when it does not fit;
// kInvalidJsonTextIn for an empty JSON document; the codes of EntrySizeOf.
[[nodiscard]] int32_t AppendFieldEntry(RecordOutput& out, const EntryColumn& column, const ValueCell& cell);

}  // namespace trelun
