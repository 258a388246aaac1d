#include "core/parse/expr_parse_state.h"

#include <cstring>

namespace trelun {

ExprParseState* ExprParseState::Init(ExprParseState* state) {
  state->operators.FreeStorage();
  state->output.RemoveAll();
  state->arena = nullptr;
  state->start_value = 0;
  state->parser = nullptr;
  std::memset(state->work_area, 0, sizeof state->work_area);
  state->signed_value = 0;
  state->unsigned_value = 0;
  state->tokens = nullptr;
  state->token_values[0] = state->token_values[1] = 0;
  state->flag = 0;
  state->compared_column_type = kNoComparedColumnType;
  state->compared_column_attributes = 0;
  state->further_flag = 0;
  state->final_value = 0;
  return state;
}

void ExprParseState::Free(ExprParseState* state) {
  state->operators.FreeStorage();
  state->output.RemoveAll();
}

}  // namespace trelun
