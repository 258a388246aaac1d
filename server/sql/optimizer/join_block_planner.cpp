// Planning a bound query block: the join planner gets the block's tables and
// what the block asks of a table read alone, plans, and names the plan in
// the block.
#include "server/sql/optimizer/join_block_planner.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/session/query_records.h"
#include "core/session/statement_records.h"
#include "server/sql/binder/document_view.h"
#include "server/sql/optimizer/join_planner.h"
#include "server/sql/optimizer/plan_access.h"
#include "server/sql/optimizer/plan_document.h"

namespace trelun {
namespace {

bool LoadHead(const DocumentView& view, StatementHeadRecord& head) {
  const uint8_t* place = view.HeadAt(sizeof head);
  if (place == nullptr) return false;
  std::memcpy(&head, place, sizeof head);
  return true;
}

}  // namespace

int32_t JoinBlockPlanner::PlanBlock(DocumentView& view, uint32_t block, const BoundBlockTables& tables) {
  QueryBlock b{};
  if (!view.Load(block, b)) return kBadArgument;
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
      LoadHead(view, head) &&
      (head.statement_class == static_cast<uint8_t>(StatementClass::kSelect) ||
       head.statement_class == static_cast<uint8_t>(StatementClass::kExplain));
  if (b.limit_form == kLimitFormConstants && b.limit_count >= 0) {
    request.row_limit = int64_t{b.limit_count} + (b.limit_offset > 0 ? b.limit_offset : 0);
  }
  PlannerServices services;
  services.context = tables.context;
  services.slot_objects = tables.slot_objects;
  services.slot_count = tables.slot_count;
  services.access = tables.access != nullptr ? tables.access : RegisteredPlanAccess();
  services.request = &request;
  PlanDocument document(view, b.update_delete);
  CJoinPlanner planner(document, services);
  if (int32_t rc = planner.Init(block); rc != kOk) return rc;
  if (int32_t rc = planner.Plan(); rc != kOk) return rc;
  return planner.WritePlan();
}

JoinBlockPlanner& BuiltInBlockPlanner() {
  static JoinBlockPlanner planner;
  return planner;
}

}  // namespace trelun
