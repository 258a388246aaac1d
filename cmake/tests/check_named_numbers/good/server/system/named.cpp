// Parameter 40 (the lock wait) and log code 100131001 are named, not spelt.
#include "formats/system_parameter_table.h"

int32_t LockWait(const SystemFileImage* image, int32_t n) {
  const int32_t wait = ReadParameterValue(image, kParamLockWaitTimeout);
  (void)WriteParameterValue(image, 1, n, wait);  // a number the caller chose
  Trace("LockWait", kLogLockWaitTooLong, wait, "ReadParameterValue(image, 40) 100131001");
  /* GetParameterValue(40); Trace("x", 1, 100131001, "y"); */
  return cache_bytes > 268435456 ? 8192 : 256;  // nine digits outside a log call
}
