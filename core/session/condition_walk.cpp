/*
 * Walks expression trees and assignment chains stored as offsets into one block of bytes, with
 * ExprBytes::At checking each position before it is read. WalkConditionTree handles the operands
 * of one node; WalkExpressionTree covers a whole tree by passing it VisitOperand, which re-enters
 * WalkConditionTree for each sub-expression and hands the other operands to the caller's callback.
 * CollectAggregateSteps has its own recursion because it must record the handle of the aggregate
 * node itself, which a callback is not given. MapAssignmentsToFields follows a linked chain
 * instead of a tree.
 */
#include "core/session/condition_walk.h"

#include "core/common/result_codes.h"
#include "core/session/binder_records.h"
#include "core/session/statement_records.h"

namespace trelun {
namespace {

constexpr uint32_t kPositionNowhere = 0x80000000u;

// The argument entries of the call list at `list`, each handed to `visit`.
template <typename Visit>
int32_t ForEachArgument(const ExprBytes& expr, uint32_t list, Visit visit) {
  // A call list whose head or offset table does not lie inside the bytes counts as a call without
  // arguments, not as an error. A single bad entry is skipped and the later ones are still
  // visited.
  const uint8_t* head = expr.At(list, sizeof(FunctionArgList));
  if (head == nullptr) return kOk;
  const auto args = LoadRecord<FunctionArgList>(head);
  const uint8_t* offsets = expr.At(list + sizeof(FunctionArgList), args.count * uint32_t{sizeof(uint32_t)});
  if (offsets == nullptr) return kOk;
  for (uint32_t i = 0; i < args.count; ++i) {
    const uint8_t* entry = expr.At(LoadRecord<uint32_t>(offsets + i * sizeof(uint32_t)), sizeof(FunctionArgEntry));
    if (entry == nullptr) continue;
    const auto arg = LoadRecord<FunctionArgEntry>(entry);
    if (const int32_t rc = visit(arg.kind, arg.offset); rc != kOk) return rc;
  }
  return kOk;
}

// Hands each argument of the call list at `list` to `callback` until one
// fails or sets `stop`.
int32_t WalkArguments(const ExprBytes& expr, uint32_t list, ConditionCallback callback, bool* stop, void* context) {
  bool stopped = false;
  return ForEachArgument(expr, list, [&](uint8_t kind, uint32_t position) {
    // ForEachArgument knows nothing of `stop`, so after a stop the remaining arguments are passed
    // over here without reaching the callback.
    if (stopped) return int32_t{kOk};
    const int32_t result = callback(expr, kind, position, stop, context);
    stopped = *stop;
    return result;
  });
}

// The caller's callback and context, carried through WalkConditionTree as its context while
// VisitOperand stands in as the callback.
struct TreeWalk {
  ConditionCallback callback;
  void* context;
  uint32_t depth;
};

int32_t VisitOperand(const ExprBytes& expr, uint8_t kind, uint32_t position, bool* stop, void* context) {
  auto* walk = static_cast<TreeWalk*>(context);
  if (kind != kOperandIsNode) return walk->callback(expr, kind, position, stop, walk->context);
  // The root counts as level 1, so a node on level 512 is still walked and a sub-expression below
  // it is refused.
  if (walk->depth >= kMaxExpressionDepth) return kInvalidExpression;
  ++walk->depth;
  // The TreeWalk itself is passed on, not walk->context, because VisitOperand casts its context
  // back to TreeWalk on the next level.
  const int32_t rc = WalkConditionTree(expr, position, VisitOperand, stop, context);
  --walk->depth;
  return rc;
}

constexpr uint8_t kFirstAggregateCode = 80;
constexpr uint8_t kLastAggregateCode = 90;

// `count` and `aggregates` point at the caller's counters, so nested aggregates add to the same
// totals and append to the same `steps`.
struct AggregateWalk {
  uint32_t* steps;
  uint32_t capacity;
  uint32_t* count;
  uint32_t* aggregates;
  uint32_t depth;
};

int32_t CollectFrom(const ExprBytes& expr, uint32_t node, AggregateWalk& walk);

// One operand of a node: a sub-expression is walked, anything else is no
// aggregate.
int32_t CollectOperand(const ExprBytes& expr, uint8_t kind, uint32_t position, AggregateWalk& walk) {
  return kind == kOperandIsNode ? CollectFrom(expr, position, walk) : kOk;
}

int32_t CollectFrom(const ExprBytes& expr, uint32_t node, AggregateWalk& walk) {
  const uint8_t* place = expr.At(node, sizeof(ExprNodeRecord));
  if (place == nullptr) return kOk;
  if (walk.depth >= kMaxExpressionDepth) return kInvalidExpression;
  const auto record = LoadRecord<ExprNodeRecord>(place);
  ++walk.depth;
  int32_t rc = kOk;
  // For SUM(a + MAX(b)), SUM raises *aggregates to 1 and its argument is walked as a node; there
  // MAX raises it to 2, and b, a plain argument, appends MAX's handle. `steps` ends with one
  // entry, for MAX, and none for SUM.
  if (record.op >= kFirstAggregateCode && record.op <= kLastAggregateCode) {
    ++*walk.aggregates;
    if (record.left_kind == kOperandIsCall) {
      rc = ForEachArgument(expr, record.left, [&](uint8_t kind, uint32_t position) {
        if (kind == kArgIsNode) return CollectFrom(expr, position, walk);
        // The capacity is tested before the write, so *count never grows past it. The aggregate
        // itself has already been counted by then.
        if (*walk.count >= walk.capacity) return kTooManyAggregateSteps;
        walk.steps[(*walk.count)++] = node;
        return kOk;
      });
    }
  } else if (record.left_kind == kOperandIsCall) {
    rc = ForEachArgument(expr, record.left,
                         [&](uint8_t kind, uint32_t position) { return CollectOperand(expr, kind, position, walk); });
  } else {
    rc = CollectOperand(expr, record.left_kind, record.left, walk);
    if (rc == kOk) rc = CollectOperand(expr, record.right_kind, record.right, walk);
  }
  // Failures travel in rc instead of returning early, so each level that was entered is also left.
  --walk.depth;
  return rc;
}

}  // namespace

// Both counters are added to and never cleared here, so the caller must set them before the first
// call.
int32_t CollectAggregateSteps(const ExprBytes& expr, uint32_t root, uint32_t* steps, uint32_t capacity,
                              uint32_t* count, uint32_t* aggregates) {
  AggregateWalk walk{steps, capacity, count, aggregates, 0};
  return CollectFrom(expr, root, walk);
}

uint8_t* ExprBytes::At(uint32_t position, uint32_t bytes) const {
  if (position == 0 || (position & kPositionNowhere) != 0 || data == nullptr) return nullptr;
  // Comparing with the space left avoids a sum that could wrap around. With size 100 and position
  // 90, 10 bytes fit exactly and 11 give null.
  if (position > size || bytes > size - position) return nullptr;
  return data + position;
}

int32_t WalkConditionTree(const ExprBytes& expr, uint32_t node, ConditionCallback callback, bool* stop,
                          void* context) {
  const uint8_t* place = expr.At(node, sizeof(ExprNodeRecord));
  if (place == nullptr) return 0;
  const auto record = LoadRecord<ExprNodeRecord>(place);
  if (record.left_kind == kOperandIsCall) return WalkArguments(expr, record.left, callback, stop, context);
  const int32_t left = callback(expr, record.left_kind, record.left, stop, context);
  if (left != 0 || *stop) return left;
  return callback(expr, record.right_kind, record.right, stop, context);
}

int32_t WalkExpressionTree(const ExprBytes& expr, uint32_t root, ConditionCallback callback, bool* stop,
                           void* context) {
  TreeWalk walk{callback, context, 1};
  return WalkConditionTree(expr, root, VisitOperand, stop, &walk);
}

int32_t MapAssignmentsToFields(const ExprBytes& expr, const AssignmentTarget& target, uint32_t first,
                               uint32_t* slots, bool any_object) {
  // The bound is inclusive because the slot after the last column belongs to the JSON document
  // column. With 3 columns, columns 1 to 3 use slots 0 to 2 and the document uses slot 3.
  for (uint32_t c = 0; c <= target.column_count; ++c) slots[c] = 0;
  bool counted = false;
  // A chain with more records than the bytes hold is a loop and ends there.
  const uint32_t most = expr.size / sizeof(BoundAssignment);
  uint32_t at = first;
  // A record takes 28 bytes, so 280 bytes allow at most 10 steps. Reaching that limit or a bad
  // handle ends the walk quietly and keeps what was mapped so far.
  for (uint32_t n = 0; at != 0 && n < most; ++n) {
    const uint8_t* place = expr.At(at, sizeof(BoundAssignment));
    if (place == nullptr) break;
    const auto record = LoadRecord<BoundAssignment>(place);
    if (record.object_id == target.object_id || any_object) {
      // This is set before the column is examined, so a chain that assigns only generated columns
      // still returns kOk, with every slot 0.
      counted = true;
      const uint32_t column = record.column;
      // Code 254 is tested before the range check, so it means the JSON document even for an
      // object with 254 or more columns. Column 0, still unbound, is kept out by the lower bound
      // below.
      if (column == kJsonDocumentColumn) {
        if (slots[target.column_count] == 0) slots[target.column_count] = at;
      } else if (column >= 1 && column <= target.column_count && slots[column - 1] == 0 &&
                 (target.is_generated == nullptr || !target.is_generated(target.object, column))) {
        slots[column - 1] = at;
      }
    }
    at = record.next;
  }
  return counted ? kOk : kNoAssignmentForObject;
}

}  // namespace trelun
