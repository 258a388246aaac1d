#pragma once
// Reading a statement's records through its arena: the head's class, its
// first record and its chained statement, table nodes and the record heads
// and steps their lists name. Every handle is resolved by the arena, which
// refuses one that names nothing in it.
#include <cstdint>

#include "core/session/statement_records.h"
#include "server/storage/records/record_head.h"
#include "server/sql/statement_rows/step_record.h"
#include "server/sql/statement_rows/table_node.h"

namespace trelun {

struct CExecuteContext;

// The class of a batch of row changes (LOAD DATA and row-change requests).
inline constexpr uint8_t kLoadBatchClass = 5;

// Byte offset of the head word naming the next chained statement's buffer.
inline constexpr uint32_t kNextStatementWord = 80;

uint8_t StatementClassOf(const CExecuteContext& context);
// The statement's first record (the first table node of the write
// classes, the first query block of SELECT): its offset, and its bytes.
uint32_t FirstRecordOffset(const CExecuteContext& context);
uint8_t* FirstRecord(const CExecuteContext& context);
// The first table node of a write statement: the first record, or for
// REPLACE the node its record names. Null for classes without table nodes
// (and when a handle names nothing).
uint8_t* FirstTableNode(const CExecuteContext& context);
// Moves the context to the statement chained behind its statement: the
// arena's nested arena is attached to the chained buffer. kOk with *done
// when there is none.
[[nodiscard]] int32_t MoveToChainedStatement(CExecuteContext& context, bool* done);
// A table node's next node, or null (also when the next handle names an
// earlier node: nodes are written in chain order).
uint8_t* NextTableNode(const CExecuteContext& context, const uint8_t* table_node);
// The record by a section handle (record heads, steps, chained buffers),
// or null.
uint8_t* ArenaItem(const CExecuteContext& context, uint32_t handle);
// The same when all `size` bytes of the item lie in its section, else
// null (a buffer from elsewhere may name a place near a section's end).
uint8_t* ArenaItemSized(const CExecuteContext& context, uint32_t handle, uint32_t size);
RecordHeadRecord* RecordHeadAt(const CExecuteContext& context, uint32_t handle);
StepRecord* StepAt(const CExecuteContext& context, uint32_t handle);

}  // namespace trelun
