#pragma once
// The work records of the expression parser (operator steps on the
// operator stack, postfix steps in the queue), the range record the
// parsers of the front end hand each other, and the expression context
// that the condition parser extends (the IN-list record is the
// statement document's, core/session/statement_records.h).
#include <cstddef>
#include <cstdint>

#include "core/lists/ring_queue.h"
#include "core/parse/expr_parse_state.h"
#include "core/parse/operator_tables.h"
#include "core/session/statement_records.h"

namespace trelun {

// One entry of the operator stack (scratch memory). The sub-code of a
// call's own function word travels with its step, so that two calls of
// the same family in one expression keep their own sub-codes.
struct OperatorStep {
  OperatorEntry entry;  // code, precedence, operator class
  uint8_t count;        // recorded argument count of a function step
  uint8_t flag;         // DISTINCT of an aggregate
  uint8_t sub_code;     // of the function word (date parts, logarithms, trigonometry)
  uint8_t collation;    // a call's: the collation a COLLATE after it gave its result, 0 none
};
static_assert(sizeof(OperatorStep) == 7);

// Operator classes of OperatorEntry::kind.
inline constexpr uint8_t kClassMarker = 0;
inline constexpr uint8_t kClassFunction = 4;

// Kinds of postfix steps; the non-operator kinds are also the operand kinds
// of the tree builder's stack.
inline constexpr uint8_t kStepOperator = 1;
inline constexpr uint8_t kStepNode = 2;
inline constexpr uint8_t kStepOperand = 3;
inline constexpr uint8_t kStepSubquery = 7;
inline constexpr uint8_t kStepJsonDocument = 9;

// One item of the postfix queue (scratch memory, 16 bytes).
struct ExprStep {
  uint8_t kind;
  uint8_t sub_code;  // operator steps: the function word's sub-code
  uint8_t collation; // the collation a COLLATE gave the step's value (a call's result), 0 none
  uint8_t reserved;
  uint32_t value;    // operator steps: the code; others: the record's offset
  int32_t count;     // operator steps: argument count
  int32_t flag;      // operator steps: call flag
};
static_assert(sizeof(ExprStep) == 16);
static_assert(offsetof(ExprStep, value) == 4);
static_assert(offsetof(ExprStep, count) == 8);

// The token range that the parsers hand each other; `end` is exclusive.
// Operand readers return the last token they consumed in `first`, call
// parsers theirs in `end`.
struct TokenRange {
  int32_t first = 0;
  int32_t end = 0;
  int32_t stop = 0;             // written back by the query-block parser
  uint8_t unused12[2] = {};
  uint8_t subquery_kind = 0;    // quantifier handed to the query-block parser
  uint8_t unused15 = 0;
  uint32_t group_by_list = 0;
  int32_t aggregate_seen = 0;   // an aggregate is called at this expression's own level
  int32_t distinct_flag = 0;
  int32_t join_condition = 0;
  int32_t aggregates_allowed = 0;
  int32_t operator_kind_argument = 0;
  int32_t concatenation = 0;    // adjacent quoted literals are concatenated
};

// An expression state followed by the condition parser's arrays and flags.
struct ExprParseContext {
  ExprParseState state;
  CIntQueue condition_offsets;
  CPointerQueue condition_items;
  int32_t predicate_pending = 0;   // a predicate operator waits on the stack
  int32_t between_pending = 0;     // BETWEEN waits for its AND
  int32_t between_lower_seen = 0;  // that AND has been taken
  int32_t variable_operands = 0;   // predicate operands that are not constants
  uint32_t root = 0;               // root CondNodeRecord; 0 for none or always true
};

// Builds `context` empty (every array on its inline slots) and returns it.
ExprParseContext* InitExpressionParser(ExprParseContext* context);
// Releases the heap storage of all four arrays.
void FreeExpressionParser(ExprParseContext* context);

}  // namespace trelun
