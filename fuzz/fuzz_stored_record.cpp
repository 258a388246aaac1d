// Stored records: the column readers over any bytes. Records come from
// data files, the rollback zone, redo records and peers, so a damaged one
// must give a code and never a read past its length. Input: a column count
// byte (at most 12), that many column type bytes, a SET member count byte,
// a flag byte (bit 0: the table has the extra JSON column), then the record.
//
// Invariants:
//  - every entry found lies inside the record, and starts with its column;
//  - a text or BLOB cell refers to bytes inside the record;
//  - a JSON document's text comes out ending with its NUL;
//  - a record whose entries all read rebuilds, with no column changed, into
//    a record whose every entry is byte for byte the entry it was copied
//    from.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "core/catalog_base/field_info.h"
#include "core/catalog_base/table_field_info.h"
#include "core/memory/arena_pool.h"
#include "server/storage/records/record_builder.h"
#include "server/storage/records/record_columns.h"
#include "server/storage/records/stored_record_reader.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"
#include "support/record_columns_input.h"
#include "support/stored_record_support.h"

namespace trelun {
namespace {

constexpr int kMaxColumns = fuzz::RecordColumnsInput::kMaxColumns;

void CheckColumns(const ObjectColumns& columns, RecordView record, std::string_view input) {
  bool all_read = true;
  for (uint32_t column = 1; column <= columns.columnCount; ++column) {
    const uint32_t number = column == columns.columnCount && columns.fields[column - 1].m_nFieldNo == kExtraJsonColumn
                                ? kExtraJsonColumn
                                : column;
    const uint8_t* entry = nullptr;
    uint32_t size = 0;
    if (GetFieldEntry(columns, record, number, &entry, &size) != 0) {
      all_read = false;
    } else if (entry != nullptr) {
      FUZZ_CHECK(fuzz::InsideRecord(entry, size, record) && entry[0] == number, fuzz::PrintHex("record", input));
    }
    const uint8_t* document = nullptr;
    if (GetJsonFieldData(columns, record, number, &document) == 0 && document != nullptr) {
      FUZZ_CHECK(fuzz::InsideRecord(document, 12, record), fuzz::PrintHex("record", input));
    }
    ValueCell json{};
    if (GetJsonFieldText(columns, record, number, json, fuzz::RecordPool()) == 0 && json.type == ValueType::Varchar) {
      FUZZ_CHECK(json.length >= 1 && json.Text()[json.length - 1] == '\0', fuzz::PrintHex("record", input));
    }
    ValueCell cell{};
    if (GetFieldValue(columns, record, number, cell, fuzz::RecordPool()) != 0) continue;
    const bool refers = cell.type == ValueType::Blob ||
                        (cell.type == ValueType::Varchar && columns.fields[column - 1].m_nValueType != 30);
    if (refers && cell.length > 0) {
      FUZZ_CHECK(fuzz::InsideRecord(cell.Text(), cell.length, record), fuzz::PrintHex("record", input));
    }
  }
  if (!all_read) return;

  // An unchanged rebuild copies every entry.
  fuzz::VectorBuffers buffers;
  RecordBuildContext context;
  context.columns = columns;
  context.buffers = &buffers;
  context.pool = &fuzz::RecordPool();
  CRecordBuilder builder(context);
  const bool changed[kMaxColumns + 1] = {};
  ValueCell cells[kMaxColumns + 1] = {};
  uint32_t sizes[kMaxColumns + 1] = {};
  uint32_t expected = 0;
  if (RebuiltRecordLength(columns, record, kHeadKindNone, sizes, changed, &expected) != 0) return;
  RecordDescriptor out;
  if (builder.RebuildWithValues(cells, changed, record, expected, out) != 0) return;
  const RecordView rebuilt{out.record, out.length};
  for (uint32_t slot = 0; slot < columns.columnCount; ++slot) {
    const uint32_t number = ColumnNumberOfSlot(columns, slot);
    const uint8_t* before = nullptr;
    const uint8_t* after = nullptr;
    uint32_t before_size = 0;
    uint32_t after_size = 0;
    (void)GetFieldEntry(columns, record, number, &before, &before_size);
    FUZZ_CHECK(GetFieldEntry(columns, rebuilt, number, &after, &after_size) == 0 && before_size == after_size &&
                   (before_size == 0 || std::memcmp(before, after, before_size) == 0),
               fuzz::PrintHex("record", input));
  }
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  fuzz::FuzzInput input(data, size);
  fuzz::RecordColumnsInput table(input);
  const int count = table.count;
  FieldInfo* fields = table.fields;
  TableFieldInfo* definitions = table.definitions;
  int slots = count;
  if ((input.Byte() & 1) != 0) {
    fields[slots].m_nFieldNo = kExtraJsonColumn;
    fields[slots].m_nValueType = 30;
    ++slots;
  }
  const std::string_view bytes = input.Rest();
  // A copy of exactly the record's length, so that any read past it is seen.
  auto record = std::make_unique<uint8_t[]>(bytes.size());
  std::memcpy(record.get(), bytes.data(), bytes.size());
  fuzz::RecordPool().Reset();
  const ObjectColumns columns{static_cast<uint8_t>(slots), fields, definitions};
  CheckColumns(columns, RecordView{record.get(), static_cast<uint32_t>(bytes.size())}, bytes);
  return 0;
}
