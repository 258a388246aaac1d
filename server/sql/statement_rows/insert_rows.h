#pragma once
// Collecting an INSERT's rows: for each row its values are evaluated and
// fitted to their columns, the NOT NULL rule, the auto-increment value and
// the CHECK constraints settled, its record length computed and its values
// saved; one record head per row goes into the table node's row list. No
// data file or index is touched: the steps do that.
#include <cstdint>

#include "server/catalog/dictionary/auto_increment.h"
#include "server/storage/records/record_builder.h"
#include "server/sql/statement_rows/row_rules.h"
#include "server/sql/statement_rows/target_rows.h"

namespace trelun {

struct CExecuteContext;
struct ObjectInfo;

// The rows an INSERT names, as the statement's front end lays them out.
class IInsertRowSource {
 public:
  virtual ~IInsertRowSource() = default;
  virtual uint32_t RowCount() const = 0;
  // Row `row`'s assignment of each column slot (null: none) and what each
  // gives.
  [[nodiscard]] virtual int32_t MapRow(CExecuteContext& context, uint32_t row, const ColumnAssignment** assignments,
                                       SlotValue* given) = 0;
};

// INSERT ... ON DUPLICATE KEY UPDATE: the row whose insert met a key, for
// the VALUES(column) of the update's values (an empty view: none).
class IInsertedRowScope {
 public:
  virtual ~IInsertedRowScope() = default;
  virtual void SetInsertedRow(RecordView row) = 0;
};

struct InsertCollection {
  IInsertRowSource* rows = nullptr;
  IRecordHeadSink* sink = nullptr;
  ICheckEvaluator* checks = nullptr;
  RecordBuildContext* build = nullptr;  // the table's column slots and value fitting
  AutoIncrementSettings auto_increment;
  RowRuleSettings rules;
  uint64_t supplied_next = 0;  // a trusted forwarded row's auto-increment value
  // INSERT IGNORE: a row meeting a unique key is left out.
  bool ignore_duplicates = false;
  // What a REPLACE reads the stored rows it deletes with (null: a REPLACE
  // meeting a stored row is refused).
  ITargetRowReader* reader = nullptr;
  // ON DUPLICATE KEY UPDATE: the update of the row a new row meets, and
  // where its VALUES(column) read the new row (both null for a plain
  // INSERT). The update's stored rows are read with `reader`.
  const UpdateAssignments* duplicate_update = nullptr;
  IInsertedRowScope* inserted_row = nullptr;
};

struct InsertResult {
  uint32_t rows = 0;
  uint64_t last_insert_id = 0;  // the first value generated, 0 none
  uint64_t last_assigned = 0;   // the last row's value, generated or not, 0 none
};

// Collects every row of `collection.rows` into the node; the first refusal
// ends the statement (the counter keeps the values it handed out, as
// auto-increment counters do), but for INSERT IGNORE's false CHECK, which
// leaves the row out with warning 3819 (`result->rows` counts the rows
// collected).
[[nodiscard]] int32_t CollectInsertRows(CExecuteContext& context, uint8_t* table_node, ObjectInfo& table,
                                        const InsertCollection& collection, InsertResult* result);

}  // namespace trelun
