#include "server/sql/tablekinds/duplicate_rows.h"

#include <algorithm>
#include <deque>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/common/diagnostics_area.h"
#include "core/common/result_codes.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/storage/btree/duplicate_key_text.h"
#include "server/storage/cache/cache_seams.h"
#include "server/sql/statement_rows/index_key_writer.h"
#include "server/storage/records/record_columns.h"
#include "server/sql/statement_rows/record_head_walk.h"
#include "server/sql/statement_rows/statement_access.h"
#include "server/sql/statement_rows/table_kind_services.h"
#include "server/sql/statement_rows/unique_key_search.h"
#include "server/system/execute_context.h"

namespace trelun {

void WarnDuplicateKey(const IndexInfo& index, const IndexSearchState& state) {
  DiagnosticsArea* area = CurrentDiagnostics();
  if (area == nullptr) return;
  ValueCell values[kIndexSearchKeyParts];
  const int32_t count = std::clamp(state.part_count, 0, kIndexSearchKeyParts);
  for (int32_t k = 0; k < count; ++k) values[k] = state.parts[k].low;
  char text[kDuplicateValuesLimit + 2 * sizeof index.m_sIndexName + 32];
  WriteDuplicateKeyText(values, count, true, index.m_sIndexName, sizeof index.m_sIndexName, text, sizeof text);
  area->Add(ConditionLevel::kWarning, 1062, std::string("Duplicate entry ") + text);
}

namespace {

// The stored rows a REPLACE deletes, in the order found.
class FoundRows final : public ITargetRowSet {
 public:
  explicit FoundRows(const std::vector<uint64_t>& ids) : ids_(ids) {}
  int32_t Next(uint64_t* data_id, bool* more) override {
    *more = next_ < ids_.size();
    *data_id = *more ? ids_[next_++] : 0;
    return kOk;
  }

 private:
  const std::vector<uint64_t>& ids_;
  size_t next_ = 0;
};

class DuplicateSettler final : public IRowRecheck {
 public:
  DuplicateSettler(CExecuteContext& context, uint8_t* table_node, DuplicateRule rule)
      : context_(context), node_(table_node), rule_(rule), table_(*context.current_object),
        columns_(ColumnsOfObject(*context.current_object)) {
    for (const IndexInfo* index = table_.m_pIndexList; index != nullptr; index = index->m_pNext) {
      if (IsUniqueIndex(*index)) unique_.push_back(index);
    }
    keys_.resize(unique_.size());
    row_keys_.resize(unique_.size());
  }

  bool HasUniqueIndexes() const { return !unique_.empty(); }
  const std::vector<uint64_t>& stored() const { return stored_; }
  DuplicateOutcome& outcome() { return outcome_; }

  [[nodiscard]] int32_t Row(RecordHeadRecord& head, uint32_t handle) {
    if (head.kind != static_cast<uint8_t>(RecordHeadKind::kInsert) || (head.flags & kRecordHeadSkipped) != 0) {
      return kOk;
    }
    RecordView built;
    if (const int32_t code = context_.services->step_records->BuildInsertedRecord(context_, node_, head, &built);
        code != kOk) {
      return code;
    }
    // The built record lies in a scratch buffer the next row is built in,
    // and the keys kept for the rows after this one point into their
    // record's bytes: each row keeps a copy of its own.
    std::vector<uint8_t>& image = images_.emplace_back(built.bytes, built.bytes + built.length);
    const RecordView record{image.data(), static_cast<uint32_t>(image.size())};
    for (size_t i = 0; i < unique_.size(); ++i) {
      row_keys_[i].clear();
      if (const int32_t code = AppendUniqueKeys(columns_, *unique_[i], record, pool_, row_keys_[i]); code != kOk) {
        return code;
      }
    }
    return rule_ == DuplicateRule::kReplace ? ReplaceRow(handle) : IgnoreRow(head, handle);
  }

  // A stored row changed since it was found is deleted only while one of
  // its keys is still one a row of the statement holds.
  int32_t Matches(CExecuteContext&, const RowSource& row, bool* matches) override {
    *matches = false;
    const RecordView record{static_cast<const uint8_t*>(row.data), row.length};
    CTrelunBufferPool pool;
    for (size_t i = 0; i < unique_.size(); ++i) {
      std::vector<IndexSearchState> states;
      if (const int32_t code = AppendUniqueKeys(columns_, *unique_[i], record, pool, states); code != kOk) return code;
      for (const IndexSearchState& state : states) {
        if (keys_[i].count(KeyOf(state)) != 0) {
          *matches = true;
          return kOk;
        }
      }
    }
    return kOk;
  }

