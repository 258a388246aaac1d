#include "server/storage/tablekinds/recorded_block_cells.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/session/service_bson.h"
#include "server/storage/tablekinds/table_node.h"
#include "server/storage/transaction/bson_cell_list.h"
#include "server/system/execute_context.h"

namespace trelun {

int32_t ForEachRecordedBlockCell(CExecuteContext& context, const uint8_t* table_node,
                                 const std::function<int32_t(const BlockLockCell&)>& visit) {
  TableNodeHead node{};
  std::memcpy(&node, table_node, sizeof node);
  if (node.block_list_count == 0) return kOk;
  if (node.block_list_count > static_cast<uint32_t>(INT32_MAX) || context.arena == nullptr) return kBadArgument;
  CBsonCellList cells;
  if (const int32_t code = cells.Attach(context.arena, static_cast<int32_t>(node.block_list_count),
                                        node.block_list_head);
      code != kOk) {
    return kBadArgument;
  }
  int32_t seen = 0;
  for (const uint8_t* at = cells.cursor(); at != nullptr; at = cells.cursor()) {
    BlockLockCell cell{};
    std::memcpy(&cell, at, sizeof cell);
    if (const int32_t code = visit(cell); code != kOk) return code;
    if (++seen == cells.count()) return kOk;
    if (cells.MoveNext() != kOk) return kBadArgument;
  }
  return seen == cells.count() ? kOk : kBadArgument;
}

}  // namespace trelun
