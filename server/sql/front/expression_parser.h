#pragma once
// The expression parser: a range of the statement's tokens becomes a tree
// of ExprNodeRecords in the statement arena. Operands go straight to the
// postfix queue, operators wait on the operator stack until one of lower
// precedence, a closing parenthesis or the range's end releases them, and
// the tree builder turns the queue into nodes.
//
// Callers set the state's arena, parser and token list (ExprParseState::
// Init first), fill a TokenRange and read state.root on success. A
// successful parse leaves the stack and the queue empty for the next range.
#include <cstdint>

#include "core/parse/expr_parse_state.h"
#include "core/parse/keyword_table.h"
#include "core/parse/operator_words.h"
#include "server/sql/records/expression_records.h"

namespace trelun {

class CServiceBson;
class ServerSqlParser;
struct TokenList;


// Initialises `state` for parsing ranges of `tokens` into `arena`.
void StartExpressionState(ExprParseState& state, CServiceBson& arena, ServerSqlParser& parser, TokenList& tokens);

// Parses tokens range.first to range.end - 1. An empty range builds
// nothing (the root keeps its value). With `variableFlag`, "@" operands are
// read by ParseVariableOperand. On failure state.error_position names the
// token where the steps say.
[[nodiscard]] int32_t ParseSqlExpression(ExprParseState& state, TokenRange& range, int32_t variableFlag);

// Words first to end - 1 of `tokens` parsed as one expression into the
// parser's arena: its root into `root`; on failure the parser's errorWord
// names the word where the steps say.
[[nodiscard]] int32_t ParseExpressionWords(ServerSqlParser& parser, TokenList& tokens, int32_t first, int32_t end,
                                           uint32_t& root);

// The IN list between the parentheses (range): queues its InListRecord.
[[nodiscard]] int32_t ParseInList(ExprParseState& state, TokenRange& inner);

// The operator code of a token code or keyword id; 0 for none.
uint8_t GetOperatorCode(ExprParseState& state, KeywordID id);
// Whether token `index` is an operator, and of which kind.
int32_t GetOperatorKind(ExprParseState& state, int32_t index);
// Token `index` is REGEXP or RLIKE.
bool IsRegexpWord(ExprParseState& state, int32_t index);
// The step of `text REGEXP pattern` (NOT REGEXP when negated): an operator
// of the comparisons' precedence that the tree builder makes a call of two
// arguments.
OperatorStep MakeMatchStep(bool negated);

// ---- Operands ----
// Reads the operand at range.first into a new OperandRecord (`offset`);
// range.first receives the last token consumed.
[[nodiscard]] int32_t ParseExpressionItem(ExprParseState& state, TokenRange& range, uint32_t& offset,
                                          uint8_t introducer);
// The "@" operand of a data-loading column list.
[[nodiscard]] int32_t ParseVariableOperand(ExprParseState& state, TokenRange& range, uint32_t& offset);
// Tokens i, i+1 and i+2 begin with "(", "+" and ")".
bool IsOuterJoinMarker(const ExprParseState& state, int32_t index);

// ---- Tree builder ----
// Consumes the postfix queue into nodes; state.root receives the root (0
// for an empty queue).
[[nodiscard]] int32_t BuildExpressionTree(ExprParseState& state);
// True when an aggregate call lies inside the arguments of another.
bool CheckAggregateNesting(ExprParseState& state, uint32_t node);

}  // namespace trelun
