/*
 * Tokens come in through the state's list, and steps go out as small records in the arena's temp
 * memory, of which the operator stack and the postfix queue hold just the pointers. An operator
 * waits on the stack as an OperatorStep, and PopOperatorToQueue rewrites it as an ExprStep for the
 * queue, which BuildExpressionTree later drains from its head. StartExpressionState or
 * PrepareNestedState has to run first, because the helpers use the state's arena, parser and
 * tokens without checking them.
 */
#include "server/sql/front/expression_steps.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/document/buffer_section.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "core/text/text_compare.h"
#include "server/sql/front/expression_parser.h"
#include "server/sql/front/parse_sql.h"

namespace trelun {

ExprParseContext* InitExpressionParser(ExprParseContext* context) {
  ExprParseState::Init(&context->state);
  context->condition_offsets.RemoveAll();
  context->condition_items.RemoveAll();
  context->predicate_pending = 0;
  context->between_pending = 0;
  context->between_lower_seen = 0;
  context->variable_operands = 0;
  context->root = 0;
  return context;
}

void FreeExpressionParser(ExprParseContext* context) {
  ExprParseState::Free(&context->state);
  context->condition_offsets.RemoveAll();
  context->condition_items.RemoveAll();
}

// A negative token_end sets no limit, and one past the list is cut back to it: with 10 tokens, an
// end of 6 gives 6, while -1 and 12 both give 10.
int32_t TokenCount(const ExprParseState& state) {
  const int32_t count = state.tokens->count;
  return state.token_end >= 0 && state.token_end < count ? state.token_end : count;
}

KeywordID TokenId(ExprParseState& state, int32_t index) { return state.parser->GetTokenID(*state.tokens, index); }

const char* TokenWord(const ExprParseState& state, int32_t index) { return state.tokens->words[index]; }

int32_t TokenLength(const ExprParseState& state, int32_t index) { return state.tokens->lengths[index]; }

bool TokenIs(const ExprParseState& state, int32_t index, const char* word) {
  if (index < 0 || index >= TokenCount(state)) return false;
  return StrCompareNoCase(state.tokens->words[index], word) == 0;
}

int32_t QueueStep(ExprParseState& state, uint8_t kind, uint32_t value, uint8_t collation) {
  uint8_t* memory = nullptr;
  if (state.arena->AllocTempBuffer(sizeof(ExprStep), memory, true) != kOk) return kOutOfMemory;
  auto* step = reinterpret_cast<ExprStep*>(memory);
  step->kind = kind;
  step->value = value;
  step->collation = collation;
  return state.postfix.Push(step) ? kOk : kOutOfMemory;
}

// Of op.entry just the code goes on, since the step's place in the queue already expresses its
// precedence.
int32_t QueueOperator(ExprParseState& state, const OperatorStep& op) {
  uint8_t* memory = nullptr;
  if (state.arena->AllocTempBuffer(sizeof(ExprStep), memory, true) != kOk) return kOutOfMemory;
  auto* step = reinterpret_cast<ExprStep*>(memory);
  step->kind = kStepOperator;
  step->sub_code = op.sub_code;
  step->value = op.entry.code;
  step->count = op.count;
  step->flag = op.flag;
  step->collation = op.collation;
  return state.postfix.Push(step) ? kOk : kOutOfMemory;
}

OperatorStep MakeOperatorStep(uint8_t code) {
  OperatorStep step{};
  SetOperatorPriority(&step.entry, code);
  return step;
}

int32_t PushOperator(ExprParseState& state, const OperatorStep& op) {
  uint8_t* memory = nullptr;
  if (state.arena->AllocTempBuffer(sizeof(OperatorStep), memory, true) != kOk) return kOutOfMemory;
  // The stack keeps a pointer, so the step is copied into the arena and the caller's own may be a
  // temporary.
  std::memcpy(memory, &op, sizeof op);
  return state.operators.Push(memory) ? kOk : kOutOfMemory;
}

// The operator stack must hold a step, as the popped pointer is read at once.
int32_t PopOperatorToQueue(ExprParseState& state) {
  const auto* top = static_cast<const OperatorStep*>(state.operators.Pop());
  return QueueOperator(state, *top);
}

void AppendText(ExprParseState& state, const char* text, int32_t length) {
  constexpr int32_t kKept = kExpressionTextSize - 1;
  if (state.text_length >= kKept || text == nullptr) return;
  const auto n = length > 0 ? length : static_cast<int32_t>(std::strlen(text));
  const int32_t room = kKept - state.text_length;
  // With 120 bytes held, 7 are left: 6 more leave the text open at 126, while 7 or more fill it
  // and take the path below.
  if (n < room) {
    std::memcpy(state.text + state.text_length, text, static_cast<size_t>(n));
    state.text_length += n;
    state.text[state.text_length] = '\0';
    return;
  }
  // What does not fit is cut; the text then stays as it is.
  std::memcpy(state.text + state.text_length, text, static_cast<size_t>(room));
  state.text[kKept] = '\0';
  // A length past the last kept byte marks the text as full, so later calls return at once; it is
  // then one more than the string's real length.
  state.text_length = kExpressionTextSize;
}

void AppendToken(ExprParseState& state, int32_t index) {
  AppendText(state, TokenWord(state, index), TokenLength(state, index));
}

uint8_t* RecordAddress(CServiceBson& arena, uint32_t handle) { return StatementRecordAddress(arena, handle); }

int32_t NewRecord(ExprParseState& state, uint32_t size, uint8_t*& pointer, uint32_t& offset) {
  return AllocRecord(*state.arena, size, pointer, offset) == kOk ? kOk : kOutOfMemory;
}

void StartExpressionState(ExprParseState& state, CServiceBson& arena, ServerSqlParser& parser, TokenList& tokens) {
  ExprParseState::Init(&state);
  state.arena = &arena;
  state.parser = &parser;
  state.tokens = &tokens;
}

int32_t ParseExpressionWords(ServerSqlParser& parser, TokenList& tokens, int32_t first, int32_t end, uint32_t& root) {
  ExprParseState state;
  StartExpressionState(state, *parser.arena, parser, tokens);
  TokenRange range{};
  range.first = first;
  range.end = end;
  const int32_t code = ParseSqlExpression(state, range, 0);
  if (code != kOk) parser.MarkErrorWord(*state.tokens, state.error_position);
  // Set on failure too, so the root counts just when the code is kOk.
  root = state.root;
  ExprParseState::Free(&state);
  return code;
}

// Stack, queue and text are the nested state's own, so an argument's operators cannot release
// those still waiting in the outer expression.
void PrepareNestedState(const ExprParseState& outer, ExprParseState& nested) {
  StartExpressionState(nested, *outer.arena, *outer.parser, *outer.tokens);
}

}  // namespace trelun
