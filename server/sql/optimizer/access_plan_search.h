#pragma once
// The planner's access search over the binder's access plan (CAccessPlan):
// one plan per question, its records left in the statement arena.
#include "server/sql/optimizer/plan_access.h"

namespace trelun {

class CAccessPlanSearch final : public IPlanAccess {
 public:
  [[nodiscard]] int32_t Find(CExecuteContext* context, CServiceBson& arena, const PlanAccessAsk& ask,
                             PlanAccessAnswer& answer) override;
};

}  // namespace trelun
