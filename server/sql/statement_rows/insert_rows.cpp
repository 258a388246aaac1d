#include "server/sql/statement_rows/insert_rows.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/common/diagnostics_area.h"
#include "core/common/result_codes.h"
#include "core/session/service_bson.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/storage/records/record_columns.h"
#include "server/sql/statement_rows/saved_values.h"
#include "server/sql/statement_rows/table_node.h"
#include "server/system/execute_context.h"

namespace trelun {
namespace {

// MySQL's number of a false CHECK, raised as a warning by INSERT IGNORE.
constexpr uint16_t kCheckViolatedNumber = 3819;

// What the row gives the auto-increment column, as the counter sees it.
SlotValue CounterInput(const ValueCell& cell, SlotValue given, uint64_t* value) {
  *value = 0;
  if (given == SlotValue::kMissing) return SlotValue::kMissing;
  switch (cell.type) {
    case ValueType::Int:
      *value = cell.sign != 0 ? static_cast<uint32_t>(cell.Int()) : static_cast<uint64_t>(int64_t{cell.Int()});
      return SlotValue::kValue;
    case ValueType::Bigint:
      *value = static_cast<uint64_t>(cell.Bigint());
      return SlotValue::kValue;
    case ValueType::None:
    case ValueType::Null:
      return SlotValue::kNull;
    default:
      return SlotValue::kValue;  // a value the column's fitting made of another type: kept as given
  }
}

// The row-wide scratch: one assignment, one given flag and one cell per
// slot, reused row after row. A table of up to kInlineSlots slots keeps it
// in the collector itself: a one-row INSERT allocates nothing for it.
class RowScratch {
 public:
  static constexpr uint32_t kInlineSlots = 32;

  explicit RowScratch(uint32_t slots) {
    if (slots > kInlineSlots) {
      heap_assignments_.resize(slots);
      heap_given_.resize(slots);
      heap_cells_.resize(slots);
      assignments = heap_assignments_;
      given = heap_given_;
      cells = heap_cells_;
      return;
    }
    std::fill_n(inline_assignments_, slots, nullptr);
    std::fill_n(inline_given_, slots, SlotValue{});
    std::fill_n(inline_cells_, slots, ValueCell{});
    assignments = {inline_assignments_, slots};
    given = {inline_given_, slots};
    cells = {inline_cells_, slots};
  }
  RowScratch(const RowScratch&) = delete;
  RowScratch& operator=(const RowScratch&) = delete;

  void Release() {
    for (ValueCell& cell : cells) cell.ReleaseBuffer();
  }

  std::span<const ColumnAssignment*> assignments;
  std::span<SlotValue> given;
  std::span<ValueCell> cells;

 private:
  const ColumnAssignment* inline_assignments_[kInlineSlots];
  SlotValue inline_given_[kInlineSlots];
  ValueCell inline_cells_[kInlineSlots];
  std::vector<const ColumnAssignment*> heap_assignments_;
  std::vector<SlotValue> heap_given_;
  std::vector<ValueCell> heap_cells_;
};

class InsertCollector {
 public:
  InsertCollector(CExecuteContext& context, uint8_t* table_node, ObjectInfo& table,
                  const InsertCollection& collection)
      : m_context(context),
        m_node(table_node),
        m_table(table),
        m_in(collection),
        m_builder(*collection.build),
        m_scratch(collection.build->columns.columnCount) {
    if (table.m_nAutoIncrementField != 0 && table.m_pAutoIncrement != nullptr) {
      m_counter.emplace(table, collection.auto_increment, collection.rules, collection.supplied_next);
    }
  }
  ~InsertCollector() { m_scratch.Release(); }
  InsertCollector(const InsertCollector&) = delete;
  InsertCollector& operator=(const InsertCollector&) = delete;

  [[nodiscard]] int32_t Row(uint32_t row) {
    const auto slots = static_cast<uint32_t>(m_scratch.cells.size());
    m_scratch.Release();
    for (uint32_t s = 0; s < slots; ++s) {
      m_scratch.assignments[s] = nullptr;
      m_scratch.given[s] = SlotValue::kMissing;
    }
    if (const int32_t code = m_in.rows->MapRow(m_context, row, m_scratch.assignments.data(), m_scratch.given.data());
        code != kOk) {
      return code;
    }
    if (const int32_t code = CheckNotNullColumns(m_context, m_table, m_scratch.given.data(), slots, true, m_in.rules);
        code != kOk) {
      return code;
    }
    m_in.build->row_number = row + 1;
    if (const int32_t code = m_builder.EvaluateRowValues(m_scratch.assignments.data(), m_scratch.cells.data());
        code != kOk) {
      return code;
    }
    if (const int32_t code = CheckEvaluatedNulls(); code != kOk) return code;
    m_generated = false;
    if (const int32_t code = AssignCounter(); code != kOk) return code;
    if (const int32_t code = TakeImplicitDefaults(); code != kOk) return code;
    const RowSource source{RowSourceKind::kValueCells, slots, m_scratch.cells.data()};
    if (const int32_t code = CheckTableConstraints(m_context, m_table, source, m_in.checks, m_in.rules); code != kOk) {
      // INSERT IGNORE leaves the row out with a warning.
      if (code != kCheckConstraintViolated || !m_in.rules.ignore_errors) return code;
      RaiseCondition(ConditionLevel::kWarning, kCheckViolatedNumber, "Check constraint '%s' is violated.",
                     m_context.message_text != nullptr ? m_context.message_text : "");
      ++m_skipped;
      return kOk;
    }
    return AddHead(row);
  }

