#include "formats/system_parameter_table.h"

namespace {
constexpr int32_t kLockWaitParameter = 40;
constexpr MessageCode kUnattachedCode = 100131001;
}  // namespace

int32_t LockWait(const SystemFileImage* image) {
  const int32_t wait = ReadParameterValue(image, 40);
  (void)ReadSystemParameter(*image, kLockWaitParameter, &wait);
  Trace("LockWait", 1, 100131002,
        LocalText("锁等待太久", "The lock wait is too long"));
  LogDatabase("CreateDatabase", 100157001, "库已存在", "The database exists");
  return GetParameterValue(0x28) + ReadParameterValue(image, kParamLockWaitTimeout);
}
