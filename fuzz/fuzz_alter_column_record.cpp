// A column change over stored rows: every column of a record, damaged or
// not, is read under the table's old definition, each new column takes the
// value of one old column as a type change's copy does, the value is fitted
// to the new column (conversion, declared length, DECIMAL precision) and the
// new record is built. Rows come from data files and the rollback zone, so
// the old record may be any bytes.
//
// Input: the old columns (a count byte, type bytes, a SET member count
// byte), a count byte for the new columns, then for each a type byte, a
// length byte, a scale byte and the number of the old column it is filled
// from, a flag byte (bit 0: strict), then the record.
//
// Invariants:
//  - reading and fitting never read outside the record or the pool's bytes;
//  - a row whose every value fits gets a size, and a build to that size
//    succeeds with exactly that many bytes;
//  - the built record reads back under the new columns: every entry inside
//    the record, every value readable, a NULL still NULL.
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

// Types a column can be changed to. ENUM and SET need their member names,
// which a definition read from fuzz bytes has not.
constexpr ValueType kNewTypes[] = {
    ValueType::Int,  ValueType::Bigint,  ValueType::Double,   ValueType::DateTime, ValueType::Char,
    ValueType::Varchar, ValueType::Clob, ValueType::Blob,     ValueType::Time,     ValueType::Date,
    ValueType::Json, ValueType::TinyInt, ValueType::SmallInt, ValueType::Decimal,
};

struct NewColumns {
  int count = 0;
  uint8_t source[kMaxColumns] = {};
  FieldInfo fields[kMaxColumns] = {};
  TableFieldInfo definitions[kMaxColumns] = {};
};

NewColumns ReadNewColumns(fuzz::FuzzInput& input, int old_count) {
  NewColumns made;
  made.count = 1 + input.Byte() % kMaxColumns;
  for (int i = 0; i < made.count; ++i) {
    const auto type = kNewTypes[input.Byte() % std::size(kNewTypes)];
    const uint8_t length = input.Byte();
    const uint8_t scale = input.Byte();
    made.source[i] = old_count == 0 ? 0 : input.Byte() % old_count;
    FieldInfo& field = made.fields[i];
    TableFieldInfo& definition = made.definitions[i];
    field.m_nFieldNo = definition.m_nFieldNo = static_cast<uint8_t>(i + 1);
    field.m_nValueType = definition.m_nValueType = static_cast<uint8_t>(type);
    field.m_bNullable = definition.m_bNullable = 1;
    field.m_nLength = length;
    definition.m_nLength = length == 0 ? 1 : length;
    // DECIMAL(M, D) needs D <= M; other types read the scale as fractional digits.
    field.m_nScale = definition.m_nScale =
        static_cast<uint8_t>(type == ValueType::Decimal ? scale % (definition.m_nLength + 1) % 31 : scale % 7);
    std::memcpy(field.m_sFieldName, "c", 1);
    std::memcpy(definition.m_sFieldName, "c", 1);
  }
  return made;
}

void CheckBuiltRecord(const ObjectColumns& columns, const ValueCell* fitted, RecordView record,
                      std::string_view input) {
  for (uint32_t slot = 0; slot < columns.columnCount; ++slot) {
    const uint32_t number = ColumnNumberOfSlot(columns, slot);
    const uint8_t* entry = nullptr;
    uint32_t size = 0;
    FUZZ_CHECK(GetFieldEntry(columns, record, number, &entry, &size) == 0, fuzz::PrintHex("record", input));
    if (entry != nullptr) FUZZ_CHECK(fuzz::InsideRecord(entry, size, record), fuzz::PrintHex("record", input));
    ValueCell cell{};
    FUZZ_CHECK(GetFieldValue(columns, record, number, cell, fuzz::RecordPool()) == 0, fuzz::PrintHex("record", input));
    const bool was_null = fitted[slot].type == ValueType::None || fitted[slot].type == ValueType::Null;
    const bool is_null = cell.type == ValueType::None || cell.type == ValueType::Null;
    FUZZ_CHECK(was_null == is_null, fuzz::PrintHex("record", input));
  }
}

void ChangeColumns(const ObjectColumns& old_columns, RecordView record, NewColumns& made, bool strict,
                   std::string_view input) {
  ValueCell old_values[kMaxColumns + 1] = {};
  for (uint32_t slot = 0; slot < old_columns.columnCount; ++slot) {
    if (GetFieldValue(old_columns, record, ColumnNumberOfSlot(old_columns, slot), old_values[slot], fuzz::RecordPool()) != 0) {
      return;  // a damaged row is refused before anything is written
    }
  }
  fuzz::VectorBuffers buffers;
  char message[64] = {};
  RecordBuildContext context;
  context.columns = ObjectColumns{static_cast<uint8_t>(made.count), made.fields, made.definitions};
  context.buffers = &buffers;
  context.pool = &fuzz::RecordPool();
  context.strict = strict;
  context.message_text = message;
  context.message_size = sizeof message;
  ValueCell cells[kMaxColumns] = {};
  for (int slot = 0; slot < made.count; ++slot) {
    if (old_columns.columnCount > 0) cells[slot] = old_values[made.source[slot]];
    if (FitValueToSlot(context, static_cast<uint32_t>(slot), cells[slot]) != 0) return;
  }
  CInsertRecordBuilder builder(context);
  uint32_t length = 0;
  if (builder.RecordSizeOf(cells, kHeadKindNone, &length) != 0) return;
  RecordDescriptor out;
  FUZZ_CHECK(builder.BuildFromValues(cells, length, out) == 0 && out.length == length,
             fuzz::PrintHex("record", input));
  CheckBuiltRecord(context.columns, cells, RecordView{out.record, out.length}, input);
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  fuzz::FuzzInput input(data, size);
  fuzz::RecordColumnsInput table(input);
  NewColumns made = ReadNewColumns(input, table.count);
  const bool strict = (input.Byte() & 1) != 0;
  const std::string_view bytes = input.Rest();
  // A copy of exactly the record's length, so that any read past it is seen.
  auto record = std::make_unique<uint8_t[]>(bytes.size());
  std::memcpy(record.get(), bytes.data(), bytes.size());
  fuzz::RecordPool().Reset();
  const ObjectColumns old_columns{static_cast<uint8_t>(table.count), table.fields, table.definitions};
  ChangeColumns(old_columns, RecordView{record.get(), static_cast<uint32_t>(bytes.size())}, made, strict, bytes);
  return 0;
}
