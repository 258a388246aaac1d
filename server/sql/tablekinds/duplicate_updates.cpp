#include "server/sql/tablekinds/duplicate_updates.h"

#include <cstring>
#include <map>
#include <unordered_set>
#include <vector>

#include "core/common/result_codes.h"
#include "core/session/insert_records.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/statement_rows/index_key_writer.h"
#include "server/storage/records/record_columns.h"
#include "server/sql/statement_rows/record_head_walk.h"
#include "server/sql/statement_rows/saved_values.h"
#include "server/sql/statement_rows/statement_access.h"
#include "server/storage/records/stored_record_reader.h"
#include "server/sql/statement_rows/table_kind_services.h"
#include "server/sql/statement_rows/table_node.h"
#include "server/sql/statement_rows/unique_key_search.h"
#include "server/system/execute_context.h"

namespace trelun {
namespace {

// Stored rows one key is looked up in before the search gives up: each
// round meets a row that no longer held the key once it was locked.
constexpr uint32_t kStoredLookups = 8;

// A row of the statement's view of the table: one it inserts, or a stored
// row it locked. Its keys in the statement's maps name its record head.
struct HeldRow {
  bool stored = false;
  bool updated = false;               // an update changed it at least once
  uint64_t data_id = 0;               // a stored row's
  std::vector<uint8_t> image;         // its current image
  std::vector<bool> changed;          // slots an update changed (stored rows)
  RecordView View() const { return {image.data(), static_cast<uint32_t>(image.size())}; }
};

// The one stored row a lookup found, for the collection that locks it.
class OneRow final : public ITargetRowSet {
 public:
  explicit OneRow(uint64_t data_id) : data_id_(data_id) {}
  int32_t Next(uint64_t* data_id, bool* more) override {
    *more = !taken_;
    *data_id = taken_ ? 0 : data_id_;
    taken_ = true;
    return kOk;
  }

 private:
  uint64_t data_id_;
  bool taken_ = false;
};

// Passes heads on to the statement's row lists, keeping the last one.
class KeptHeadSink final : public IRecordHeadSink {
 public:
  explicit KeptHeadSink(IRecordHeadSink& sink) : sink_(sink) {}
  int32_t Append(CExecuteContext& context, uint8_t* table_node, uint32_t handle) override {
    last_ = handle;
    return sink_.Append(context, table_node, handle);
  }
  uint32_t last() const { return last_; }

 private:
  IRecordHeadSink& sink_;
  uint32_t last_ = 0;
};

// The cells of a record's slots (fitted to their columns as collected
// values are); texts refer into the record or the cells' own buffers.
class RecordCells {
 public:
  explicit RecordCells(uint32_t slots) : cells_(slots) {}
  ~RecordCells() { Release(); }
  RecordCells(const RecordCells&) = delete;
  RecordCells& operator=(const RecordCells&) = delete;

  ValueCell* data() { return cells_.data(); }
  void Release() {
    for (ValueCell& cell : cells_) {
      cell.ReleaseBuffer();
      cell = ValueCell{};
    }
  }
  // Reads the slots `wanted` marks (null: all) from `record`.
  [[nodiscard]] int32_t Read(RecordBuildContext& build, RecordView record, const std::vector<bool>* wanted) {
    Release();
    if (build.pool == nullptr) return kNullArgument;
    for (uint32_t slot = 0; slot < cells_.size(); ++slot) {
      if (wanted != nullptr && !(*wanted)[slot]) continue;
      const uint8_t column = ColumnNumberOfSlot(build.columns, slot);
      const int32_t code = column == kJsonDocumentColumn
                               ? GetJsonFieldText(build.columns, record, column, cells_[slot], *build.pool)
                               : GetFieldValue(build.columns, record, column, cells_[slot], *build.pool);
      if (code != kOk) return code;
      if (cells_[slot].type == ValueType::Null || cells_[slot].type == ValueType::None) continue;
      if (const int32_t fit = FitValueToSlot(build, slot, cells_[slot]); fit != kOk) return fit;
    }
    return kOk;
  }

 private:
  std::vector<ValueCell> cells_;
};

class DuplicateUpdater {
 public:
  DuplicateUpdater(CExecuteContext& context, uint8_t* table_node, const InsertCollection& in)
      : context_(context), node_(table_node), in_(in), set_(*in.duplicate_update), table_(*context.current_object),
        columns_(ColumnsOfObject(*context.current_object)), slots_(set_.build->columns.columnCount) {
    // The primary key is met first, as an insert meets it before the others.
    for (const bool primary : {true, false}) {
      for (const IndexInfo* index = table_.m_pIndexList; index != nullptr; index = index->m_pNext) {
        if (IsUniqueIndex(*index) && (index->m_nIndexKind == 1) == primary) unique_.push_back(index);
      }
    }
    keys_.resize(unique_.size());
  }

