#pragma once
// The table itself may spell the numbers.
enum SystemParameter : int32_t {
  kParamServiceProcesses = 1,
  kParamLockWaitTimeout = 40,
};
static_assert(SystemParameterOffset(1) == 970);
