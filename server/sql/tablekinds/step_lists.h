#pragma once
// Building the step lists of a write statement from its collected record
// heads, and walking them. Rows come first, then the index steps (rows
// outer, indexes inner); a head that is not live (no kind, no row, or
// skipped) gives no step of any kind.
#include <cstdint>

#include "server/sql/statement_rows/step_record.h"
#include "server/sql/statement_rows/table_node.h"

namespace trelun {

struct CExecuteContext;
struct IndexInfo;
struct ObjectInfo;
class ITableDataFile;

// Adds one step to the node's list; *step receives the zeroed cell (kind
// and record head set). kOutOfMemory when the arena cannot grow.
[[nodiscard]] int32_t AppendStep(CExecuteContext& context, uint8_t* table_node, StepKind kind,
                                 uint32_t record_head, StepRecord** step);

// One row step per live record head of the node whose kind the step kind
// serves (3 inserted rows, 4 deleted, 5 updated). A deleted row of a graph
// relation table gets an unlink step (14) first. kInvalidStepType for
// another kind; the record-head walk's failure.
[[nodiscard]] int32_t AddRowSteps(CExecuteContext& context, uint8_t* table_node, StepKind kind);

// Whether an update that changes the columns `changed` (by column number,
// 254 the JSON document column) can change a key of `index` of `table`: a
// key column among them, or a generated key column, whose value follows
// columns the key does not name.
bool KeyColumnChanged(const ObjectInfo& table, const IndexInfo& index, const bool* changed);

// One index step per live record head and index of the current table (6
// to 9). Update steps (8, 9) of a row that stays in place are added only
// for indexes with a changed key column (`changed` by column number; a
// generated column always counts as changed). kInvalidStepType for another
// kind.
[[nodiscard]] int32_t AddIndexSteps(CExecuteContext& context, uint8_t* table_node, StepKind kind,
                                    const bool* changed);

// Tells the current table's data file and every index of the table that
// they changed.
void MarkTableFilesModified(CExecuteContext& context, ITableDataFile& data_file);

// Places or rewrites the rows in the data file, then adds the steps of the
// statement's class, then marks the table's files changed.
[[nodiscard]] int32_t BuildInsertSteps(CExecuteContext& context, uint8_t* table_node);
[[nodiscard]] int32_t BuildUpdateSteps(CExecuteContext& context, uint8_t* first_node);
[[nodiscard]] int32_t BuildDeleteSteps(CExecuteContext& context, uint8_t* first_node);
[[nodiscard]] int32_t BuildReplaceSteps(CExecuteContext& context, uint8_t* table_node);
[[nodiscard]] int32_t BuildLoadBatchSteps(CExecuteContext& context, uint8_t* table_node);

// The steps of a node's list in order, bounded by the list's count: a
// handle that names nothing or a chain longer than the count stops the
// walk with kBadArgument.
class StepListCursor {
 public:
  StepListCursor(CExecuteContext& context, const uint8_t* table_node);
  // The next step, or null at the end. kOk or kBadArgument.
  [[nodiscard]] int32_t Next(StepRecord** step);

 private:
  CExecuteContext& m_context;
  uint32_t m_next;
  uint32_t m_left;
};

}  // namespace trelun
