// Index keys built from stored records: a step's key comes from a record
// of a data file, the rollback zone or a statement's old image, so a
// damaged one must give a code and never a read past its length. Input: a
// column count byte (at most 12), that many column type bytes, a SET
// member count byte, a key part count byte (1 to 8), per part a column byte
// and a prefix length byte (0 none), then the record.
//
// Invariants:
//  - a build's CHAR check refuses only a value longer than its column;
//  - a key that builds has one part per key column;
//  - a text part lies inside the record, is no longer than the column's
//    whole value, keeps at most its prefix's characters and ends on a
//    character boundary of that value;
//  - a record compared with itself gives the same keys; compared with
//    another (a recovery compares a stored row with a logged image) it
//    gives a code or an answer, never a read past either.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/memory/arena_pool.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/sql/statement_rows/index_key_writer.h"
#include "server/storage/records/stored_record_reader.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"
#include "support/record_columns_input.h"

namespace trelun {
namespace {

bool Continuation(char c) { return (static_cast<uint8_t>(c) & 0xC0) == 0x80; }

size_t Characters(std::string_view text) {
  size_t count = 0;
  for (char c : text) count += Continuation(c) ? 0 : 1;
  return count;
}

void CheckKey(const ObjectColumns& columns, const IndexInfo& index, RecordView record, std::string_view input) {
  IndexSearchState state;
  if (BuildIndexKey(columns, index, record, state) != 0) return;
  FUZZ_CHECK(state.part_count == index.m_nKeyPartNum - 1, fuzz::PrintHex("record", input));
  CTrelunBufferPool pool;
  for (int32_t i = 0; i < state.part_count; ++i) {
    const ValueCell& part = state.parts[i].low;
    // A JSON column's text is a copy from the pool, never a cut.
    const bool json = columns.fields[index.m_nKeyFields[i] - 1].m_nValueType == 30;
    if (json || (part.type != ValueType::Varchar && part.type != ValueType::Char)) continue;
    ValueCell whole{};
    FUZZ_CHECK(GetFieldValue(columns, record, index.m_nKeyFields[i], whole, pool) == 0 &&
                   whole.type == part.type && part.length <= whole.length &&
                   (part.length == 0 || part.Text() == whole.Text()),
               fuzz::PrintHex("record", input));
    const std::string_view text(part.Text(), part.length);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const bool inside = text.empty() || (bytes >= record.bytes && bytes + text.size() <= record.bytes + record.length);
    FUZZ_CHECK(inside, fuzz::PrintHex("record", input));
    if (index.m_nKeyLength[i] == 0) continue;
    FUZZ_CHECK(Characters(text) <= index.m_nKeyLength[i], fuzz::PrintHex("record", input));
    FUZZ_CHECK(part.length == whole.length || !Continuation(whole.Text()[part.length]),
               fuzz::PrintHex("record", input));
  }
}

// A build's CHAR check over the same record, each key column of type CHAR
// declaring as many characters as its prefix byte says: a refusal only for
// a value of more bytes than that (a character takes one byte or more).
void CheckCharLengths(const ObjectColumns& columns, const IndexInfo& index, RecordView record,
                      std::string_view input) {
  TableFieldInfo declared[fuzz::RecordColumnsInput::kMaxColumns + 1] = {};
  std::memcpy(declared, columns.definitions, sizeof(TableFieldInfo) * columns.columnCount);
  for (int32_t i = 0; i < index.m_nKeyPartNum - 1; ++i) {
    declared[index.m_nKeyFields[i] - 1].m_nLength = index.m_nKeyLength[i];
  }
  const ObjectColumns table{columns.columnCount, columns.fields, declared};
  CTrelunBufferPool pool;
  const int32_t code = CheckCharKeyLengths(table, index, record, pool);
  if (code != kInvalidStringLength) return;
  bool longer = false;
  for (int32_t i = 0; i < index.m_nKeyPartNum - 1; ++i) {
    const uint8_t column = index.m_nKeyFields[i];
    ValueCell whole{};
    if (columns.fields[column - 1].m_nValueType != static_cast<uint8_t>(ValueType::Char) ||
        GetFieldValue(table, record, column, whole, pool) != 0 || whole.type != ValueType::Varchar) {
      continue;
    }
    uint32_t length = whole.length;
    if (length > 0 && whole.Text()[length - 1] == '\0') --length;
    longer = longer || (declared[column - 1].m_nLength != 0 && length > declared[column - 1].m_nLength);
  }
  FUZZ_CHECK(longer, fuzz::PrintHex("record", input));
}

void CheckSameKeys(const ObjectColumns& columns, const IndexInfo& index, RecordView record, std::string_view input) {
  bool same = false;
  if (SameRecordKeys(columns, index, record, record, &same) == kOk) {
    FUZZ_CHECK(same, fuzz::PrintHex("record", input));
  }
  // The other record: the first half of this one, exactly that long.
  const uint32_t half = record.length / 2;
  auto other = std::make_unique<uint8_t[]>(half);
  std::memcpy(other.get(), record.bytes, half);
  (void)SameRecordKeys(columns, index, record, RecordView{other.get(), half}, &same);
  (void)SameRecordKeys(columns, index, RecordView{other.get(), half}, record, &same);
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  fuzz::FuzzInput input(data, size);
  fuzz::RecordColumnsInput table(input);
  const int count = table.count;
  const FieldInfo* fields = table.fields;
  IndexInfo index{};
  const int parts = 1 + input.Byte() % kIndexKeyColumns;
  index.m_nKeyPartNum = static_cast<uint8_t>(parts + 1);
  for (int i = 0; i < parts; ++i) {
    // Key columns name columns of the table, as the catalogue keeps them.
    index.m_nKeyFields[i] = count == 0 ? 1 : static_cast<uint8_t>(1 + input.Byte() % count);
    index.m_nKeyLength[i] = input.Byte();
    index.m_nKeyType[i] = fields[index.m_nKeyFields[i] - 1].m_nValueType;
  }
  const std::string_view bytes = input.Rest();
  // A copy of exactly the record's length, so that any read past it is seen.
  auto record = std::make_unique<uint8_t[]>(bytes.size());
  std::memcpy(record.get(), bytes.data(), bytes.size());
  const ObjectColumns columns{static_cast<uint8_t>(count), table.fields, table.definitions};
  CheckKey(columns, index, RecordView{record.get(), static_cast<uint32_t>(bytes.size())}, bytes);
  CheckCharLengths(columns, index, RecordView{record.get(), static_cast<uint32_t>(bytes.size())}, bytes);
  CheckSameKeys(columns, index, RecordView{record.get(), static_cast<uint32_t>(bytes.size())}, bytes);
  return 0;
}
