#include "server/system/timestamps/visibility.h"

#include "server/system/execute_context.h"
#include "server/system/session_transaction.h"
#include "server/system/timestamps/timestamp_manager.h"

namespace trelun {

bool IsSnapshotVisible(CTimestampManage& manager, CExecuteContext& context, int64_t version) {
  const SessionSnapshot& snapshot = context.session->snapshot;
  if (version < snapshot.low) return true;
  if (version > snapshot.high) return false;
  if (version == context.last_visible) return true;
  if (version == context.last_invisible) return false;
  int64_t commit = manager.GetCommitTimestamp(version);
  if (commit != 0 && commit <= snapshot.high) {
    context.last_visible = version;
    return true;
  }
  context.last_invisible = version;
  return false;
}

int32_t CheckTimestampVisible(CTimestampManage& manager, SessionTransaction* session, int64_t stamp, bool report) {
  if (session != nullptr && session->own_stamp.load(std::memory_order_acquire) == stamp) return 0;
  return manager.IsTransactionFinished(session, stamp, nullptr, nullptr, report);
}

}  // namespace trelun