  // One collected row (its insert head), after the rows before it.
  [[nodiscard]] int32_t Row(uint32_t handle) {
    RecordHeadRecord* head = RecordHeadAt(context_, handle);
    if (head == nullptr) return kNullArgument;
    RecordView built;
    if (const int32_t code = context_.services->step_records->BuildInsertedRecord(context_, node_, *head, &built);
        code != kOk) {
      return code;
    }
    HeldRow row;
    row.image.assign(built.bytes, built.bytes + built.length);
    const bool generated = (head->flags & kRecordHeadGeneratedKey) != 0;
    for (size_t i = 0; i < unique_.size(); ++i) {
      std::vector<IndexSearchState> states;
      if (const int32_t code = AppendUniqueKeys(columns_, *unique_[i], row.View(), pool_, states); code != kOk) {
        return code;
      }
      for (IndexSearchState& state : states) {
        uint32_t holder = 0;
        if (const int32_t code = FindHolder(i, state, &holder); code != kOk) return code;
        if (holder != 0) {
          head = RecordHeadAt(context_, handle);  // the lookup may have grown the arena
          if (head == nullptr) return kNullArgument;
          head->flags = static_cast<uint8_t>(head->flags | kRecordHeadSkipped);
          return Update(holder, row.View());
        }
      }
    }
    ++outcome_.inserted;
    outcome_.last_written = AutoIncrementOf(row.View());
    if (generated && outcome_.first_generated == 0) outcome_.first_generated = outcome_.last_written;
    HeldRow& held = rows_[handle];
    held = std::move(row);
    AddKeys(handle, held);
    return kOk;
  }

  // The final values of every row an update changed.
  [[nodiscard]] int32_t Finish() {
    RecordCells cells(slots_);
    const bool json_slot = slots_ > table_.m_nFieldNum;
    for (auto& [handle, row] : rows_) {
      RecordHeadRecord* head = RecordHeadAt(context_, handle);
      if (head == nullptr) return kNullArgument;
      if (row.stored && (!row.updated || SameAsOldImage(*head, row))) {
        MarkUnchangedRow(*head);  // locked, no step
        continue;
      }
      if (!row.updated) continue;
      if (const int32_t code = cells.Read(*set_.build, row.View(), row.stored ? &row.changed : nullptr);
          code != kOk) {
        return code;
      }
      uint32_t saved = 0;
      bool changed[256] = {};
      for (uint32_t slot = 0; slot < slots_ && row.stored; ++slot) changed[slot] = row.changed[slot];
      const int32_t code = row.stored ? SaveChangedValues(context_, cells.data(), changed, slots_, json_slot, &saved)
                                      : SaveRowValues(context_, cells.data(), slots_, json_slot, &saved);
      if (code != kOk) return code;
      head = RecordHeadAt(context_, handle);
      if (head == nullptr) return kNullArgument;
      head->saved_values = saved;
      head->new_length = static_cast<uint32_t>(row.image.size());
    }
    return kOk;
  }

  const DuplicateUpdateOutcome& outcome() const { return outcome_; }

 private:
  bool SameAsOldImage(const RecordHeadRecord& head, const HeldRow& row) const {
    const uint8_t* old = ArenaItemSized(context_, head.old_image, head.old_length);
    return old != nullptr && head.old_length == row.image.size() &&
           std::memcmp(old, row.image.data(), row.image.size()) == 0;
  }

  uint64_t AutoIncrementOf(RecordView image) {
    if (table_.m_nAutoIncrementField == 0 || set_.build->pool == nullptr) return 0;
    const uint8_t column = ColumnNumberOfSlot(columns_, table_.m_nAutoIncrementField - 1u);
    ValueCell cell{};
    if (GetFieldValue(columns_, image, column, cell, *set_.build->pool) != kOk) return 0;
    uint64_t value = 0;
    if (cell.type == ValueType::Int) {
      value = cell.sign != 0 ? static_cast<uint32_t>(cell.Int()) : static_cast<uint64_t>(int64_t{cell.Int()});
    } else if (cell.type == ValueType::Bigint) {
      value = static_cast<uint64_t>(cell.Bigint());
    }
    cell.ReleaseBuffer();
    return value;
  }

