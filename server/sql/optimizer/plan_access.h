#pragma once
// How the join planner asks for a table's keys: alone (the index that
// reads it best), as the inner table of a join given the tables joined
// already, or as the build side of a hash join. The binder's access plan
// answers in the server (access_plan_search.h, registered at start-up);
// tests give their own. Without one, every table is scanned and every join
// is a nested loop.
#include <cstdint>
#include <vector>

#include "server/sql/optimizer/access_plan.h"

namespace trelun {

enum class PlanAccessMode : uint8_t {
  kAlone,    // ChooseIndex
  kJoinKey,  // a key bound by the joined tables' columns and constants
  kHashKey,  // the equalities `column = expression over the joined tables`
};

struct PlanAccessAsk {
  PlanAccessMode mode = PlanAccessMode::kAlone;
  uint32_t condition = 0;  // the block's WHERE root
  AccessTable table;
  const AccessRequest* request = nullptr;  // kAlone only
  uint64_t bound = 0;                      // tables joined already
};

struct PlanAccessAnswer {
  uint32_t first_record = 0;  // first IndexAccessRecord written, 0 none
  double rows = 0;            // rows read through it
  double cost = 0;
  std::vector<uint32_t> consumed;  // predicates its key parts consume
};

class IPlanAccess {
 public:
  virtual ~IPlanAccess() = default;
  [[nodiscard]] virtual int32_t Find(CExecuteContext* context, CServiceBson& arena, const PlanAccessAsk& ask,
                                     PlanAccessAnswer& answer) = 0;
};

// The process's access search (null: none). Registered once at start-up,
// before statements run.
void RegisterPlanAccess(IPlanAccess* access);
IPlanAccess* RegisteredPlanAccess();

}  // namespace trelun
