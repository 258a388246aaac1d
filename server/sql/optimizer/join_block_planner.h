#pragma once
// The block planner of the join planner: a bound block's join order, access
// paths and join methods, written into the block. The statement pipeline
// hands it to the binder, or the program registers it (RegisterBlockPlanner).
#include <cstdint>

#include "server/sql/binder/block_planner.h"

namespace trelun {

class JoinBlockPlanner final : public BlockPlanner {
 public:
  [[nodiscard]] int32_t PlanBlock(DocumentView& view, uint32_t block, const BoundBlockTables& tables) override;
};

// The one planner of this build, for programs to register.
JoinBlockPlanner& BuiltInBlockPlanner();

}  // namespace trelun
