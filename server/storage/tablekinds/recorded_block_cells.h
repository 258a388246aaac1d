#pragma once
// The blocks a logged statement took for a table node's table: the
// block-lock cells the node names (kept with the statement, so they travel
// with its redo record). The list comes from stored bytes: its count
// bounds the walk, every handle is resolved inside the statement's
// document, and each cell is copied out before it is handed on.
#include <cstdint>
#include <functional>

#include "server/storage/transaction/block_lock_cell.h"

namespace trelun {

struct CExecuteContext;

// Calls `visit` for each cell in list order: 0, the first failure of
// `visit`, or kBadArgument for a list the document does not hold whole.
[[nodiscard]] int32_t ForEachRecordedBlockCell(CExecuteContext& context, const uint8_t* table_node,
                                               const std::function<int32_t(const BlockLockCell&)>& visit);

}  // namespace trelun
