// The row triggers of a write statement, run once its rows are collected:
// BEFORE triggers before the steps are prepared, AFTER triggers once the
// steps are applied. Each trigger of the row's table whose event is the
// row's change runs with the row's NEW and OLD values; NEW values a BEFORE
// trigger set meet their columns and the table's CHECK constraints, become
// the row's saved values, and the row's record length is computed again, so
// that its step writes what the trigger left. A failing
// trigger fails the statement, whose applied steps are then taken back.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/common/result_codes.h"
#include "core/memory/arena_pool.h"
#include "core/text/sql_mode.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/dictionary/routine_record.h"
#include "server/sql/tablekinds/bound_node_walk.h"
#include "server/storage/records/column_text_fit.h"
#include "server/storage/records/record_builder.h"
#include "server/storage/records/record_columns.h"
#include "server/storage/records/record_entry_writer.h"
#include "server/sql/statement_rows/row_rules.h"
#include "server/sql/statement_rows/saved_value_loader.h"
#include "server/sql/statement_rows/saved_values.h"
#include "server/storage/records/stored_record_reader.h"
#include "server/sql/statement_rows/table_kind_services.h"
#include "server/sql/statement_rows/target_rows.h"

namespace trelun {

namespace {

constexpr uint8_t kExtraJsonColumn = 254;

bool HasTriggersAt(const ObjectInfo* table, uint8_t timing) {
  if (table == nullptr) return false;
  for (const TriggerRecord* t = table->m_pTriggers; t != nullptr; t = t->m_pNext) {
    if (t->m_nTriggerTime == timing) return true;
  }
  return false;
}

// Whether any table the statement names has triggers of `timing`; true
// when the binder left no table list to look at, so the nodes are asked.
bool StatementMayHaveTriggers(const CExecuteContext& context, uint8_t timing) {
  if (HasTriggersAt(context.main_object, timing) || HasTriggersAt(context.current_object, timing)) return true;
  if (context.slot_objects == nullptr) return context.main_object == nullptr;
  for (uint32_t i = 0; i < context.table_slot_count; ++i) {
    if (HasTriggersAt(context.slot_objects[i], timing)) return true;
  }
  return false;
}

bool ServedClass(uint8_t statement_class) {
  switch (static_cast<StatementClass>(statement_class)) {
    case StatementClass::kInsert:
    case StatementClass::kUpdate:
    case StatementClass::kDelete:
    case StatementClass::kReplace:  // its inserted and its deleted rows
      return true;
    default:
      return statement_class == kLoadBatchClass;
  }
}

// NEW and OLD of one table's rows, reused row after row.
class TriggerRows {
 public:
  TriggerRows(CExecuteContext& context, const ObjectInfo& table, uint8_t head_kind)
      : m_context(context),
        m_table(table),
        m_columns(ColumnsOfObject(table)),
        m_head_kind(head_kind),
        m_new(m_columns.columnCount),
        m_old(m_columns.columnCount) {
    m_build.columns = m_columns;
    m_build.pool = &m_pool;
    m_build.strict = IsStrictSqlMode(context.sql_mode);
    m_build.no_zero_date = (context.sql_mode & sql_mode::kNoZeroDate) != 0;
    m_build.no_zero_in_date = (context.sql_mode & sql_mode::kNoZeroInDate) != 0;
    m_build.message_text = context.message_text;
    m_build.message_size = context.message_size;
  }
  ~TriggerRows() { Clear(); }
  TriggerRows(const TriggerRows&) = delete;
  TriggerRows& operator=(const TriggerRows&) = delete;

  // Runs the row's triggers of `timing`; *saved when NEW values they set
  // became the row's.
  [[nodiscard]] int32_t Row(RecordHeadRecord& head, uint8_t timing, uint32_t row_number, bool* saved) {
    *saved = false;
    Clear();
    const auto kind = static_cast<RecordHeadKind>(head.kind);
    int32_t code = kOk;
    switch (kind) {
      case RecordHeadKind::kInsert:
        code = LoadRowValues(m_context, head.saved_values, m_new.data(), Slots(), JsonSlot());
        break;
      case RecordHeadKind::kUpdate:
        code = LoadOld(head);
        if (code == kOk) code = LoadUpdatedNew(head);
        break;
      case RecordHeadKind::kDelete:
        code = LoadOld(head);
        break;
      default:
        return kOk;
    }
    if (code != kOk) return code;
    bool changed = false;
    for (const TriggerRecord* t = m_table.m_pTriggers; t != nullptr; t = t->m_pNext) {
      if (t->m_nTriggerEvent != head.kind || t->m_nTriggerTime != timing) continue;
      if (m_context.services->triggers == nullptr) return kUnderDevelopment;
      bool set = false;
      code = m_context.services->triggers->RunTrigger(m_context, *t, Slots(), m_new.data(), m_old.data(), &set);
      if (code != kOk) return code;
      changed = changed || set;
    }
    // NEW of a deleted row, and NEW once the row is written, change nothing.
    if (!changed || timing != kTriggerBefore || kind == RecordHeadKind::kDelete) return kOk;
    m_build.row_number = row_number;
    code = kind == RecordHeadKind::kInsert ? SaveInserted(head) : SaveUpdated(head);
    *saved = code == kOk;
    return code;
  }

