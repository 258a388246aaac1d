/*
 * Turns a width mismatch into the operand-count error and leaves the width as decimal text for the
 * message; without a message buffer only the text is skipped.
 */
#include "server/sql/evaluator/operand_width.h"

#include <cstdio>

#include "core/common/result_codes.h"
#include "server/system/execute_context.h"

namespace trelun {

int32_t OperandWidthRefusal(CExecuteContext* context, int32_t code, uint32_t width) {
  if (code != kFieldNumberError) return code;
  if (context != nullptr && context->message_text != nullptr && context->message_size > 0) {
    std::snprintf(context->message_text, context->message_size, "%u", width);
  }
  return kOperandColumnCount;
}

}  // namespace trelun
