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

}  // namespace trelun
