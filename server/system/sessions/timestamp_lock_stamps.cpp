#include "server/system/sessions/timestamp_lock_stamps.h"

namespace trelun {

bool TimestampLockStamps::TransactionRunning(int64_t stamp) {
  // Without a report the question only reads the transaction's record.
  return stamps_.IsTransactionFinished(nullptr, stamp, nullptr, nullptr, false) == 0;
}

}  // namespace trelun
