/*
 * Builds LOWER and UPPER on one helper, which measures the recased text, takes a buffer of that
 * size and then writes into it.
 */
#include "server/sql/functions/text_case_functions.h"

#include "core/common/result_codes.h"
#include "core/text/unicode_case.h"
#include "server/sql/functions/argument_text.h"

namespace trelun {
namespace {

int32_t ChangeCase(const FunctionCall& call, const ValueCell& argument, TextCase to, ValueCell& result) {
  ArgumentText s;
  if (!ReadArgumentText(argument, call.pool, s)) return NullResult(result);
  if (s.binary) return SetResultText(call, s.text, true, result);
  char* text = nullptr;
  // A letter's other case can take a different number of UTF-8 bytes, so the buffer is sized by
  // CaseChangedSize and not by the source length.
  const int32_t code = StartResultText(call, CaseChangedSize(s.text, to), false, result, text);
  if (text != nullptr) WriteCaseChanged(s.text, to, text);
  return code;
}

}  // namespace

int32_t LowerBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  return ChangeCase(call, args[0], TextCase::kLower, result);
}

int32_t UpperBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  return ChangeCase(call, args[0], TextCase::kUpper, result);
}

}  // namespace trelun
