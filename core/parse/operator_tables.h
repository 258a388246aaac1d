#pragma once
// The expression parser's operator tables. The parser turns infix into
// postfix with an operator stack: an operator entering the stack gets its
// priority and kind from SetOperatorPriority, and operators leave the stack
// for the output queue while the top's priority is at least the incoming
// one's (a left parenthesis, code 93, has priority 0 and stops them).
// GetOperatorArity tells how many operands an operator takes when the
// postfix queue becomes execution logic.
#include <cstdint>

namespace trelun {

struct OperatorEntry {
  uint8_t code;
  uint8_t priority;
  uint8_t kind;
};
static_assert(sizeof(OperatorEntry) == 3);

inline constexpr uint8_t kLeftParenthesisCode = 93;

// Operand classes of GetOperatorArity.
inline constexpr int32_t kArityOne = 1;
inline constexpr int32_t kArityTwo = 2;
inline constexpr int32_t kArityFunctionGroupA = 10;  // argument count in the entry
inline constexpr int32_t kArityFunctionGroupB = 11;

void SetOperatorPriority(OperatorEntry* entry, uint8_t code);
int32_t GetOperatorArity(uint8_t code);

}  // namespace trelun