  // A value that came out NULL only when computed (1 + NULL, a bound NULL)
  // meets the NOT NULL rules as a NULL literal does.
  [[nodiscard]] int32_t CheckEvaluatedNulls() {
    const auto slots = static_cast<uint32_t>(m_scratch.cells.size());
    bool found = false;
    for (uint32_t slot = 0; slot < slots; ++slot) {
      if (m_scratch.given[slot] != SlotValue::kValue || !IsAbsentValue(m_scratch.cells[slot])) continue;
      m_scratch.given[slot] = SlotValue::kNull;
      found = true;
    }
    if (!found) return kOk;
    return CheckNotNullColumns(m_context, m_table, m_scratch.given.data(), slots, true, m_in.rules);
  }

  void Finish(InsertResult* result, uint32_t rows) {
    result->rows = rows - m_skipped;
    if (m_counter.has_value()) {
      result->last_insert_id = m_counter->first_generated();
      result->last_assigned = m_counter->last_assigned();
      AsTableNode(m_node)->highest_auto_increment = m_counter->highest_assigned();
    }
  }

 private:
  // A NOT NULL column left out without a default, in a mode that is not
  // strict: 0 for a number, '' for text, as MySQL stores them. A type
  // without such a default keeps the row's refusal.
  [[nodiscard]] int32_t TakeImplicitDefaults() {
    const auto slots = static_cast<uint32_t>(m_scratch.cells.size());
    for (uint32_t slot = 0; slot < slots; ++slot) {
      if (!TakesImplicitDefault(m_table, slot, m_scratch.given[slot], m_in.rules)) continue;
      ValueCell& cell = m_scratch.cells[slot];
      if (!SetImplicitDefault(ColumnTypeOf(m_in.build->columns, m_table.m_pFieldInfo[slot].m_nFieldNo), cell)) {
        NameColumn(m_table.m_pFieldInfo[slot]);
        return kFieldHasNoDefault;
      }
      if (const int32_t code = FitValueToSlot(*m_in.build, slot, cell); code != kOk) return code;
    }
    return kOk;
  }

  void NameColumn(const FieldInfo& field) {
    if (m_context.message_text == nullptr || m_context.message_size == 0) return;
    std::snprintf(m_context.message_text, m_context.message_size, "%.*s", static_cast<int>(sizeof field.m_sFieldName),
                  field.m_sFieldName);
  }

  [[nodiscard]] int32_t AssignCounter() {
    if (!m_counter.has_value()) return kOk;
    const uint32_t slot = m_table.m_nAutoIncrementField - 1u;
    if (slot >= m_scratch.cells.size()) return kOk;
    ValueCell& cell = m_scratch.cells[slot];
    uint64_t value = 0;
    const SlotValue input = CounterInput(cell, m_scratch.given[slot], &value);
    uint64_t stored = 0;
    if (const int32_t code = m_counter->Assign(input, value, &stored); code != kOk) return code;
    if (input == SlotValue::kValue && stored == value) return kOk;  // the row's own value stands
    m_generated = true;
    cell.ReleaseBuffer();
    cell = ValueCell{};
    cell.type = ValueType::Bigint;
    cell.sign = 1;  // unsigned: generated values are never negative
    cell.StoreBigint(static_cast<int64_t>(stored));
    return FitValueToSlot(*m_in.build, slot, cell);
  }

  [[nodiscard]] int32_t AddHead(uint32_t row) {
    const ValueCell* cells = m_scratch.cells.data();
    const auto slots = static_cast<uint32_t>(m_scratch.cells.size());
    uint32_t length = 0;
    if (const int32_t code = m_builder.RecordSizeOf(cells, AsTableNode(m_node)->head_kind, &length); code != kOk) {
      return code;
    }
    const bool json_slot = slots > m_table.m_nFieldNum;
    uint32_t saved = 0;
    if (const int32_t code = SaveRowValues(m_context, cells, slots, json_slot, &saved); code != kOk) return code;
    uint8_t* place = nullptr;
    uint32_t handle = 0;
    if (const int32_t code = m_context.arena->AllocNodeSpace(place, handle); code != kOk) return code;
    RecordHeadRecord head{};
    head.kind = static_cast<uint8_t>(RecordHeadKind::kInsert);
    head.flags = m_generated ? kRecordHeadGeneratedKey : uint8_t{0};
    head.new_length = length;
    head.saved_values = saved;
    head.values_row = row;
    std::memcpy(place, &head, sizeof head);
    return m_in.sink->Append(m_context, m_node, handle);
  }

  CExecuteContext& m_context;
  uint8_t* m_node;
  ObjectInfo& m_table;
  const InsertCollection& m_in;
  CInsertRecordBuilder m_builder;
  RowScratch m_scratch;
  std::optional<AutoIncrementRun> m_counter;
  bool m_generated = false;  // the current row's auto-increment value was generated
  uint32_t m_skipped = 0;    // rows a false CHECK left out of an INSERT IGNORE
};

}  // namespace

int32_t CollectInsertRows(CExecuteContext& context, uint8_t* table_node, ObjectInfo& table,
                          const InsertCollection& collection, InsertResult* result) {
  *result = InsertResult{};
  if (context.arena == nullptr || collection.rows == nullptr || collection.sink == nullptr ||
      collection.build == nullptr) {
    return kNullArgument;
  }
  InsertCollector collector(context, table_node, table, collection);
  const uint32_t rows = collection.rows->RowCount();
  for (uint32_t row = 0; row < rows; ++row) {
    if (const int32_t code = collector.Row(row); code != kOk) return code;
  }
  collector.Finish(result, rows);
  return kOk;
}

}  // namespace trelun
