#pragma once
// The planner of bound query blocks, as the binder hands a block to it: a
// block with a FROM list is planned as soon as it and its derived tables are
// bound, before the binder goes on with the block around it. The planner sits
// in the optimizer, above the binder; the statement pipeline hands it in
// (BinderServices::planner) or the program registers it at start-up, as the
// server does. Without one, bound blocks stay unplanned.
#include <cstdint>

namespace trelun {

struct CExecuteContext;
class DocumentView;
class IPlanAccess;
struct ObjectInfo;

// What the binder knows of the block's tables.
struct BoundBlockTables {
  CExecuteContext* context = nullptr;
  // The catalogue object of each table number (index = number).
  ObjectInfo* const* slot_objects = nullptr;
  uint32_t slot_count = 0;
  IPlanAccess* access = nullptr;  // the planner's key search; null: the registered one
};

class BlockPlanner {
 public:
  virtual ~BlockPlanner() = default;
  // Plans the bound block at `block` (which has a FROM list) of the
  // document and names the plan in it. kOk or the planner's code.
  [[nodiscard]] virtual int32_t PlanBlock(DocumentView& view, uint32_t block, const BoundBlockTables& tables) = 0;
};

// The planner every binder without one of its own uses (nullptr: none).
void RegisterBlockPlanner(BlockPlanner* planner);
BlockPlanner* RegisteredBlockPlanner();

}  // namespace trelun
