#pragma once
// The state of one expression parse: the operator stack and the postfix
// queue, the expression's text as written (for result column headings),
// and the statement context the parser reads while it works.
#include <cstdint>

#include "core/lists/pointer_stack.h"
#include "core/lists/ring_queue.h"

namespace trelun {

class CServiceBson;
class ServerSqlParser;
struct TokenList;

// MySQL column type VAR_STRING: the target type when the value is bound for
// no particular column.
inline constexpr uint8_t kNoTargetColumnType = 253;
// Room of the expression text; the text keeps at most one byte less.
inline constexpr int32_t kExpressionTextSize = 128;

struct ExprParseState {
  CServiceBson* arena = nullptr;
  uint32_t root = 0;            // offset of the finished tree's root node; 0 before one is built
  uint8_t root_collation = 0;   // the collation a COLLATE gave the finished tree's value, 0 none
  ServerSqlParser* parser = nullptr;
  CPointerStack operators;      // OperatorStep pointers
  CPointerQueue postfix;        // ExprStep pointers
  char text[kExpressionTextSize] = {};
  int32_t text_length = 0;      // kExpressionTextSize once full
  int32_t sequence_flag = 0;    // the expression reads a sequence value
  TokenList* tokens = nullptr;
  int32_t no_star_flag = 0;     // a qualified star may not appear
  int32_t error_position = 0;   // token at which the parse failed
  uint8_t sub_code = 0;         // of the last date-part, logarithm or trigonometric word read
  uint8_t target_type = kNoTargetColumnType;
  uint8_t target_binary = 0;    // the target column is binary
  uint8_t binary_flag = 0;      // a BINARY or _BINARY introducer occurred
  int32_t similarity_flag = 0;
  // One past the last token the expression under way may read (-1: the
  // whole list): the calls that look ahead stay inside their range.
  int32_t token_end = -1;

  // Empties both containers onto their inline slots and sets every field
  // to its start value. Returns the state.
  static ExprParseState* Init(ExprParseState* state);
  // Frees the containers' heap storage.
  static void Free(ExprParseState* state);
};

}  // namespace trelun
