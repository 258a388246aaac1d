#include "core/session/condition_walk.h"

#include "core/session/statement_records.h"

namespace trelun {
namespace {

constexpr uint32_t kPositionNowhere = 0x80000000u;

int32_t WalkArguments(const ExprBytes& expr, uint32_t list, ConditionCallback callback, bool* stop, void* context) {
  const uint8_t* head = expr.At(list, sizeof(FunctionArgList));
  if (head == nullptr) return 0;
  const auto args = LoadRecord<FunctionArgList>(head);
  const uint8_t* offsets = expr.At(list + sizeof(FunctionArgList), args.count * uint32_t{sizeof(uint32_t)});
  if (offsets == nullptr) return 0;
  for (uint32_t i = 0; i < args.count; ++i) {
    const uint32_t item = LoadRecord<uint32_t>(offsets + i * sizeof(uint32_t));
    const uint8_t* entry = expr.At(item, sizeof(FunctionArgEntry));
    if (entry == nullptr) continue;
    const auto arg = LoadRecord<FunctionArgEntry>(entry);
    const int32_t result = callback(expr, arg.kind, arg.offset, stop, context);
    if (result != 0) return result;
    if (*stop) return 0;
  }
  return 0;
}

}  // namespace

uint8_t* ExprBytes::At(uint32_t position, uint32_t bytes) const {
  if (position == 0 || (position & kPositionNowhere) != 0 || data == nullptr) return nullptr;
  if (position > size || bytes > size - position) return nullptr;
  return data + position;
}

int32_t WalkConditionTree(const ExprBytes& expr, uint32_t node, ConditionCallback callback, bool* stop,
                          void* context) {
  const uint8_t* place = expr.At(node, sizeof(ExprNodeRecord));
  if (place == nullptr) return 0;
  const auto record = LoadRecord<ExprNodeRecord>(place);
  if (record.left_kind == kOperandIsCall) return WalkArguments(expr, record.left, callback, stop, context);
  const int32_t left = callback(expr, record.left_kind, record.left, stop, context);
  if (left != 0 || *stop) return left;
  return callback(expr, record.right_kind, record.right, stop, context);
}

}  // namespace trelun
