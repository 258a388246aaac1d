#include "server/host/entry/table_lock_call.h"

#include "core/common/result_codes.h"

namespace trelun {

int32_t UnbuiltTableLockCore(CExecuteContext& /*context*/, const RequestRoute& /*route*/) { return kUnderDevelopment; }

int32_t RunTableLockStatement(const ServiceStateByte& state, CTimestampManage& stamps, CExecuteContext& context,
                              const RequestRoute& route, TableLockCore core) {
  if (state.Get() != ServiceState::kRunning) return kInstanceNotInitialized;
  const int64_t transaction = context.stamp;
  if (transaction != 0) {
    if (int32_t marked = stamps.MarkTransactionActive(context, transaction, true); marked != kOk) return marked;
  }
  const int32_t result = core(context, route);
  // Clearing the mark fails only for a transaction that is already gone,
  // which the core's answer has to tell by itself.
  if (transaction != 0) (void)stamps.MarkTransactionActive(context, transaction, false);
  return result;
}

}  // namespace trelun