 private:
  uint32_t Slots() const { return m_columns.columnCount; }
  bool JsonSlot() const { return Slots() > m_table.m_nFieldNum; }

  void Clear() {
    for (ValueCell& cell : m_new) cell.Clear();
    for (ValueCell& cell : m_old) cell.Clear();
    m_pool.Reset();
  }

  RecordView OldImage(const RecordHeadRecord& head) const {
    return {ArenaItemSized(m_context, head.old_image, head.old_length), head.old_length};
  }

  [[nodiscard]] int32_t LoadOld(const RecordHeadRecord& head) {
    const RecordView old = OldImage(head);
    if (old.bytes == nullptr) return kNullArgument;
    for (uint32_t slot = 0; slot < Slots(); ++slot) {
      const uint8_t column = ColumnNumberOfSlot(m_columns, slot);
      const int32_t code = column == kExtraJsonColumn ? GetJsonFieldText(m_columns, old, column, m_old[slot], m_pool)
                                                      : GetFieldValue(m_columns, old, column, m_old[slot], m_pool);
      if (code != kOk) return code;
    }
    return kOk;
  }

  // The old values with the ones the UPDATE assigned over them.
  [[nodiscard]] int32_t LoadUpdatedNew(const RecordHeadRecord& head) {
    bool* linked = m_linked;
    if (const int32_t code = LoadRowValues(m_context, head.saved_values, m_new.data(), Slots(), JsonSlot(), linked);
        code != kOk) {
      return code;
    }
    for (uint32_t slot = 0; slot < Slots(); ++slot) {
      // Old cells refer into the old image or the pool: the copy owns nothing.
      if (!linked[slot]) m_new[slot] = m_old[slot];
    }
    return kOk;
  }

  // A value the trigger set meets its column as an assigned value does,
  // and the row the trigger left meets the table's CHECK constraints: the
  // row checked when it was collected is not the row written.
  [[nodiscard]] int32_t FitNew() {
    for (uint32_t slot = 0; slot < Slots(); ++slot) {
      if (const int32_t code = FitValueToSlot(m_build, slot, m_new[slot]); code != kOk) return code;
      if (const int32_t code = RefuseNullForNotNull(m_build, slot, m_new[slot]); code != kOk) return code;
    }
    if (m_table.m_pChecks == nullptr) return kOk;
    IWriteStatementInputs* inputs = m_context.services->write_inputs;
    const RowSource row{RowSourceKind::kValueCells, Slots(), m_new.data()};
    RowRuleSettings rules;
    rules.sql_mode = m_context.sql_mode;
    return CheckTableConstraints(m_context, m_table, row, inputs != nullptr ? inputs->RowChecks(m_context) : nullptr,
                                 rules);
  }

  [[nodiscard]] int32_t SaveInserted(RecordHeadRecord& head) {
    if (const int32_t code = FitNew(); code != kOk) return code;
    CInsertRecordBuilder builder(m_build);
    uint32_t length = 0;
    if (builder.RecordSizeOf(m_new.data(), m_head_kind, &length) != kOk) return kPlanRecordLengthFailed;
    uint32_t saved = 0;
    if (const int32_t code = SaveRowValues(m_context, m_new.data(), Slots(), JsonSlot(), &saved); code != kOk) {
      return code;
    }
    head.saved_values = saved;
    head.new_length = length;
    return kOk;
  }

  // Whether NEW writes the entry OLD has, byte for byte, in every slot.
  [[nodiscard]] int32_t SameAsOld(bool* same) {
    *same = false;
    for (uint32_t slot = 0; slot < Slots(); ++slot) {
      const EntryColumn column = EntryColumnOfSlot(m_columns, slot);
      uint32_t new_size = 0;
      uint32_t old_size = 0;
      if (EntrySizeOf(column, m_new[slot], &new_size) != kOk || EntrySizeOf(column, m_old[slot], &old_size) != kOk) {
        return kOk;  // a value without a stored form here: taken as changed
      }
      if (new_size != old_size) return kOk;
      if (m_entries.size() < 2 * static_cast<size_t>(new_size)) m_entries.resize(2 * static_cast<size_t>(new_size));
      RecordOutput written{m_entries.data(), new_size, 0};
      RecordOutput before{m_entries.data() + new_size, new_size, 0};
      if (AppendFieldEntry(written, column, m_new[slot]) != kOk || AppendFieldEntry(before, column, m_old[slot]) != kOk) {
        return kOk;
      }
      if (written.length != before.length || std::memcmp(written.buffer, before.buffer, written.length) != 0) {
        return kOk;
      }
    }
    *same = true;
    return kOk;
  }