  // The keys unique index i takes from the row (none when they cannot be
  // read: the row's own insert or update then fails on them).
  std::vector<IndexSearchState> KeysOf(size_t i, const HeldRow& row) {
    std::vector<IndexSearchState> states;
    if (AppendUniqueKeys(columns_, *unique_[i], row.View(), pool_, states) != kOk) states.clear();
    return states;
  }

  void AddKeys(uint32_t handle, const HeldRow& row) {
    for (size_t i = 0; i < unique_.size(); ++i) {
      for (const IndexSearchState& state : KeysOf(i, row)) keys_[i].emplace(KeyOf(state), handle);
    }
  }

  void RemoveKeys(uint32_t handle, const HeldRow& row) {
    for (size_t i = 0; i < unique_.size(); ++i) {
      for (const IndexSearchState& state : KeysOf(i, row)) {
        const auto place = keys_[i].find(KeyOf(state));
        if (place != keys_[i].end() && place->second == handle) keys_[i].erase(place);
      }
    }
  }

  // The row holding `state`'s key in unique index i: the statement's, or
  // a stored one locked for the update (0 none).
  [[nodiscard]] int32_t FindHolder(size_t i, IndexSearchState& state, uint32_t* holder) {
    *holder = 0;
    for (uint32_t round = 0; round < kStoredLookups; ++round) {
      if (const auto place = keys_[i].find(KeyOf(state)); place != keys_[i].end()) {
        *holder = place->second;
        return kOk;
      }
      uint64_t found = 0;
      if (const int32_t code = FindStoredDuplicate(context_, *unique_[i], state, &found); code != kOk) return code;
      // A stored row the statement holds already keeps only the keys its
      // image shows: it moved off this one.
      if (found == 0 || !touched_.insert(found).second) return kOk;
      if (const int32_t code = LockStoredRow(found); code != kOk) return code;
    }
    return kRowsKeptChanging;
  }

  // Locks and reads the stored row for change; it becomes one of the rows
  // the statement holds, with the keys of its latest version.
  [[nodiscard]] int32_t LockStoredRow(uint64_t data_id) {
    if (in_.reader == nullptr || in_.sink == nullptr) return kNullArgument;
    OneRow one(data_id);
    KeptHeadSink sink(*in_.sink);
    TargetCollection collection;
    collection.rows = &one;
    collection.reader = in_.reader;
    collection.sink = &sink;
    collection.kind = RecordHeadKind::kUpdate;
    uint32_t matched = 0;
    if (const int32_t code = CollectTargetRows(context_, node_, collection, &matched); code != kOk) return code;
    const RecordHeadRecord* head = RecordHeadAt(context_, sink.last());
    if (head == nullptr) return kNullArgument;
    const uint64_t lies_at = head->data_id;  // the head is packed: no reference into it
    if (lies_at == 0) return kOk;             // deleted meanwhile
    touched_.insert(lies_at);                 // where it lies now
    const uint8_t* image = ArenaItemSized(context_, head->old_image, head->old_length);
    if (image == nullptr) return kNullArgument;
    HeldRow& row = rows_[sink.last()];
    row.stored = true;
    row.data_id = lies_at;
    row.image.assign(image, image + head->old_length);
    row.changed.assign(slots_, false);
    AddKeys(sink.last(), row);
    return kOk;
  }

  // The update of the held row `holder` for the new row `inserted`.
  [[nodiscard]] int32_t Update(uint32_t holder, RecordView inserted) {
    HeldRow& row = rows_[holder];
    RecordCells cells(slots_);
    bool changed[256] = {};
    uint32_t length = 0;
    CRecordBuilder builder(*set_.build);
    in_.inserted_row->SetInsertedRow(inserted);
    int32_t code = builder.PrepareUpdateValues(set_.assignments, row.View(), AsTableNode(node_)->head_kind,
                                               cells.data(), changed, &length, set_.order, set_.order_count,
                                                           set_.order_items);
    in_.inserted_row->SetInsertedRow(RecordView{});
    // Columns that only follow a change keep their value when nothing else
    // changes.
    bool changes = true;
    if (code == kOk && set_.follows != nullptr) {
      code = builder.ChangesBesides(cells.data(), changed, set_.follows, row.View(), AsTableNode(node_)->head_kind,
                                    &changes);
    }
    RecordDescriptor built;
    if (code == kOk && changes) code = builder.RebuildWithValues(cells.data(), changed, row.View(), length, built);
    if (code != kOk) return code;
    const bool same = !changes || (built.length == row.image.size() &&
                                   std::memcmp(built.record, row.image.data(), built.length) == 0);
    const uint64_t written = AutoIncrementOf(same ? row.View() : RecordView{built.record, built.length});
    if (same) {
      ++outcome_.unchanged;
      return kOk;
    }
    const RowSource source{RowSourceKind::kStoredImage, built.length, built.record};
    if (code = CheckTableConstraints(context_, table_, source, set_.checks, set_.rules); code != kOk) return code;
    std::vector<uint8_t> image(built.record, built.record + built.length);
    RemoveKeys(holder, row);
    if (code = CheckNewKeys(holder, row, RecordView{image.data(), built.length}); code != kOk) return code;
    row.image = std::move(image);
    row.updated = true;
    for (uint32_t slot = 0; slot < slots_ && row.stored; ++slot) row.changed[slot] = row.changed[slot] || changed[slot];
    AddKeys(holder, row);
    ++outcome_.changed;
    outcome_.last_written = written;
    return kOk;
  }

