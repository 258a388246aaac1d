// The access plan's entry points: the set-up, and the three questions a
// caller asks it (the table alone, a join key, a hash-join key).
#include "server/sql/optimizer/access_plan.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/session/from_records.h"
#include "core/text/text_compare.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/system/execute_context.h"
#include "core/session/query_records.h"
#include "core/session/service_bson.h"
#include "core/text/text_field.h"
#include "server/sql/optimizer/default_selectivity.h"
#include "server/sql/optimizer/index_estimates.h"
#include "server/sql/optimizer/plan_steps.h"

namespace trelun {
namespace {

// An ORDER BY list the plan may serve: at most kMaxOrderedItems items.
uint32_t ServedOrderList(const AccessPlanState& plan, uint32_t handle) {
  const uint8_t* place = plan.evaluator.At(handle, sizeof(OrderList));
  if (place == nullptr) return 0;
  return LoadRecord<OrderList>(place).count <= kMaxOrderedItems ? handle : 0;
}

void SetTableScan(AccessPlanState& plan) {
  plan.result = 0;
  plan.estimated_rows = static_cast<double>(TableRowsOrDefault(plan.table));
  plan.estimated_cost = plan.estimated_rows;
}

// A hint that names no index of the table is refused as MySQL does:
// 1176 "Key 'k' doesn't exist in table 't'".
int32_t CheckHintedIndexes(const AccessPlanState& plan) {
  if (plan.index_hints == 0 || plan.table == nullptr) return kOk;
  const uint8_t* head = plan.evaluator.At(plan.index_hints, sizeof(IndexHintList));
  if (head == nullptr) return kOk;
  uint32_t entry = LoadRecord<IndexHintList>(head).first;
  for (int32_t guard = 0; entry != 0 && guard < 4096; ++guard) {
    const uint8_t* place = plan.evaluator.At(entry, sizeof(IndexHintEntry));
    if (place == nullptr) return kOk;
    const auto hint = LoadRecord<IndexHintEntry>(place);
    const std::string_view name = ReadTextField(hint.name);
    bool found = name.empty();  // USE INDEX () names none
    for (const IndexInfo* index = plan.table->m_pIndexList; index != nullptr && !found; index = index->m_pNext) {
      found = EqualsNoCase(name, ReadTextField(index->m_sIndexName));
    }
    if (!found) {
      CExecuteContext* context = plan.context;
      if (context != nullptr && context->message_text != nullptr && context->message_size > 0) {
        // The text after "Key ".
        std::snprintf(context->message_text, context->message_size, "'%.*s' doesn't exist in table '%.*s'",
                      static_cast<int>(name.size()), name.data(),
                      static_cast<int>(strnlen(plan.table->m_sObjectName, sizeof plan.table->m_sObjectName)),
                      plan.table->m_sObjectName);
      }
      return kIndexHintNotFound;
    }
    entry = hint.previous;
  }
  return kOk;
}

// The best chain of the table's condition, or null.
int32_t PlanCondition(AccessPlanState& plan, IndexCandidate*& best) {
  best = nullptr;
  if (plan.condition == 0 || plan.table == nullptr) return kOk;
  return PlanConditionNode(plan, plan.condition, best);
}

// The chosen chain's records, or a table scan.
int32_t Finish(AccessPlanState& plan, IndexCandidate* best) {
  if (best != nullptr) {
    if (int32_t code = WriteAccessRecords(plan, best); code != kOk) return code;
  }
  if (plan.result == 0) SetTableScan(plan);
  return kOk;
}

}  // namespace

CAccessPlan::CAccessPlan(CExecuteContext* context, CServiceBson& arena, IIndexEstimates* estimates) {
  state_.context = context;
  state_.arena = &arena;
  state_.estimates = estimates != nullptr ? estimates : RegisteredIndexEstimates();
  state_.evaluator.context = context;
  state_.evaluator.arena = &arena;
  state_.evaluator.folding = true;
}

CAccessPlan::~CAccessPlan() = default;

int32_t CAccessPlan::Init(uint32_t condition, const AccessTable& table, const uint8_t* join_levels,
                          const AccessRequest* request) {
  AccessPlanState& s = state_;
  s.condition = condition == 0xFFFFFFFFu ? 0 : condition;
  s.table = table.object;
  s.table_number = table.table_number;
  s.query_level = table.query_level;
  s.index_hints = table.index_hints;
  s.join_levels = join_levels;
  if (int32_t code = CheckHintedIndexes(s); code != kOk) return code;
  s.evaluator.table = table.object;
  s.evaluator.query_level = table.query_level;
  if (request != nullptr) {
    s.select_list = request->select_list;
    s.grouping = request->grouping;
    s.no_covering = request->no_covering;
    s.table_count = request->table_count;
    if (!request->grouping && request->order_list != 0) {
      s.order_list = ServedOrderList(s, request->order_list);
      if (s.order_list != 0) s.row_limit = request->row_limit;
    }
  }
  return kOk;
}

int32_t CAccessPlan::ChooseIndex() {
  AccessPlanState& s = state_;
  IndexCandidate* best = nullptr;
  if (int32_t code = PlanCondition(s, best); code != kOk) return code;
  IndexCandidate* covering = nullptr;
  if (int32_t code = PlanCoveringScan(s, covering); code != kOk) return code;
  if (covering != nullptr && (best == nullptr || best->chain_rows >= covering->chain_rows)) best = covering;
  IndexCandidate* ordered = nullptr;
  if (int32_t code = PlanOrderedScan(s, best, ordered); code != kOk) return code;
  if (ordered != nullptr) best = ordered;
  IndexCandidate* boundary = nullptr;
  if (int32_t code = PlanBoundaryScan(s, best, boundary); code != kOk) return code;
  if (boundary != nullptr) best = boundary;
  return Finish(s, best);
}

int32_t CAccessPlan::FindJoinKey(uint64_t bound_tables) {
  AccessPlanState& s = state_;
  s.join_mode = true;
  s.bound_tables = bound_tables;
  IndexCandidate* best = nullptr;
  if (int32_t code = PlanCondition(s, best); code != kOk) return code;
  return Finish(s, best);
}

int32_t CAccessPlan::FindHashKey(uint64_t bound_tables) {
  AccessPlanState& s = state_;
  s.join_mode = true;
  s.hash_mode = true;
  s.bound_tables = bound_tables;
  if (s.condition == 0 || s.table == nullptr) return kOk;
  return WriteHashKey(s);
}

}  // namespace trelun
