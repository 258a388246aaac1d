// Replaying and taking back a logged statement's recorded steps, as a
// recovery or a peer applies a plan without parsing it again: the index
// steps alone in order, the index steps alone newest first, or every step
// newest first (row steps first, then index steps). A take-back never stops
// at a failing step: every other step is still taken back, and the failure
// is answered after (each one logged by RevertStep), so the caller knows
// the table may not be as it was.
#include <vector>

#include "core/common/result_codes.h"
#include "server/sql/tablekinds/bound_node_walk.h"
#include "server/sql/tablekinds/common_mem_object.h"
#include "server/sql/tablekinds/keys_without_steps.h"
#include "server/sql/statement_rows/statement_access.h"
#include "server/sql/tablekinds/step_lists.h"
#include "server/sql/statement_rows/table_kind_services.h"
#include "server/sql/statement_rows/table_node.h"

namespace trelun {
namespace {

// Every step of the node, in list order: kOk or the cursor's failure.
int32_t GatherSteps(CExecuteContext& context, const uint8_t* table_node, std::vector<StepRecord*>* steps) {
  StepListCursor cursor(context, table_node);
  for (;;) {
    StepRecord* step = nullptr;
    if (const int32_t code = cursor.Next(&step); code != kOk) return code;
    if (step == nullptr) return kOk;
    steps->push_back(step);
  }
}

}  // namespace

int32_t CCommonMemObject::ReplayIndexSteps(CExecuteContext& context) {
  return ForEachBoundNode(context, [&](uint8_t* node) -> int32_t {
    StepListCursor cursor(context, node);
    for (;;) {
      StepRecord* step = nullptr;
      if (const int32_t code = cursor.Next(&step); code != kOk) return code;
      if (step == nullptr) return kOk;
      if (!IsIndexStep(static_cast<StepKind>(step->kind))) continue;
      if (const int32_t code = ExecuteStep(context, *step, node); code != kOk) return code;
    }
  });
}

int32_t CCommonMemObject::RevertSteps(CExecuteContext& context, uint8_t rows_only) {
  return TakeStepsBack(context, true, rows_only == 0);
}

int32_t CCommonMemObject::RevertIndexSteps(CExecuteContext& context) { return TakeStepsBack(context, false, true); }

int32_t CCommonMemObject::TakeStepsBack(CExecuteContext& context, bool rows, bool indexes) {
  const uint32_t kept_flags = context.flags;
  context.flags |= kContextTakingBack;
  const int32_t code = TakeNodeStepsBack(context, rows, indexes);
  context.flags = kept_flags;
  return code;
}

int32_t CCommonMemObject::TakeNodeStepsBack(CExecuteContext& context, bool rows, bool indexes) {
  bool complete = true;
  std::vector<StepRecord*> steps;
  const int32_t walked = ForEachBoundNode(context, [&](uint8_t* node) -> int32_t {
    steps.clear();
    if (const int32_t code = GatherSteps(context, node, &steps); code != kOk) return code;
    // A key made after the statement keeps what the rows' take-back
    // changes under it; the start fills it again. A note that cannot be
    // kept leaves the take-back incomplete, not stopped.
    if (rows && NoteKeysWithoutSteps(context, node) != kOk) complete = false;
    for (const bool row_pass : {true, false}) {
      if (row_pass ? !rows : !indexes) continue;
      for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        const auto kind = static_cast<StepKind>((*step)->kind);
        if (!(row_pass ? IsRowStep(kind) : IsIndexStep(kind))) continue;
        if (RevertStep(context, **step, node) != kOk) complete = false;
      }
    }
    // What was taken back is no longer applied: a later revert of the
    // statement's applied steps must not take it back again.
    if (rows && indexes) AsTableNode(node)->steps_applied = 0;
    return kOk;
  });
  if (walked != kOk) return walked;
  return complete ? kOk : kStatementRevertIncomplete;
}

}  // namespace trelun
