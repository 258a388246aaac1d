#include "server/sql/functions/text_case_functions.h"

#include "core/common/result_codes.h"
#include "core/text/ascii_fold.h"
#include "core/values/cell/cell_views.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/value_cell_ops.h"

namespace trelun {
namespace {

char AsciiLower(char c) { return static_cast<char>(FoldAsciiLetter(static_cast<uint8_t>(c))); }

template <char (*Change)(char)>
int32_t ChangeCase(const FunctionCall& call, const ValueCell& argument, ValueCell& result) {
  if (argument.type != ValueType::Varchar) {
    ValueCell copy{};
    CopyValue(copy, call.pool, argument);
    ReplaceValue(result, copy);
    return copy.type == ValueType::Null && argument.type != ValueType::Null ? kOutOfMemory : kOk;
  }
  const uint8_t collation = argument.collation;
  const int32_t code = SetPoolText(call.pool, TextOf(argument), result);
  if (code != kOk) return code;
  char* text = result.MutableText();
  for (uint32_t i = 0; i + 1 < result.length; ++i) text[i] = Change(text[i]);
  result.collation = collation;
  return kOk;
}

}  // namespace

int32_t LowerBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  return ChangeCase<AsciiLower>(call, args[0], result);
}

int32_t UpperBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  return ChangeCase<AsciiUpper>(call, args[0], result);
}

}  // namespace trelun
