#include "server/sql/optimizer/block_access.h"

#include <algorithm>

namespace trelun {

int64_t BlockRowLimit(const QueryBlock& block) {
  const int64_t count = std::max<int64_t>(block.limit_count, 0);
  const int64_t second = std::max<int64_t>(block.limit_offset, 0);
  switch (block.limit_form) {
    case kLimitFormConstants: return count + second;
    case kLimitFormPaging: return second == 0 ? count : count * second;
    default: return 0;
  }
}

void DescribeBlockTable(const QueryBlock& block, const BoundTableRef& from, const ObjectInfo* object,
                        uint8_t table_number, AccessTable& table, AccessRequest& request) {
  table.object = object;
  table.table_number = table_number;
  table.query_level = block.update_delete;  // the block's query level once bound
  table.index_hints = from.hints;
  request.select_list = block.first_select_item;
  request.grouping = block.group_by != 0;
  request.table_count = block.from_count;
  request.order_list = block.order_by;
  request.row_limit = BlockRowLimit(block);
}

}  // namespace trelun
