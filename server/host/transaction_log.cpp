/*
 * Passes transaction control records and durable waits on to the system manager. The manager is
 * asked of the runtime on each call, and while there is none both methods answer
 * kServiceNotRunning without writing or waiting.
 */
#include "server/host/transaction_log.h"

#include "core/common/result_codes.h"
#include "server/host/server_runtime.h"

namespace trelun {

int32_t SystemTransactionLog::WriteControl(uint8_t kind, uint8_t sub_kind, uint16_t value14, int64_t stamp,
                                           uint16_t value12, uint64_t* end) {
  CSystemManage* manage = runtime_.manage();
  if (manage == nullptr) return kServiceNotRunning;
  return manage->WriteRedoControl(kind, sub_kind, value14, stamp, value12, end);
}

int32_t SystemTransactionLog::WaitDurable(uint64_t end) {
  CSystemManage* manage = runtime_.manage();
  if (manage == nullptr) return kServiceNotRunning;
  return manage->WaitRedoDurable(end, bound_ms_);
}

}  // namespace trelun
