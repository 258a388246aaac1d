// Planning a bound query block: every block with a FROM list gets its join
// order, access paths and join methods from the join planner, which then
// names the plan in the block (the block counts as planned).
#include "core/common/result_codes.h"
#include "core/session/query_records.h"
#include "core/session/statement_records.h"
#include "server/sql/binder/plan_manager.h"
#include "server/sql/optimizer/join_planner.h"

namespace trelun {

int32_t CExecutePlanManager::PlanQueryBlock(uint32_t block) {
  QueryBlock b{};
  if (!view_.Load(block, b)) return kBadArgument;
  if (b.first_table_ref == 0 || !services_.plan_blocks) {
    // A document's own claim that a block is planned is never taken.
    b.reserved8 = 0;
    (void)view_.Store(block, b);  // loaded above
    return kOk;
  }
  // What the block asks of a table read alone: its select list, grouping,
  // ordering and the rows it needs at most.
  AccessRequest request;
  request.select_list = b.first_select_item;
  request.grouping = b.group_by != 0;
  request.table_count = b.from_count;
  request.order_list = b.order_by;
  // Writes keep reading as they do: an UPDATE or DELETE in index order
  // would walk keys it is changing.
  StatementHeadRecord head{};
  request.order_without_condition =
      LoadHead(head) &&
      (head.statement_class == static_cast<uint8_t>(StatementClass::kSelect) ||
       head.statement_class == static_cast<uint8_t>(StatementClass::kExplain));
  if (b.limit_form == kLimitFormConstants && b.limit_count >= 0) {
    request.row_limit = int64_t{b.limit_count} + (b.limit_offset > 0 ? b.limit_offset : 0);
  }
  PlannerServices services;
  services.context = context_;
  services.slot_objects = slot_objects_.data();
  services.slot_count = slot_count_;
  services.access = services_.plan_access != nullptr ? services_.plan_access : RegisteredPlanAccess();
  services.request = &request;
  PlanDocument document(view_, b.update_delete);
  CJoinPlanner planner(document, services);
  if (int32_t rc = planner.Init(block); rc != kOk) return rc;
  if (int32_t rc = planner.Plan(); rc != kOk) return rc;
  return planner.WritePlan();
}

}  // namespace trelun
