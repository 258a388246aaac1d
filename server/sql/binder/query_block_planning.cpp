// Planning a bound query block: every block with a FROM list goes to the
// block planner, which names the plan in the block (the block counts as
// planned). The planner itself sits in the optimizer.
#include <atomic>

#include "core/common/result_codes.h"
#include "core/session/query_records.h"
#include "server/sql/binder/block_planner.h"
#include "server/sql/binder/plan_manager.h"

namespace trelun {
namespace {

std::atomic<BlockPlanner*> g_planner{nullptr};

}  // namespace

void RegisterBlockPlanner(BlockPlanner* planner) { g_planner.store(planner, std::memory_order_release); }

BlockPlanner* RegisteredBlockPlanner() { return g_planner.load(std::memory_order_acquire); }

int32_t CExecutePlanManager::PlanQueryBlock(uint32_t block) {
  QueryBlock b{};
  if (!view_.Load(block, b)) return kBadArgument;
  BlockPlanner* planner = services_.planner != nullptr ? services_.planner : RegisteredBlockPlanner();
  if (b.first_table_ref == 0 || !services_.plan_blocks || planner == nullptr) {
    // A document's own claim that a block is planned is never taken.
    b.reserved8 = 0;
    (void)view_.Store(block, b);  // loaded above
    return kOk;
  }
  BoundBlockTables tables;
  tables.context = context_;
  tables.slot_objects = slot_objects_.data();
  tables.slot_count = slot_count_;
  tables.access = services_.plan_access;
  return planner->PlanBlock(view_, block, tables);
}

}  // namespace trelun
