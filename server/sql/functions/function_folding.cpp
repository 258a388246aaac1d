#include "server/sql/functions/function_folding.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/parse/function_codes.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/functions/function_call.h"
#include "server/sql/functions/function_table.h"
#include "server/sql/functions/result_types.h"

namespace trelun {
namespace {

// ROUND and TRUNCATE without their second argument round to 0 places; a
// date or time is the number it spells, as at run time.
void FillOmittedUnit(ValueCell* args) {
  if (args[1].type == ValueType::AbsentOperand) args[1] = IntCell(0);
}

class FunctionTableFolder final : public CallFolder {
 public:
  bool EvaluatesEveryArgument(uint8_t code) const override { return !IsChoosingFunction(code); }
  int32_t Fold(CTrelunBufferPool& pool, uint8_t code, uint8_t sub_code, const ValueCell* args, uint8_t count,
               ValueCell& result) const override {
    return FoldFunctionCall(pool, code, sub_code, args, count, result);
  }
};

}  // namespace

int32_t FoldFunctionCall(CTrelunBufferPool& pool, uint8_t code, uint8_t sub_code, const ValueCell* args,
                         uint8_t count, ValueCell& result) {
  const int arity = GetFunctionArity(code);
  if (arity < 0 || arity != count) return kInvalidFunctionType;
  const FunctionBody body = FindFunctionBody(code, count);
  if (body == nullptr || IsPendingBody(body)) return kInvalidFunctionType;
  ValueCell local[3];
  std::memcpy(local, args, sizeof(ValueCell) * count);
  if (code == function_code::kRound || code == function_code::kTruncate) FillOmittedUnit(local);
  const FunctionCall call{pool, nullptr, code, sub_code, count, 0};
  return body(call, local, result);
}

const CallFolder& ServerCallFolder() {
  static const FunctionTableFolder folder;
  return folder;
}

}  // namespace trelun
