#pragma once
// Assignments for builder tests: each stands-in assignment computes its
// value from the row its columns read, and the evaluator stand-in runs it.
#include <functional>

#include "server/storage/records/record_builder_seams.h"

namespace trelun::testing {

struct FakeAssignment {
  std::function<int32_t(RecordView current, ValueCell& value)> compute;

  const ColumnAssignment* handle() const { return reinterpret_cast<const ColumnAssignment*>(this); }
};

class FakeAssignmentEvaluator final : public IAssignmentEvaluator {
 public:
  int32_t EvaluateAssignment(const ColumnAssignment& assignment, RecordView current, ValueCell& value) override {
    return reinterpret_cast<const FakeAssignment&>(assignment).compute(current, value);
  }
  void UseAssignedValues(const ValueCell* const* by_column) override { assigned = by_column; }

  // The row's new values so far, by column number, while the builder lends them.
  const ValueCell* const* assigned = nullptr;
};

}  // namespace trelun::testing
