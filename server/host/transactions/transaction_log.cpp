/*
 * Forwards a transaction's redo writes and its durability wait to the system manager, and reads
 * the redo settings from the server's parameters. The manager is fetched anew on every write or
 * wait, so no pointer is kept between calls and one that is detached shows up as
 * kServiceNotRunning.
 */
#include "server/host/transactions/transaction_log.h"

#include "core/common/result_codes.h"
#include "formats/redo_log_header.h"
#include "formats/system_parameter_table.h"
#include "server/host/wiring/server_runtime.h"

namespace trelun {

int32_t SystemTransactionLog::WriteControl(uint8_t kind, uint8_t sub_kind, uint16_t value14, int64_t stamp,
                                           uint16_t value12, uint64_t* end) {
  CSystemManage* manage = manage_();
  if (manage == nullptr) return kServiceNotRunning;
  return manage->WriteRedoControl(kind, sub_kind, value14, stamp, value12, end);
}

int32_t SystemTransactionLog::WriteStatement(CBaseBson& statement, RedoSpan& span) {
  CSystemManage* manage = manage_();
  if (manage == nullptr) return kServiceNotRunning;
  return manage->WriteLog(statement, nullptr, &span);
}

RedoSpan SystemTransactionLog::NewSpan(int64_t stamp) const {
  RedoSpan span;
  span.stamp = stamp;
  // Both limits are copied when the span is made; a later parameter change does not reach a span
  // already handed out.
  span.group_count = static_cast<int32_t>(ServerRuntime::ReadParameter(kParamRedoOnlineGroups));
  span.group_size = static_cast<int32_t>(ServerRuntime::ReadParameter(kParamRedoMaxSize));
  return span;
}

bool SystemTransactionLog::StatementRecords() const {
  // Exactly 1 turns the records on; any other value counts as off.
  return ServerRuntime::ReadParameter(kParamWriteRedo) == 1;
}

int32_t SystemTransactionLog::WaitDurable(uint64_t end) {
  CSystemManage* manage = manage_();
  if (manage == nullptr) return kServiceNotRunning;
  return manage->WaitRedoDurable(end, bound_ms_);
}

}  // namespace trelun
