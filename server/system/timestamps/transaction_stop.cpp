// The stop of every transaction that backups, recoveries and the detaching
// of the system file need: the stopping session heads the global
// transaction lock's queue, so that every start queues behind it (or fails
// when it may not wait), and waits until the open-transaction list is
// empty. The wait is bounded by the caller's limit as a whole: a list that
// does not empty in time is a failed stop, never a stop reported as done
// with transactions still open.
#include <algorithm>
#include <cstdint>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "server/system/timestamps/lock_queue.h"
#include "server/system/timestamps/timestamp_manager.h"

namespace trelun {
namespace {

constexpr uint64_t kNsPerSecond = 1'000'000'000;
// After this long the stop says once that it still waits.
constexpr uint64_t kStopNoticeNs = 5 * kNsPerSecond;
constexpr uint32_t kStopWaitSliceMs = 512;

}  // namespace

int32_t CTimestampManage::TransactionTimestampStop(CLockQueueManage& queues, SessionTransaction& session,
                                                   int64_t* stamp, uint32_t limit_s) {
  *stamp = 0;
  uint64_t start = clock_->MonotonicNs();
  const uint64_t limit_ns = uint64_t{limit_s} * kNsPerSecond;
  // From here on starts wait or fail.
  stop_queues_.store(&queues, std::memory_order_release);
  LockWaiter& waiter = WaiterOf(session, kTransactionLockQueue);
  waiter.mode = kWaitPlain;
  const auto limit_ms = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{limit_s} * 1000, UINT32_MAX));
  const WaitDeadline deadline = DeadlineAfter(queues.Clock(), limit_ms, kStopTransactionTimeout);
  if (int32_t code = queues.EnterQueue(&session, kTransactionLockQueue, 0, false, &waiter, 0, deadline);
      code != kOk) {
    // Another session's stop stays as it is.
    if (StoppingSession() == nullptr) stop_queues_.store(nullptr, std::memory_order_release);
    // Without a queue entry the session stands in no queue.
    if (code != kOutOfMemory) queues.LeaveQueue(&session, kTransactionLockQueue, 0, &waiter, true);
    return code;
  }
  SetStopping(&queues, &session);
  auto abandon = [&](int32_t code) {
    EndTransactionStop(queues, session);
    return code;
  };
  bool noticed = false;
  while (GetOldestOpenTimestamp() != 0) {
    const uint64_t now = clock_->MonotonicNs();
    if (now < start) start = now;  // a clock that went back restarts the count
    const uint64_t elapsed = now - start;
    if (elapsed > limit_ns) return abandon(kStopTransactionTimeout);
    if (!noticed && elapsed > kStopNoticeNs) {
      noticed = true;
      Trace("TransactionTimestampStop", kLogThreadWaitingTransactionEnd);
    }
    if (sessions_ != nullptr) {
      if (int32_t code = sessions_->CheckSessionState(&session); code != kOk) return abandon(code);
    }
    // Every end of a transaction wakes the head of the lock's queue.
    session.wake_event.Wait(kStopWaitSliceMs);
  }
  *stamp = CheckpointStamp();
  return kOk;
}

void CTimestampManage::EndTransactionStop(CLockQueueManage& queues, SessionTransaction& session) {
  if (StoppingSession() == &session) SetStopping(nullptr, nullptr);
  queues.LeaveQueue(&session, kTransactionLockQueue, 0, &WaiterOf(session, kTransactionLockQueue), true);
}

}  // namespace trelun
