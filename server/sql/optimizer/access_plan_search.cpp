#include "server/sql/optimizer/access_plan_search.h"

#include "core/common/result_codes.h"

namespace trelun {

int32_t CAccessPlanSearch::Find(CExecuteContext* context, CServiceBson& arena, const PlanAccessAsk& ask,
                                PlanAccessAnswer& answer) {
  CAccessPlan plan(context, arena);
  if (int32_t rc = plan.Init(ask.condition, ask.table, nullptr, ask.request); rc != kOk) return rc;
  int32_t rc = kOk;
  switch (ask.mode) {
    case PlanAccessMode::kAlone: rc = plan.ChooseIndex(); break;
    case PlanAccessMode::kJoinKey: rc = plan.FindJoinKey(ask.bound); break;
    case PlanAccessMode::kHashKey: rc = plan.FindHashKey(ask.bound); break;
  }
  if (rc != kOk) return rc;
  answer.first_record = plan.Result();
  answer.rows = plan.EstimatedRows();
  answer.cost = plan.EstimatedCost();
  answer.consumed.clear();
  plan.ConsumedPredicates().ForEach([&](uint32_t predicate) { answer.consumed.push_back(predicate); });
  return kOk;
}

}  // namespace trelun
