// RAND's sequences over the rows of a statement, one per call site.
#include <cstdlib>
#include <cstring>

#include "core/session/statement_records.h"
#include "server/sql/evaluator/evaluator_detail.h"
#include "server/sql/evaluator/expr_evaluator.h"
#include "server/sql/functions/rand_function.h"
#include "server/sql/records/column_reference.h"

namespace trelun {
namespace {

// A seed that is the same on every row: a literal (the parser wraps it in a
// node without operator), a parameter or a variable. A column, or an
// expression over one, seeds each row again.
bool SeedIsConstant(const ExprEvaluator& e, uint32_t arg_list) {
  const uint8_t* first = e.At(arg_list + sizeof(FunctionArgList), kFunctionArgSlotSize);
  if (first == nullptr) return false;
  const uint8_t* entry = e.At(LoadRecord<uint32_t>(first), sizeof(FunctionArgEntry));
  if (entry == nullptr) return false;
  const auto arg = LoadRecord<FunctionArgEntry>(entry);
  if (arg.kind == kArgIsNode) return IsConstantNode(e, arg.offset);
  const uint8_t* operand = e.OperandAt(arg.offset);
  return operand != nullptr && !IsColumnReference(operand);
}

bool Grow(RandomSites& r) {
  const uint32_t capacity = r.capacity == 0 ? 4 : r.capacity * 2;
  auto* sites = static_cast<uint32_t*>(std::realloc(r.sites, sizeof(uint32_t) * capacity));
  if (sites == nullptr) return false;
  r.sites = sites;
  auto* states = static_cast<RandomState*>(std::realloc(r.states, sizeof(RandomState) * capacity));
  if (states == nullptr) return false;
  r.states = states;
  r.capacity = capacity;
  return true;
}

}  // namespace

RandomState* ExprEvaluator::RandomStateAt(uint32_t arg_list) {
  if (arg_list == 0) return nullptr;
  for (uint32_t i = 0; i < random.count; ++i) {
    if (random.sites[i] == arg_list) return &random.states[i];
  }
  if (random.count == random.capacity && !Grow(random)) return nullptr;
  random.sites[random.count] = arg_list;
  RandomState* state = &random.states[random.count++];
  *state = RandomState{};
  state->constant_seed = SeedIsConstant(*this, arg_list);
  return state;
}

}  // namespace trelun