 private:
  [[nodiscard]] int32_t ReplaceRow(uint32_t handle) {
    for (size_t i = 0; i < unique_.size(); ++i) {
      for (IndexSearchState& state : row_keys_[i]) {
        if (const int32_t code = ReplaceKey(i, state, handle); code != kOk) return code;
      }
    }
    return kOk;
  }

  // An earlier row of the statement that holds the key is deleted again,
  // unless a row before this one deleted it already; a stored row holding
  // it is deleted.
  [[nodiscard]] int32_t ReplaceKey(size_t i, IndexSearchState& state, uint32_t handle) {
    auto [place, added] = keys_[i].try_emplace(KeyOf(state), handle);
    if (!added) {
      RecordHeadRecord* earlier = RecordHeadAt(context_, place->second);
      if (earlier == nullptr) return kNullArgument;
      if ((earlier->flags & kRecordHeadSkipped) == 0) {
        earlier->flags = static_cast<uint8_t>(earlier->flags | kRecordHeadSkipped);
        ++outcome_.superseded;
      }
      place->second = handle;
    }
    uint64_t found = 0;
    if (const int32_t code = FindStoredDuplicate(context_, *unique_[i], state, &found); code != kOk) return code;
    if (found != 0 && stored_seen_.insert(found).second) stored_.push_back(found);
    return kOk;
  }

  [[nodiscard]] int32_t IgnoreRow(RecordHeadRecord& head, uint32_t handle) {
    for (size_t i = 0; i < unique_.size(); ++i) {
      for (IndexSearchState& state : row_keys_[i]) {
        bool duplicate = keys_[i].count(KeyOf(state)) != 0;
        if (!duplicate) {
          uint64_t found = 0;
          if (const int32_t code = FindStoredDuplicate(context_, *unique_[i], state, &found); code != kOk) return code;
          duplicate = found != 0;
        }
        if (duplicate) {
          WarnDuplicateKey(*unique_[i], state);
          head.flags = static_cast<uint8_t>(head.flags | kRecordHeadSkipped);
          ++outcome_.skipped;
          return kOk;
        }
      }
    }
    // Only a row that goes in holds its keys.
    for (size_t i = 0; i < unique_.size(); ++i) {
      for (const IndexSearchState& state : row_keys_[i]) keys_[i].emplace(KeyOf(state), handle);
    }
    return kOk;
  }

  CExecuteContext& context_;
  uint8_t* node_;
  DuplicateRule rule_;
  const ObjectInfo& table_;
  ObjectColumns columns_;
  std::vector<const IndexInfo*> unique_;
  std::vector<StatementKeys> keys_;             // per unique index
  std::vector<std::vector<IndexSearchState>> row_keys_;  // the current row's, per unique index
  CTrelunBufferPool pool_;                      // texts of the keys that are not a record's bytes
  std::deque<std::vector<uint8_t>> images_;     // each row's record, which its kept keys point into
  std::vector<uint64_t> stored_;                // stored rows a REPLACE deletes
  std::unordered_set<uint64_t> stored_seen_;
  DuplicateOutcome outcome_;
};

}  // namespace

int32_t SettleDuplicateKeys(CExecuteContext& context, uint8_t* table_node, DuplicateRule rule,
                            ITargetRowReader* reader, IRecordHeadSink* sink, DuplicateOutcome* outcome) {
  *outcome = DuplicateOutcome{};
  if (context.current_object == nullptr || context.services == nullptr ||
      context.services->step_records == nullptr) {
    return kNullArgument;
  }
  DuplicateSettler settler(context, table_node, rule);
  if (!settler.HasUniqueIndexes()) return kOk;
  if (const int32_t code = ForEachRecordHead(context, table_node, [&](RecordHeadRecord& head, uint32_t handle) {
        return settler.Row(head, handle);
      });
      code != kOk) {
    return code;
  }
  if (rule == DuplicateRule::kReplace && !settler.stored().empty()) {
    if (reader == nullptr || sink == nullptr) return kNullArgument;
    FoundRows rows(settler.stored());
    TargetCollection collection;
    collection.rows = &rows;
    collection.reader = reader;
    collection.recheck = &settler;
    collection.sink = sink;
    collection.kind = RecordHeadKind::kDelete;
    if (const int32_t code = CollectTargetRows(context, table_node, collection, &settler.outcome().deleted);
        code != kOk) {
      return code;
    }
  }
  *outcome = settler.outcome();
  return kOk;
}

}  // namespace trelun
