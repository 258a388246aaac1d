#pragma once
// The state of one expression parse: the operator stack and the postfix
// output queue (the "suffix expression queue" of the parser's messages),
// with the statement context the parser reads while it works.
#include <cstdint>

#include "core/lists/pointer_stack.h"
#include "core/lists/ring_queue.h"

namespace trelun {

class CServiceBson;
class CParseSql;
struct TokenList;

// MySQL column type VAR_STRING: the comparison column when there is none.
inline constexpr uint8_t kNoComparedColumnType = 253;

struct ExprParseState {
  CServiceBson* arena = nullptr;
  uint32_t start_value = 0;
  CParseSql* parser = nullptr;
  CPointerStack operators;
  CPointerQueue output;
  uint8_t work_area[128] = {};
  int32_t signed_value = 0;
  uint32_t unsigned_value = 0;
  TokenList* tokens = nullptr;
  uint32_t token_values[2] = {};
  uint8_t flag = 0;
  uint8_t compared_column_type = kNoComparedColumnType;
  uint8_t compared_column_attributes = 0;
  uint8_t further_flag = 0;
  uint32_t final_value = 0;

  // Empties both containers onto their inline slots and sets every field
  // to its start value. Returns the state.
  static ExprParseState* Init(ExprParseState* state);
  // Frees the containers' heap storage.
  static void Free(ExprParseState* state);
};

}  // namespace trelun
