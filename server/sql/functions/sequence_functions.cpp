/*
 * Hands a sequence's name to the session and returns the number it answers as a BIGINT. Both
 * bodies share SequenceValue and differ only in the SessionView method they pass to it.
 */
#include "server/sql/functions/sequence_functions.h"

#include <string_view>

#include "core/common/result_codes.h"
#include "core/values/cell/cell_views.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/functions/session_view.h"

namespace trelun {
namespace {

using SequenceRead = int32_t (SessionView::*)(std::string_view name, int64_t& value);

int32_t SequenceValue(const FunctionCall& call, const ValueCell* args, ValueCell& result, SequenceRead read) {
  // Written before the checks, so each early return below leaves a BIGINT 0 behind its error code.
  ReplaceValue(result, BigintCell(0));
  if (call.session == nullptr) return kNullArgument;
  if (call.count != 1 || args[0].type != ValueType::Varchar) return kInvalidDataType;
  // Closing NUL bytes are cut off the view, so "seq\0" is looked up as "seq".
  std::string_view name = TextOf(args[0]);
  while (!name.empty() && name.back() == '\0') name.remove_suffix(1);
  int64_t value = 0;
  if (int32_t rc = (call.session->*read)(name, value); rc != kOk) return rc;
  ReplaceValue(result, BigintCell(value));
  return kOk;
}

}  // namespace

int32_t NextValueBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  return SequenceValue(call, args, result, &SessionView::NextSequenceValue);
}

int32_t CurrentValueBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  return SequenceValue(call, args, result, &SessionView::CurrentSequenceValue);
}

}  // namespace trelun
