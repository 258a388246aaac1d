#pragma once
// A variable or parameter operand read once while its statement was bound:
// the operand record keeps its name and gets the value as a one-cell
// stored value list, whose handle takes the bytes the parser keeps free.
// Statements that assign no variable read each variable once, so that
// every row sees the value the statement started with.
#include <cstddef>
#include <cstdint>

#include "core/session/statement_records.h"

namespace trelun {

struct FrozenVariable {
  uint8_t type;         // 0  the value's type
  uint8_t kind;         // 1  OperandKind::kFrozenVariable
  uint8_t reserved2[6];  // 2
  uint32_t stored;      // 8  one-cell stored value list
  uint8_t reserved12[8];  // 12
  int32_t length;       // 20 name bytes that follow, as the parser wrote them
};
static_assert(sizeof(FrozenVariable) == sizeof(OperandRecord));
static_assert(offsetof(FrozenVariable, kind) == offsetof(OperandRecord, kind));
static_assert(offsetof(FrozenVariable, stored) == offsetof(OperandRecord, reserved8));
static_assert(offsetof(FrozenVariable, length) == offsetof(OperandRecord, length));

// How many times this thread's evaluators read a frozen value so far: a
// binding during which the count stays put has made a plan that holds for
// any values of the same types.
uint64_t FrozenValueReads();

inline bool IsFrozenVariable(const OperandRecord& head) {
  return head.kind == static_cast<uint8_t>(OperandKind::kFrozenVariable);
}

// Operand kinds whose value the statement's execution reads: parameters,
// routine, user and system variables.
inline bool IsVariableOperand(const OperandRecord& head) {
  switch (static_cast<OperandKind>(head.kind)) {
    case OperandKind::kParameter:
    case OperandKind::kRoutineVariable:
    case OperandKind::kUserVariable:
    case OperandKind::kSystemVariable:
    case OperandKind::kGlobalSystemVariable:
    case OperandKind::kSessionSystemVariable:
      return true;
    default:
      return false;
  }
}

}  // namespace trelun
