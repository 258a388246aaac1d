#pragma once
// The table locks of a write statement: every table node of the chain from
// the first is bound, and its table locked for the statement's transaction,
// exclusively under SERIALIZABLE (the session then reads from a snapshot
// taken once it holds the lock) and shared otherwise. The locks stay with
// the transaction; the statement's end gives back what it need not keep.
#include <cstdint>

#include "server/sql/statement_rows/table_kind_services.h"
#include "server/storage/transaction/object_lock_holder.h"

namespace trelun {

class CTimestampManage;

// How long a write statement waits for a table lock.
inline constexpr uint32_t kWriteTableLockWaitMs = 180000;

// kOk, the bind's code, or the lock's (27 after the wait, 88 for a system
// table) for the first node that fails; the nodes before it stay locked.
[[nodiscard]] int32_t LockStatementTables(CExecuteContext& context, uint8_t* first_node, ITableBinder& tables,
                                          const TableLockCalls& calls, CTimestampManage& stamps);

}  // namespace trelun