  // Every key of the updated row's new image must be free: held by no
  // other row of the statement, and by no stored row it does not hold.
  [[nodiscard]] int32_t CheckNewKeys(uint32_t holder, const HeldRow& row, RecordView image) {
    for (size_t i = 0; i < unique_.size(); ++i) {
      std::vector<IndexSearchState> states;
      if (const int32_t code = AppendUniqueKeys(columns_, *unique_[i], image, pool_, states); code != kOk) return code;
      for (IndexSearchState& state : states) {
        const auto place = keys_[i].find(KeyOf(state));
        bool taken = place != keys_[i].end() && place->second != holder;
        if (!taken && place == keys_[i].end()) {
          uint64_t found = 0;
          if (const int32_t code = FindStoredDuplicate(context_, *unique_[i], state, &found); code != kOk) {
            return code;
          }
          taken = found != 0 && found != row.data_id && touched_.count(found) == 0;
        }
        if (taken) {
          NameDuplicateKey(context_, *unique_[i], state);
          return kDuplicateEntry;
        }
      }
    }
    return kOk;
  }

  CExecuteContext& context_;
  uint8_t* node_;
  const InsertCollection& in_;
  const UpdateAssignments& set_;
  const ObjectInfo& table_;
  ObjectColumns columns_;
  uint32_t slots_;
  std::vector<const IndexInfo*> unique_;
  std::vector<StatementKeys> keys_;        // per unique index
  std::map<uint32_t, HeldRow> rows_;       // by record head; a node's place never moves
  std::unordered_set<uint64_t> touched_;   // stored rows locked (or found gone)
  CTrelunBufferPool pool_;                 // texts of the keys that are not a record's bytes
  DuplicateUpdateOutcome outcome_;
};

}  // namespace

int32_t SettleDuplicateUpdates(CExecuteContext& context, uint8_t* table_node, const InsertCollection& collection,
                               DuplicateUpdateOutcome* outcome) {
  *outcome = DuplicateUpdateOutcome{};
  if (context.current_object == nullptr || context.services == nullptr ||
      context.services->step_records == nullptr || collection.duplicate_update == nullptr ||
      collection.duplicate_update->build == nullptr || collection.duplicate_update->assignments == nullptr ||
      collection.duplicate_update->given == nullptr ||
      collection.inserted_row == nullptr) {
    return kNullArgument;
  }
  const UpdateAssignments& set = *collection.duplicate_update;
  if (const int32_t code = CheckNotNullColumns(context, *context.current_object, set.given,
                                               set.build->columns.columnCount, false, set.rules);
      code != kOk) {
    return code;
  }
  // The rows are taken one by one after the walk: locking a stored row
  // adds heads to the node, and reading it may walk the list again.
  std::vector<uint32_t> inserted;
  if (const int32_t code = ForEachRecordHead(context, table_node, [&](RecordHeadRecord& head, uint32_t handle) {
        if (head.kind == static_cast<uint8_t>(RecordHeadKind::kInsert) && (head.flags & kRecordHeadSkipped) == 0) {
          inserted.push_back(handle);
        }
        return kOk;
      });
      code != kOk) {
    return code;
  }
  DuplicateUpdater updater(context, table_node, collection);
  for (const uint32_t handle : inserted) {
    if (const int32_t code = updater.Row(handle); code != kOk) return code;
  }
  if (const int32_t code = updater.Finish(); code != kOk) return code;
  *outcome = updater.outcome();
  return kOk;
}

}  // namespace trelun
