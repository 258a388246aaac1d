#pragma once
// The walk over the operands of one node of a parsed expression held in its
// position-independent form (nodes and operands addressed by 32-bit offsets
// from the start of the bytes), as stored expressions keep it. The bytes may
// come from a stored record, so every position is checked before use.
#include <cstdint>

namespace trelun {

struct ExprBytes {
  uint8_t* data;
  uint32_t size;

  // The address of `bytes` bytes at `position`, or null when the position
  // leads nowhere (0, or its top bit set) or the bytes do not lie wholly
  // inside.
  uint8_t* At(uint32_t position, uint32_t bytes) const;
};

// Called for one operand with its kind byte and its position; a non-zero
// result ends the walk with it, and so does setting *stop (result 0).
using ConditionCallback = int32_t (*)(const ExprBytes& expr, uint8_t kind, uint32_t position, bool* stop,
                                      void* context);

// For the node at `node`: when its left operand is a function call, the
// callback gets each argument of the call's list in turn and the right
// operand is not visited; otherwise it gets the left operand, then the
// right one. Returns the first non-zero callback result, else 0; a node
// that leads nowhere gives 0.
[[nodiscard]] int32_t WalkConditionTree(const ExprBytes& expr, uint32_t node, ConditionCallback callback, bool* stop,
                                        void* context);

// Trees nested deeper than this are damaged, not expressions: the walks
// stop with kInvalidExpression.
inline constexpr uint32_t kMaxExpressionDepth = 512;

// Every operand of the whole tree at `root`: the callback gets each operand
// that is not a sub-expression (its kind and position), in order, left
// before right and arguments in call order; sub-expressions and the
// argument nodes of calls are entered by the walk itself. Every handle is
// checked; a handle that leads nowhere is skipped. The first non-zero
// callback result ends the walk, and so does *stop (result 0);
// kInvalidExpression past kMaxExpressionDepth levels.
[[nodiscard]] int32_t WalkExpressionTree(const ExprBytes& expr, uint32_t root, ConditionCallback callback, bool* stop,
                                         void* context);

// The aggregate calls of the tree at `root`, for the pass that fills a
// group's values: each aggregate call (codes 80 to 90) found adds one to
// *aggregates; an aggregate's argument that is a sub-expression is walked
// in turn (SUM(a + MAX(b)) finds MAX too), and for every other argument
// the aggregate's own node is appended to `steps`, one entry per such
// argument. `steps` holds `capacity` entries: one more gives
// kTooManyAggregateSteps. kInvalidExpression past kMaxExpressionDepth
// levels; handles that lead nowhere are skipped.
inline constexpr int32_t kTooManyAggregateSteps = 1311;
[[nodiscard]] int32_t CollectAggregateSteps(const ExprBytes& expr, uint32_t root, uint32_t* steps, uint32_t capacity,
                                            uint32_t* count, uint32_t* aggregates);

// What MapAssignmentsToFields maps onto: the object's id and column count,
// and whether a column is generated (never assigned).
struct AssignmentTarget {
  int32_t object_id;
  uint32_t column_count;
  bool (*is_generated)(const void* object, uint32_t column);
  const void* object;
};

// The bound assignments of the chain from `first` (BoundAssignment
// records) onto `slots`: column_count + 1 entries, entry c - 1 the handle
// of the assignment of column c, the last one that of the JSON document
// column (254); 0 where none. An assignment to a generated column or to a
// column beyond the count is not mapped; the first assignment of a column
// wins. Assignments of other objects count only with `any_object`.
// kOk when at least one assignment counted, else -2.
[[nodiscard]] int32_t MapAssignmentsToFields(const ExprBytes& expr, const AssignmentTarget& target, uint32_t first,
                                             uint32_t* slots, bool any_object);
inline constexpr int32_t kNoAssignmentForObject = -2;

}  // namespace trelun
