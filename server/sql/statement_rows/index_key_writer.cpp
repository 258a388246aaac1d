#include "server/sql/statement_rows/index_key_writer.h"

#include <algorithm>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "core/rows/cell_order.h"
#include "core/text/utf8_cut.h"
#include "server/storage/btree/duplicate_key_text.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/storage/cache/cache_seams.h"
#include "server/storage/index/cache_index_file.h"
#include "server/storage/records/column_text_fit.h"
#include "server/storage/records/record_columns.h"
#include "server/sql/statement_rows/statement_access.h"
#include "server/storage/records/stored_record_reader.h"
#include "server/sql/statement_rows/unique_key_search.h"
#include "server/system/execute_context.h"
#include "server/system/sessions/session_info.h"

namespace trelun {
namespace {

bool IsTextKey(ValueType type) { return type == ValueType::Varchar || type == ValueType::Char; }

// The row image the request names: the old image from the statement's
// arena, the new record as the row's step builds it.
int32_t ImageOf(CExecuteContext& context, uint8_t* table_node, RecordHeadRecord& head, KeyImage image,
                RecordView* record) {
  if (image == KeyImage::kOld) {
    *record = {ArenaItemSized(context, head.old_image, head.old_length), head.old_length};
    return record->bytes == nullptr ? kNullArgument : kOk;
  }
  if (image != KeyImage::kNew || context.services == nullptr || context.services->step_records == nullptr) {
    return kNullArgument;
  }
  IStepRecordSource& source = *context.services->step_records;
  return head.kind == static_cast<uint8_t>(RecordHeadKind::kInsert)
             ? source.BuildInsertedRecord(context, table_node, head, record)
             : source.BuildUpdatedRecord(context, table_node, head, record);
}

bool AllNull(const IndexSearchState& state) {
  for (int32_t i = 0; i < state.part_count; ++i) {
    if (state.parts[i].low.type != ValueType::Null) return false;
  }
  return true;
}

int32_t RunKeyOperation(CBaseIndexFile& file, const IndexFileContext& context, KeyOperation operation,
                        IndexSearchState& state) {
  switch (operation) {
    case KeyOperation::kInsert:
      return file.InsertIndex(context, state);
    case KeyOperation::kDelete:
      return file.DeleteIndex(context, state);
    case KeyOperation::kUndoInsert:
      return file.UndoInsertIndex(context, state);
  }
  return kBadArgument;
}

}  // namespace

void NameDuplicateKey(const CExecuteContext& context, const IndexInfo& index, const IndexSearchState& state) {
  if (context.message_text == nullptr || context.message_size == 0) return;
  ValueCell values[kIndexSearchKeyParts];
  const int32_t count = std::clamp(state.part_count, 0, kIndexSearchKeyParts);
  for (int32_t k = 0; k < count; ++k) values[k] = state.parts[k].low;
  WriteDuplicateKeyText(values, count, true, index.m_sIndexName, sizeof index.m_sIndexName, context.message_text,
                        context.message_size);
}

namespace {

// Ordinary key column i of `index` from the record into its part.
int32_t ReadKeyColumn(const ObjectColumns& table, const IndexInfo& index, RecordView record, int32_t i,
                      IndexSearchKeyPart& part, CTrelunBufferPool& pool) {
  if (const int32_t code = GetFieldValue(table, record, index.m_nKeyFields[i], part.low, pool); code != kOk) {
    return code;
  }
  if (IsTextKey(part.low.type) && index.m_nKeyLength[i] != 0) {
    // A prefix key keeps its first characters, however many bytes they take.
    part.low.length =
        static_cast<uint32_t>(CharactersPrefixBytes({part.low.Text(), part.low.length}, index.m_nKeyLength[i]));
  }
  return kOk;
}

// The key columns of `index` (the descriptor's last part is the row's
// DataID), kBtreeIndexTypeInvalid for a descriptor without any.
int32_t KeyColumnCount(const IndexInfo& index, int32_t* parts) {
  *parts = static_cast<int32_t>(index.m_nKeyPartNum) - 1;
  return *parts < 1 || *parts > kIndexKeyColumns || *parts > kIndexSearchKeyParts ? kBtreeIndexTypeInvalid : kOk;
}

void DescribePart(const IndexInfo& index, int32_t i, IndexSearchKeyPart& part) {
  part.column = index.m_nKeyFields[i];
  part.value_type = index.m_nKeyType[i];
  part.declared_length = index.m_nKeyLength[i];
}

bool HasPathKey(const IndexInfo& index) {
  for (int32_t i = 0; i < kIndexKeyColumns && index.m_nKeyFields[i] != 0; ++i) {
    if (index.m_nKeyFields[i] == kKeyOnJsonColumn) return true;
  }
  return false;
}

}  // namespace

int32_t BuildIndexKey(const ObjectColumns& table, const IndexInfo& index, RecordView record, IndexSearchState& state) {
  int32_t parts = 0;
  if (const int32_t code = KeyColumnCount(index, &parts); code != kOk) return code;
  if (HasPathKey(index)) return kUnderDevelopment;
  // Only a JSON column's text would be taken from the pool.
  CTrelunBufferPool pool;
  state.part_count = parts;
  for (int32_t i = 0; i < parts; ++i) {
    IndexSearchKeyPart& part = state.parts[i];
    DescribePart(index, i, part);
    if (const int32_t code = ReadKeyColumn(table, index, record, i, part, pool); code != kOk) return code;
    part.high = part.low;
  }
  return kOk;
}

int32_t CheckCharKeyLengths(const ObjectColumns& table, const IndexInfo& index, RecordView record,
                            CTrelunBufferPool& pool) {
  for (int32_t i = 0; i < kIndexKeyColumns && index.m_nKeyFields[i] != 0; ++i) {
    const uint8_t column = index.m_nKeyFields[i];
    if (column == kKeyOnJsonColumn || column > table.columnCount ||
        ColumnTypeOf(table, column) != ValueType::Char) {
      continue;
    }
    const uint32_t characters =
        DeclaredCharacters(ValueType::Char, table.fields[column - 1], ColumnDefinitionOf(table, column));
    if (characters == 0) continue;  // a length the descriptor does not know limits nothing
    ValueCell value{};
    if (const int32_t code = GetFieldValue(table, record, column, value, pool); code != kOk) return code;
    if (TextLongerThan(value, characters)) return kInvalidStringLength;
  }
  return kOk;
}

int32_t RecordIndexKeys::Open() {
  if (!HasPathKey(index_)) return kOk;
  path_.emplace();
  if (const int32_t code = path_->Open(index_, pool_); code != kOk) return code;
  if (const int32_t code = path_->Read(table_, record_); code != kOk) return code;
  if (!MultiValued()) return kOk;
  count_ = path_->Elements();
  return MarkRepeats();
}

int32_t RecordIndexKeys::MarkRepeats() {
  const int32_t count = Count();
  if (count < 2) return kOk;
  int32_t part = 0;
  while (part < kIndexKeyColumns && index_.m_nKeyFields[part] != kKeyOnJsonColumn) ++part;
  const auto type = static_cast<ValueType>(index_.m_nKeyType[part]);
  auto* values = static_cast<ValueCell*>(pool_.Alloc(static_cast<uint32_t>(sizeof(ValueCell) * count)));
  auto* order = static_cast<int32_t*>(pool_.Alloc(static_cast<uint32_t>(sizeof(int32_t) * count)));
  repeats_ = static_cast<uint8_t*>(pool_.AllocZero(static_cast<uint64_t>(count)));
  if (values == nullptr || order == nullptr || repeats_ == nullptr) return kOutOfMemory;
  for (int32_t k = 0; k < count; ++k) {
    if (const int32_t code = path_->Value(k, type, pool_, values[k]); code != kOk) return code;
    order[k] = k;
  }
  // Equal values next to each other, the first of them first.
  const auto compare = [&](int32_t a, int32_t b) {
    const ValueCell& x = values[a];
    const ValueCell& y = values[b];
    if (x.type != y.type) return x.type < y.type;
    return x.type != ValueType::Null && CompareCellOrder(x, y, TextOrder::kBytes) < 0;
  };
  std::stable_sort(order, order + count, compare);
  for (int32_t k = 1; k < count; ++k) {
    if (!compare(order[k - 1], order[k])) repeats_[order[k]] = 1;
  }
  return kOk;
}

int32_t RecordIndexKeys::Build(int32_t key, IndexSearchState& state, bool* kept) {
  *kept = repeats_ == nullptr || key < 0 || key >= Count() || repeats_[key] == 0;
  int32_t parts = 0;
  if (const int32_t code = KeyColumnCount(index_, &parts); code != kOk) return code;
  state.part_count = parts;
  for (int32_t i = 0; i < parts; ++i) {
    IndexSearchKeyPart& part = state.parts[i];
    DescribePart(index_, i, part);
    int32_t code = kOk;
    if (index_.m_nKeyFields[i] != kKeyOnJsonColumn) {
      code = ReadKeyColumn(table_, index_, record_, i, part, pool_);
    } else if (!path_.has_value()) {
      code = kBadArgument;
    } else {
      code = path_->Value(key, static_cast<ValueType>(index_.m_nKeyType[i]), pool_, part.low);
      // An element that is no value of the key's type gives no key.
      if (code == kOk && MultiValued() && part.low.type == ValueType::Null) *kept = false;
    }
    if (code != kOk) return code;
    part.high = part.low;
  }
  return kOk;
}

int32_t AppendUniqueKeys(const ObjectColumns& table, const IndexInfo& index, RecordView record,
                         CTrelunBufferPool& pool, std::vector<IndexSearchState>& keys) {
  RecordIndexKeys record_keys(table, index, record, pool);
  if (const int32_t code = record_keys.Open(); code != kOk) return code;
  for (int32_t k = 0; k < record_keys.Count(); ++k) {
    IndexSearchState state;
    bool kept = false;
    if (const int32_t code = record_keys.Build(k, state, &kept); code != kOk) return code;
    if (kept && !HasNullPart(state)) keys.push_back(state);
  }
  return kOk;
}

int32_t SameRecordKeys(const ObjectColumns& table, const IndexInfo& index, RecordView a, RecordView b, bool* same) {
  *same = false;
  CTrelunBufferPool pool;
  RecordIndexKeys first(table, index, a, pool);
  RecordIndexKeys second(table, index, b, pool);
  if (const int32_t code = first.Open(); code != kOk) return code;
  if (const int32_t code = second.Open(); code != kOk) return code;
  const int32_t count = first.Count();
  if (count != second.Count()) return kOk;
  IndexSearchState x;
  IndexSearchState y;
  for (int32_t k = 0; k < count; ++k) {
    bool x_kept = false;
    bool y_kept = false;
    if (const int32_t code = first.Build(k, x, &x_kept); code != kOk) return code;
    if (const int32_t code = second.Build(k, y, &y_kept); code != kOk) return code;
    if (x_kept != y_kept || (x_kept && !SameIndexKey(x, y))) return kOk;
  }
  *same = true;
  return kOk;
}

bool SameIndexKey(const IndexSearchState& a, const IndexSearchState& b) {
  if (a.part_count != b.part_count) return false;
  for (int32_t i = 0; i < a.part_count; ++i) {
    const ValueCell& x = a.parts[i].low;
    const ValueCell& y = b.parts[i].low;
    const bool x_null = x.type == ValueType::Null;
    const bool y_null = y.type == ValueType::Null;
    if (x_null || y_null) {
      if (x_null != y_null) return false;
      continue;
    }
    if (x.type != y.type) return false;
    // An empty text is a length of 0, which the text order would read as
    // a text up to its NUL, past the record's bytes: it equals only an
    // empty text.
    const bool text = x.type == ValueType::Char || x.type == ValueType::Clob || x.type == ValueType::Varchar;
    if (text && (x.length == 0 || y.length == 0)) {
      if (x.length != y.length) return false;
      continue;
    }
    // Byte for byte: a key equal only under the collation still holds the
    // old text.
    if (CompareCellOrder(x, y, TextOrder::kBytes) != 0) return false;
  }
  return true;
}

IndexFileContext IndexFileContextOf(const CExecuteContext& context) {
  IndexFileContext index_context;
  index_context.session = context.session;
  index_context.stamp = context.stamp;
  SessionInfo* info = SessionOf(context.session);
  index_context.modified = info == nullptr ? nullptr : info->current_modified;
  return index_context;
}

IndexFileContext CIndexKeyWriter::IndexContextFor(const CExecuteContext& context) {
  return IndexFileContextOf(context);
}

CBaseIndexFile* IndexFileOf(const IndexInfo& index) {
  if (index.m_pIndexFile == nullptr) return nullptr;
  if (index.m_nFileType == kCachedIndexFileKind) return static_cast<CCacheIndexFile*>(index.m_pIndexFile);
  return static_cast<CBaseIndexFile*>(index.m_pIndexFile);
}

namespace {

// What a key operation over a record's keys is told.
struct KeyRun {
  IndexFileContext files;
  KeyOperation operation = KeyOperation::kInsert;
  uint64_t data_id = 0;
  bool check_unique = false;
  bool refuse_null_primary = false;
};

// The answer of one key operation in the one answer the steps know for a
// key the index does not hold.
int32_t Settle(KeyOperation operation, int32_t code) {
  if ((operation == KeyOperation::kDelete && code == kBtreeNoKeyMatched) ||
      (operation == KeyOperation::kUndoInsert && code == kNothingToUndo)) {
    return kKeyNotFound;
  }
  return code;
}

// Key `k` of the record, described for the index's file; *kept false when
// the key gives none.
int32_t PrepareKey(const IndexInfo& index, RecordIndexKeys& keys, const KeyRun& run, int32_t k,
                   IndexSearchState& state, bool* kept) {
  if (const int32_t code = keys.Build(k, state, kept); code != kOk || !*kept) return code;
  if (run.refuse_null_primary && !keys.MultiValued() && AllNull(state)) return kNullPrimaryKey;
  // The files take the descriptor's locks and keep their entry in it.
  state.index = const_cast<IndexInfo*>(&index);
  state.index_id = static_cast<uint32_t>(index.m_nIndexID);
  state.key_kind = index.m_nIndexType;
  state.unique = run.check_unique ? 1 : 0;
  state.data_id = static_cast<DataID>(run.data_id);
  return kOk;
}

// Every key the record gives the index, handed to its file. A failed
// insert ends the walk and takes out the keys it had put in, so a row's
// keys go in all or none; a removal goes on past a key the index does not
// hold and answers kKeyNotFound at the end. `state` keeps the last key.
int32_t RunRecordKeys(CBaseIndexFile& file, const IndexInfo& index, RecordIndexKeys& keys, const KeyRun& run,
                      IndexSearchState& state) {
  const int32_t count = keys.Count();
  int32_t answer = kOk;
  for (int32_t k = 0; k < count; ++k) {
    bool kept = false;
    int32_t code = PrepareKey(index, keys, run, k, state, &kept);
    if (code == kOk && kept) code = Settle(run.operation, RunKeyOperation(file, run.files, run.operation, state));
    if (code == kKeyNotFound) {
      answer = code;
      continue;
    }
    if (code == kOk) continue;
    for (int32_t j = 0; run.operation == KeyOperation::kInsert && j < k; ++j) {
      IndexSearchState put;
      if (PrepareKey(index, keys, run, j, put, &kept) == kOk && kept) {
        (void)RunKeyOperation(file, run.files, KeyOperation::kDelete, put);
      }
    }
    return code;
  }
  return answer;
}

}  // namespace

int32_t ApplyRecordKey(const CExecuteContext& context, const IndexInfo& index, RecordView record, uint64_t data_id,
                       KeyOperation operation) {
  CBaseIndexFile* file = IndexFileOf(index);
  if (file == nullptr || context.current_object == nullptr) return kNullArgument;
  CTrelunBufferPool pool;
  RecordIndexKeys keys(ColumnsOfObject(*context.current_object), index, record, pool);
  if (const int32_t code = keys.Open(); code != kOk) return code;
  KeyRun run;
  run.files = IndexFileContextOf(context);
  run.operation = operation;
  run.data_id = data_id;
  IndexSearchState state;
  return RunRecordKeys(*file, index, keys, run, state);
}

namespace {

// Whether the row the file holds at `data_id` has the image's key: false
// for a slot without a live row, or with a row of other key columns. When
// the file or the row cannot tell, true: the key goes in as it always did.
bool StoredRowHasKey(CExecuteContext& context, const ObjectColumns& columns, const IndexInfo& index,
                     RecordView image, uint64_t data_id) {
  ITableDataFile* data_file =
      context.services != nullptr && context.services->tables != nullptr ? context.services->tables->DataFile(context)
                                                                         : nullptr;
  if (data_file == nullptr) return true;
  RecordView row;
  if (data_file->ReadStoredRow(context, data_id, &row) != kOk) return true;
  if (row.bytes == nullptr) return false;
  bool same = true;
  return SameRecordKeys(columns, index, image, row, &same) != kOk || same;
}

}  // namespace

int32_t CIndexKeyWriter::ApplyKey(CExecuteContext& context, uint8_t* table_node, const IndexKeyRequest& request) {
  if (request.index == nullptr || request.head == nullptr || context.current_object == nullptr) return kNullArgument;
  const IndexInfo& index = *request.index;
  CBaseIndexFile* file = IndexFileOf(index);
  if (file == nullptr) return kNullArgument;
  RecordView record;
  int32_t code = ImageOf(context, table_node, *request.head, request.image, &record);
  if (code != kOk) return code;
  const ObjectColumns columns = ColumnsOfObject(*context.current_object);
  if (request.only_with_stored_row && !StoredRowHasKey(context, columns, index, record, request.data_id)) {
    return kOk;
  }
  if (request.unchanged_against != KeyImage::kNone) {
    RecordView other;
    code = ImageOf(context, table_node, *request.head, request.unchanged_against, &other);
    bool same = false;
    if (code == kOk) code = SameRecordKeys(columns, index, record, other, &same);
    if (code != kOk) return code;
    if (same) return kOk;
  }
  CTrelunBufferPool pool;
  RecordIndexKeys keys(columns, index, record, pool);
  if (code = keys.Open(); code != kOk) return code;
  KeyRun run;
  run.files = IndexContextFor(context);
  run.operation = request.operation;
  run.data_id = request.data_id;
  run.check_unique = request.check_unique;
  run.refuse_null_primary = request.refuse_null_primary;
  IndexSearchState state;
  code = RunRecordKeys(*file, index, keys, run, state);
  if (code == kDuplicateEntry) NameDuplicateKey(context, index, state);
  if (code == kDuplicateEntry && (context.flags & kContextReplay) != 0) {
    // The log's statement passed this check when it ran: the other row is
    // one the stored table holds and the log does not explain.
    Trace("IndexStep", kLogReplayedKeyMetEqualKeyRow,
          static_cast<unsigned long long>(request.data_id), static_cast<unsigned long long>(state.duplicate_id),
          static_cast<int>(strnlen(index.m_sIndexName, sizeof index.m_sIndexName)), index.m_sIndexName);
  }
  if (code == kOk && context.services != nullptr && context.services->tables != nullptr) {
    context.services->tables->SetIndexModified(context, index);
  }
  return code;
}

}  // namespace trelun
