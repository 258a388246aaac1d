#include "server/sql/functions/json_call.h"

#include "core/common/result_codes.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/functions/function_table.h"
#include "server/sql/functions/json_functions.h"

namespace trelun {

namespace {

constexpr uint8_t kJsonExtractCode = 106;
constexpr uint8_t kJsonUnquoteCode = 126;

bool IsRowMarker(const ValueCell& v) { return v.type == ValueType::ForeignRow || v.type == ValueType::NoRow; }

}  // namespace

int32_t CallJsonFunction(CTrelunBufferPool& pool, uint8_t code, const FunctionArgList& call, const ValueCell* args,
                         ValueCell& result, char* message, uint32_t message_size) {
  for (uint8_t i = 0; i < call.count; ++i) {
    if (IsRowMarker(args[i])) {
      ReplaceValue(result, TypeOnlyCell(args[i].type));
      return kOk;
    }
  }
  const FunctionBody body = FindFunctionBody(code, call.count);
  if (body == nullptr) return kInvalidFunctionType;
  FunctionCall context{pool, nullptr, code, call.sub_code, call.count, call.case_flag};
  context.message = message;
  context.message_size = message_size;
  return body(context, args, result);
}

int32_t ApplyJsonArrow(CTrelunBufferPool& pool, bool unquote, const ValueCell& document, const ValueCell& path,
                       ValueCell& result, char* message, uint32_t message_size) {
  const ValueCell args[2] = {document, path};
  const FunctionArgList extract{2, 0, 0, 0};
  ValueCell found{};
  if (const int32_t code = CallJsonFunction(pool, kJsonExtractCode, extract, args, found, message, message_size);
      code != kOk || !unquote) {
    ReplaceValue(result, found);
    return code;
  }
  const FunctionArgList one{1, 0, 0, 0};
  return CallJsonFunction(pool, kJsonUnquoteCode, one, &found, result, message, message_size);
}

}  // namespace trelun