  // Every column is written from NEW: the trigger may have set any of them.
  // A row the trigger set back to what it was is matched only, as MySQL
  // compares the row the BEFORE triggers left with the old one.
  [[nodiscard]] int32_t SaveUpdated(RecordHeadRecord& head) {
    if (const int32_t code = FitNew(); code != kOk) return code;
    bool same = false;
    if (const int32_t code = SameAsOld(&same); code != kOk) return code;
    if (same) {
      MarkUnchangedRow(head);
      return kOk;
    }
    bool changed[256] = {};  // at most 255 slots
    std::fill(changed, changed + Slots(), true);
    uint32_t sizes[256] = {};
    for (uint32_t slot = 0; slot < Slots(); ++slot) {
      if (EntrySizeOf(EntryColumnOfSlot(m_columns, slot), m_new[slot], &sizes[slot]) != kOk) {
        return kPlanRecordLengthFailed;
      }
    }
    uint32_t length = 0;
    if (RebuiltRecordLength(m_columns, OldImage(head), m_head_kind, sizes, changed, &length) != kOk) {
      return kPlanRecordLengthFailed;
    }
    uint32_t saved = 0;
    if (const int32_t code = SaveChangedValues(m_context, m_new.data(), changed, Slots(), JsonSlot(), &saved);
        code != kOk) {
      return code;
    }
    head.saved_values = saved;
    head.new_length = length;
    // A row the UPDATE matched without changing it is changed now.
    head.flags &= static_cast<uint8_t>(~(kRecordHeadUnchanged | kRecordHeadSkipped));
    return kOk;
  }

  CExecuteContext& m_context;
  const ObjectInfo& m_table;
  ObjectColumns m_columns;
  uint8_t m_head_kind;
  CTrelunBufferPool m_pool;  // texts decoded from old images, values converted to their columns
  RecordBuildContext m_build;
  std::vector<ValueCell> m_new;
  std::vector<ValueCell> m_old;
  bool m_linked[256] = {};  // the UPDATE's saved slots (at most 255)
  std::vector<uint8_t> m_entries;  // NEW's and OLD's entries of one slot, compared
};

// `*change_delta` counts the updated rows a trigger changed that the UPDATE
// matched without a change, less those it set back to their old values.
[[nodiscard]] int32_t RunNodeTriggers(CExecuteContext& context, uint8_t* node, uint8_t timing,
                                      int64_t* change_delta) {
  const ObjectInfo* table = context.current_object;
  if (!HasTriggersAt(table, timing)) return kOk;
  if (context.services->record_heads == nullptr) return kNullArgument;
  IRecordHeadList& list = *context.services->record_heads;
  uint32_t count = 0;
  if (const int32_t code = list.MoveFirst(context, node, &count); code != kOk) return code;
  TriggerRows rows(context, *table, AsTableNode(node)->head_kind);
  bool values_set = false;
  for (uint32_t i = 0; i < count; ++i) {
    RecordHeadRecord* head = nullptr;
    uint32_t handle = 0;
    if (const int32_t code = list.NextRecordHead(&head, &handle); code != kOk) return code;
    if (head == nullptr) continue;
    // A row left out (a duplicate ignored or superseded) is not changed;
    // an updated row matched without a change still meets its triggers.
    if ((head->flags & kRecordHeadSkipped) != 0 && (head->flags & kRecordHeadUnchanged) == 0) continue;
    const bool unchanged = (head->flags & kRecordHeadUnchanged) != 0;
    bool saved = false;
    if (const int32_t code = rows.Row(*head, timing, i + 1, &saved); code != kOk) return code;
    const bool updated = saved && head->kind == static_cast<uint8_t>(RecordHeadKind::kUpdate);
    const bool now_unchanged = (head->flags & kRecordHeadUnchanged) != 0;
    values_set = values_set || (updated && !now_unchanged);
    if (unchanged && !now_unchanged) ++*change_delta;
    if (!unchanged && now_unchanged) --*change_delta;
  }
  if (values_set) AsTableNode(node)->node_flags |= kNodeValuesSetByTriggers;
  return kOk;
}

}  // namespace

int32_t CCommonMemObject::ExecuteRowTriggers(CExecuteContext& context, uint8_t timing) {
  if (!StatementMayHaveTriggers(context, timing)) return kOk;
  if (FirstRecord(context) == nullptr) return kNullArgument;
  if (!ServedClass(StatementClassOf(context))) return kBadArgument;
  int64_t change_delta = 0;
  if (const int32_t code = ForEachBoundNode(
          context, [&](uint8_t* node) { return RunNodeTriggers(context, node, timing, &change_delta); });
      code != kOk) {
    return code;
  }
  if (change_delta == 0) return kOk;
  // Rows a trigger changed count as changed, as MySQL counts the rows
  // written: "Rows matched / Changed" and the affected rows follow.
  UpdateCounts counts;
  if (const int32_t code = ForEachBoundNode(context,
                                            [&](uint8_t* node) {
                                              UpdateCounts node_counts;
                                              const int32_t rc = CountUpdateRows(context, node, &node_counts);
                                              counts.matched += node_counts.matched;
                                              counts.changed += node_counts.changed;
                                              return rc;
                                            });
      code != kOk) {
    return code;
  }
  context.affected_rows = static_cast<uint32_t>(static_cast<int64_t>(context.affected_rows) + change_delta);
  if (context.services->write_inputs != nullptr) context.services->write_inputs->SetUpdateCounts(context, counts);
  return kOk;
}

}  // namespace trelun
