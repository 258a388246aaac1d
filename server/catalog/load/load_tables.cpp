// Table records (kind 10): one descriptor per live record with its schema,
// column definitions and entries, in the single-piece or the chained form.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/system_data_id.h"
#include "formats/system_file_kinds.h"
#include "formats/system_file_walk.h"
#include "server/catalog/dictionary/bind_field_expressions.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/extra_json_slot.h"
#include "server/catalog/dictionary/table_schema.h"
#include "server/catalog/load/load_helpers.h"
#include "server/catalog/load/load_messages.h"
#include "server/catalog/load/record_builds.h"
#include "server/catalog/load/table_columns.h"
#include "server/catalog/load/table_record.h"

namespace trelun {
namespace {

// Builds table descriptors from stored records. BuildTable checks the head, lets MakeTable
// allocate the descriptor and its arrays, then runs a TableColumnLoader over the entries, through
// LoadSinglePiece for one piece or LoadChained for several. Expressions are bound once all columns
// are in, and the extra JSON slot comes last. LoadTableData hands BuildTable to LoadSlotBlock as a
// callback, while BuildTableFromData calls it directly on one contiguous range. Until BuildTable
// succeeds it owns the descriptor and frees it on failure, so callers see either a finished table
// or null.
constexpr uint8_t kRefusedColumnCount = 255;
constexpr uint16_t kTableMaxTransFloor = 8;
constexpr int64_t kEntrySize = sizeof(TableColumnEntry);
constexpr int64_t kFirstEntry = sizeof(TableRecordHead);

void FillSchema(const TableRecordHead& head, TableSchema* schema) {
  schema->m_nOption0 = head.option0;
  schema->m_nOption1 = head.option1;
  schema->m_nOption2 = head.option2;
  schema->m_nOption3 = head.option3;
  schema->m_nOption4 = head.option4;
  schema->m_nCharset = head.charset;
  schema->m_nRowFormat = head.row_format;
  schema->m_nOptionValue1 = head.option_value1;
  schema->m_nOptionValue2 = head.option_value2;
  schema->m_nChecksum = head.checksum;
  schema->m_dCreateTime = head.create_time;
  schema->m_dUpdateTime = head.update_time;
  schema->m_dCheckTime = head.check_time;
  schema->m_nOptionValue3 = head.option_value3;
  schema->m_nOptionValue4 = head.option_value4;
  std::memcpy(schema->m_sOptionText, head.option_text, sizeof head.option_text);
}

// The descriptor of a table with its arrays, before any column is read.
int32_t MakeTable(const TableRecordHead& head, DataID data_id, uint16_t default_max_trans, ObjectInfo** out) {
  // The descriptor goes to *out before anything else is allocated, so after a later failure the
  // caller still holds the partly built table and must free it.
  ObjectInfo* table = NewObjectInfo();
  *out = table;
  if (table == nullptr) return kOutOfMemory;
  const uint8_t n = head.column_count;
  table->m_nDataID = data_id;
  std::memcpy(table->m_sObjectName, head.name, sizeof head.name);
  table->m_nObjectID = head.table_id;
  table->m_nFileNo = head.file_no;
  table->m_nDatabaseNo = head.database_no;
  table->m_nFieldNum = n;
  table->m_nFieldArraySize = static_cast<uint8_t>(n + 1);
  table->m_nObjectType = head.kind;
  table->m_nImplementClass = head.implement_class == 0 ? 2 : head.implement_class;
  table->m_nMaxTrans = LoadedMaxTrans(head.max_trans, default_max_trans, kTableMaxTransFloor);
  table->m_pTableSchema = static_cast<TableSchema*>(std::calloc(1, sizeof(TableSchema)));
  table->m_pFieldInfo = static_cast<FieldInfo*>(std::calloc(n + 1u, sizeof(FieldInfo)));
  table->m_pTransSlots = static_cast<TableTransSlot*>(std::calloc(kTableTransSlotCount, sizeof(TableTransSlot)));
  if (table->m_pTableSchema == nullptr || table->m_pFieldInfo == nullptr || table->m_pTransSlots == nullptr) {
    return kOutOfMemory;
  }
  FillSchema(head, table->m_pTableSchema);
  table->m_pTableSchema->m_pTableFieldInfo =
      static_cast<TableFieldInfo*>(std::calloc(n + 1u, sizeof(TableFieldInfo)));
  if (table->m_pTableSchema->m_pTableFieldInfo == nullptr) return kOutOfMemory;
  // The name map is sized for twice the column count, so 10 columns ask for 20; a failed Init is
  // reported as out of memory.
  return table->m_mapFieldName.Init(2u * n) == kOk ? kOk : kOutOfMemory;
}

int32_t LoadSinglePiece(TableColumnLoader& columns, const RecordRange& piece, uint8_t n) {
  // One check of the whole entry array covers each At() in the loop. The product is 64-bit, so it
  // cannot wrap.
  if (!piece.Holds(kFirstEntry, n * kEntrySize)) return columns.OutOfRange("column entries");
  const ColumnArea area{piece, 0};
  for (uint32_t p = 0; p < n; ++p) {
    if (int32_t rc = columns.Load(p, piece.At(kFirstEntry + p * kEntrySize), area); rc != kOk) return rc;
  }
  return kOk;
}

// One column entry of a chained record: its bytes and its piece.
struct ChainedEntry {
  // Points into the record's piece and owns nothing, so it is usable only while those bytes stay
  // in place.
  const uint8_t* bytes;
  // Index of the piece, which is also its index in the areas list.
  uint32_t piece;
};

// The entries of a chained record in order: the first piece holds byte 77
// of them after the head, every further piece a count byte and that many.
int32_t ListChainedEntries(TableColumnLoader& columns, const std::vector<RecordRange>& pieces, uint8_t first_count,
                           std::vector<ChainedEntry>* entries, std::vector<ColumnArea>* areas) {
  try {
    for (uint32_t k = 0; k < pieces.size(); ++k) {
      const RecordRange& piece = pieces[k];
      const int64_t start = k == 0 ? kFirstEntry : 1;
      // BuildTable has already checked the first piece for its head, but a further piece may be
      // too short even for its count byte.
      if (k > 0 && !piece.Holds(0, 1)) return columns.OutOfRange("piece entry count");
      const int64_t count = k == 0 ? first_count : *piece.At(0);
      // The count comes from the record, so the full run of entries is checked before pointers
      // into it are stored. Exactly one area is pushed per piece, which keeps areas[entry.piece]
      // valid.
      if (!piece.Holds(start, count * kEntrySize)) return columns.OutOfRange("column entries");
      // Offsets in a further piece count from its first entry.
      areas->push_back(ColumnArea{piece, k == 0 ? 0 : 1});
      for (int64_t e = 0; e < count; ++e) entries->push_back(ChainedEntry{piece.At(start + e * kEntrySize), k});
    }
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  return kOk;
}

// The chained form: entries are consumed in order, at most byte 85 of
// them, each loaded when it carries the next column number expected. An
// entry numbered 0 starts a search of the entries after it, first in its
// own piece, then piece by piece until a piece holds the next ones.
int32_t LoadChained(TableColumnLoader& columns, const std::vector<RecordRange>& pieces, const TableRecordHead& head,
                    int32_t table_id) {
  std::vector<ChainedEntry> entries;
  std::vector<ColumnArea> areas;
  if (int32_t rc = ListChainedEntries(columns, pieces, head.first_piece_entries, &entries, &areas); rc != kOk) {
    return rc;
  }
  const uint8_t n = head.column_count;
  // Number of columns loaded so far. Entry numbers start at 1, so the next one wanted is p + 1.
  uint32_t p = 0;
  auto load_if_next = [&](size_t k, bool* loaded) -> int32_t {
    *loaded = entries[k].bytes[0] == p + 1;
    if (!*loaded) return kOk;
    const int32_t rc = columns.Load(p, entries[k].bytes, areas[entries[k].piece]);
    ++p;
    return rc;
  };
  size_t k = 0;
  // A nonzero entry that is not the next expected is stepped over and not revisited: with numbers
  // 1, 3, 2 the walk loads 1 and 2, and column 3 stays missing.
  for (uint32_t consumed = 0; consumed < head.entries_to_consume && p < n; ++consumed, ++k) {
    if (k == entries.size()) return kFailed;  // the chain ends before its columns
    bool loaded = false;
    if (entries[k].bytes[0] != 0) {
      if (int32_t rc = load_if_next(k, &loaded); rc != kOk) return rc;
      continue;
    }
    // The search does not move k. Take numbers 1, 2, 0, 3, 4 in one piece and 5 in the next, with
    // five columns: the 0 starts a search that loads 3 and 4 and stops at the new piece. The outer
    // walk then passes 3 and 4 again, where they no longer match p + 1, and loads 5. Entries
    // loaded by the search count as consumed only when the outer walk reaches them.
    bool found = false;
    uint32_t searched_piece = entries[k].piece;
    for (size_t s = k + 1; s < entries.size() && p < n; ++s) {
      // Once a piece has supplied a column, the search finishes that piece but goes no further;
      // without a hit it runs on into the following pieces.
      if (found && entries[s].piece != searched_piece) break;
      searched_piece = entries[s].piece;
      if (int32_t rc = load_if_next(s, &loaded); rc != kOk) return rc;
      found = found || loaded;
    }
    if (!found && p < n) return kFailed;
  }
  // Reached when the consume limit runs out first. The log names the first missing column, so p =
  // 2 reports column 3.
  if (p < n) {
    Trace("LoadTableData", kLogInitializingObjectDataColumnEntryMissing, table_id, p + 1);
    return kObjectFieldNumberIncorrect;
  }
  return kOk;
}

// The context is the load's TableLoadContext.
int32_t BuildTable(const SlotRecord& record, const void* load_context, ObjectInfo** out) {
  *out = nullptr;
  // The cast relies on both LoadTableData and BuildTableFromData passing the address of a
  // TableLoadContext.
  const auto& context = *static_cast<const TableLoadContext*>(load_context);
  const std::vector<RecordRange>& pieces = record.pieces;
  const int32_t block_number = record.block_number;
  const int32_t record_number = record.record_number;
  const RecordRange& first = pieces.front();
  if (!first.Holds(0, sizeof(TableRecordHead))) {
    return ReportOutOfRange(kTableMessages, block_number, record_number, "table head");
  }
  TableRecordHead head;
  std::memcpy(&head, first.data, sizeof head);
  // An id of 0 or a table without columns is no error: the result is kOk with *out null, so
  // callers must test the pointer as well as the code.
  if (head.table_id == 0 || head.column_count == 0) return kOk;
  // With 255 columns the one-byte array size, count + 1, would wrap to 0; 254 is the most that
  // fits.
  if (head.column_count == kRefusedColumnCount) {
    return ReportOutOfRange(kTableMessages, block_number, record_number, "column count");
  }
  ObjectInfo* table = nullptr;
  int32_t rc = MakeTable(head, record.data_id, context.default_max_trans, &table);
  if (rc != kOk) {
    FreeObjectInfo(table);
    return rc;
  }
  TableColumnLoader columns(*table, context, block_number, record_number);
  rc = pieces.size() == 1 ? LoadSinglePiece(columns, first, head.column_count)
                          : LoadChained(columns, pieces, head, head.table_id);
  // Binding waits until all columns are loaded, and its failure frees the table just as a column
  // failure does.
  if (rc == kOk) rc = BindFieldExpressions(*table);
  if (rc != kOk) {
    FreeObjectInfo(table);
    return rc;
  }
  GiveExtraJsonSlot(*table);
  *out = table;
  return kOk;
}

}  // namespace

int32_t BuildTableFromData(const RecordRange& data, DataID data_id, int32_t block_number, int32_t record_number,
                           const TableLoadContext& context, ObjectInfo** table) {
  // A single range takes the single-piece path, so the data must hold the head followed directly
  // by all column entries.
  const std::vector<RecordRange> pieces{data};
  const SlotRecord record{pieces, data_id, block_number, record_number};
  return BuildTable(record, &context, table);
}

int32_t CDictionaryManage::LoadTableData(const SystemBlockRef& block, const TableLoadContext& context) {
  return LoadSlotBlock(*this, block, system_kind::kTables, kTableMessages, &BuildTable, &context);
}

}  // namespace trelun
