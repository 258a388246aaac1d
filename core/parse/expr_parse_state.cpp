/*
 * Brings a parse state to its start values and releases its containers, so that one state can
 * serve several parses in turn.
 */
#include "core/parse/expr_parse_state.h"

#include <cstring>

namespace trelun {

ExprParseState* ExprParseState::Init(ExprParseState* state) {
  state->operators.FreeStorage();
  state->postfix.RemoveAll();
  state->arena = nullptr;
  state->root = 0;
  state->root_collation = 0;
  state->parser = nullptr;
  std::memset(state->text, 0, sizeof state->text);
  state->text_length = 0;
  state->sequence_flag = 0;
  state->tokens = nullptr;
  state->no_star_flag = 0;
  state->error_position = 0;
  state->sub_code = 0;
  state->target_type = kNoTargetColumnType;
  state->target_binary = 0;
  state->binary_flag = 0;
  state->token_end = -1;
  state->similarity_flag = 0;
  return state;
}

// Touches only the containers; root, text and the flags keep their values until the next Init.
void ExprParseState::Free(ExprParseState* state) {
  state->operators.FreeStorage();
  state->postfix.RemoveAll();
}

}  // namespace trelun
