#pragma once
// The condition parser: a range of the statement's tokens becomes a tree of
// CondNodeRecords over ConditionPredicates in the statement arena. It is an
// operator-precedence parser with two outputs: value operators and operands
// go to the expression state's postfix queue, as in the expression parser,
// and each predicate takes its operand trees from there when it completes;
// predicates and connectives go, in postfix order, to the condition queue,
// from which the tree is built. A condition of constants only is decided
// here: always true drops it (root 0), false or unknown leaves one
// always-false predicate.
#include <cstdint>

#include "core/session/condition_codes.h"
#include "server/sql/records/expression_records.h"

namespace trelun {


// Class byte of an IN list operand.
inline constexpr uint8_t kClassInList = 6;

// Parses tokens range.first to range.end - 1 (range.aggregates_allowed: 1 in
// HAVING). The context comes from InitExpressionParser with its state's
// arena, parser and token list set (StartExpressionState). On success
// context.root holds the root (0: always true) and context.variable_operands
// is valid; on failure context.state.error_position names the token where
// the parse stopped.
[[nodiscard]] int32_t ParseCondition(ExprParseContext& context, TokenRange& range);

// Turns the postfix condition queue into nodes; context.root receives the
// root.
[[nodiscard]] int32_t BuildConditionTree(ExprParseContext& context);

// Decides a condition whose operands are all constants: the root becomes 0
// when it is true, an always-false predicate when it is false or unknown.
[[nodiscard]] int32_t FoldConstantCondition(ExprParseContext& context);

}  // namespace trelun
