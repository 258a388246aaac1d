// The predicates of a table read alone that its index ranges decide: a
// comparison of a key column (written on the left) with a constant, among
// those the plan's one index access record consumes. The mark only says
// what the ranges were made of; whether a row may skip the predicate is
// decided as it is read, from how the ranges were built and how the scan
// knew the row's key.
#include <cstddef>

#include "core/session/access_records.h"
#include "core/session/expression_class.h"
#include "core/session/plan_records.h"
#include "core/session/statement_records.h"
#include "server/sql/optimizer/join_planner.h"
#include "server/storage/btree/key_conditions.h"

namespace trelun {
namespace {

bool IsRangeComparison(uint8_t code) {
  return code == kKindEqual || (code >= kKindGreater && code <= kKindLessEqual) ||
         (code >= kKindBetween && code <= kKindBetweenOpen);
}

}  // namespace

void CJoinPlanner::MarkKeyBoundedPredicates(const PlanNode& leaf) {
  if (leaf.access_kind != kAccessIndex || leaf.access == 0) return;
  IndexAccessRecord record{};
  if (!document_.Load(leaf.access, record) || record.next != 0 || record.part_count == 0) return;
  for (uint32_t k = 0; k < leaf.consumed_count && leaf.consumed_first + k < consumed_.size(); ++k) {
    uint8_t* place = document_.At(consumed_[leaf.consumed_first + k], sizeof(ConditionPredicate));
    if (place == nullptr) continue;
    const auto p = LoadRecord<ConditionPredicate>(place);
    if (p.negation != 0 || !IsRangeComparison(p.code) || p.left_class != kClassColumn ||
        p.right_class != kClassConstant) {
      continue;
    }
    if (IsTwoSidedKind(p.code) && p.third_class != kClassConstant) continue;
    place[offsetof(ConditionPredicate, bind_flags)] |= kPredicateKeyBounded;
  }
}

}  // namespace trelun
