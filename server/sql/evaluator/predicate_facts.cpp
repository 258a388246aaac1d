#include "server/sql/evaluator/predicate_facts.h"

namespace trelun {
namespace {

// The fields of a predicate record that name its operands and operator;
// the bytes execution writes (join position, last answer) are left out.
bool SameOperands(const ConditionPredicate& a, const ConditionPredicate& b) {
  return a.code == b.code && a.left_class == b.left_class && a.right_class == b.right_class &&
         a.third_class == b.third_class && a.left == b.left && a.right == b.right && a.third == b.third;
}

}  // namespace

const PredicateFactsEntry* PredicateFacts::Find(const void* records, const CExecuteContext* context,
                                                uint32_t offset, const ConditionPredicate& p) {
  if (records != records_ || context != context_) {
    Forget();
    records_ = records;
    context_ = context;
    return nullptr;
  }
  for (uint32_t i = 0; i < count_; ++i) {
    const PredicateFactsEntry& entry = entries_[i];
    if (entry.predicate == offset && SameOperands(entry.record, p)) return &entry;
  }
  return nullptr;
}

const PredicateFactsEntry* PredicateFacts::Keep(const PredicateFactsEntry& facts) {
  if (facts.predicate == 0 || count_ >= kEntries) return nullptr;
  entries_[count_] = facts;
  return &entries_[count_++];
}

void PredicateFacts::Forget() {
  count_ = 0;
  records_ = nullptr;
  context_ = nullptr;
}

}  // namespace trelun
