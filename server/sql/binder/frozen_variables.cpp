// Variables and parameters read once per statement: the value each had
// when the statement was bound goes into its operand (frozen_variable.h),
// so that every row of an UPDATE or INSERT ... SELECT sees the same one. A
// statement that assigns a variable keeps reading them row by row, as
// MySQL numbers rows with `@n := @n + 1`. An empty text stays ''.
#include "core/common/result_codes.h"
#include "server/sql/binder/plan_manager.h"
#include "server/sql/evaluator/execution_services.h"
#include "server/sql/evaluator/frozen_variable.h"

namespace trelun {

int32_t CExecutePlanManager::FreezeVariables() {
  if (assigns_variable_ || services_.values == nullptr) return kOk;
  for (const uint32_t handle : variable_operands_) {
    OperandRecord head{};
    if (!view_.Load(handle, head)) return kInvalidExpression;
    if (IsFrozenVariable(head)) continue;  // named twice (an alias used again)
    const uint8_t* payload = view_.At(handle + uint32_t{sizeof head}, static_cast<uint32_t>(head.length));
    if (payload == nullptr || head.length <= 0) return kInvalidExpression;
    ValueCell value{};
    if (int32_t rc = services_.values->GetConstantValue(head, payload, true, arena_->ScratchPool(), value);
        rc != kOk) {
      if (value.OwnsBuffer()) value.ReleaseBuffer();
      return rc;
    }
    const auto type = value.type;
    uint32_t stored = 0;
    if (int32_t rc = StoreValue(value, stored); rc != kOk) return rc;
    FrozenVariable frozen{};
    if (!view_.Load(handle, frozen)) return kInvalidExpression;
    frozen.kind = static_cast<uint8_t>(OperandKind::kFrozenVariable);
    frozen.type = static_cast<uint8_t>(type);
    frozen.stored = stored;
    (void)view_.Store(handle, frozen);  // loaded above
  }
  return kOk;
}

}  // namespace trelun
