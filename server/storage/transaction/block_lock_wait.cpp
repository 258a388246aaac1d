/*
 * Tries a block lock until it is granted, refused for good or out of time, and sweeps a
 * statement's list of block cells at its end. WaitBlockLock drives the loop: try, check stop and
 * time, enter the queue, try again, then sleep a slice and start over. A local BlockQueueEntry
 * owns the place in the queue, and its destructor gives it up on each return. ClearHeldCells runs
 * on top of VisitHeldCells, which walks the list through its cursor.
 */
#include "server/storage/transaction/block_lock_wait.h"

#include <algorithm>

#include <cstddef>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "formats/layout_field.h"
#include "platform/clock.h"
#include "server/storage/transaction/block_lock_cell.h"
#include "server/storage/transaction/bson_cell_list.h"
#include "server/system/execute_context.h"
#include "server/system/session_transaction.h"
#include "server/system/timestamps/lock_queue.h"
#include "server/system/timestamps/transaction_clock.h"
#include "server/system/timestamps/transaction_hooks.h"

namespace trelun {
namespace {

bool Stopping(const StopFlag* stop) { return stop != nullptr && stop->load(std::memory_order_acquire) != 0; }

// The queue entry of one waiting request, left on every way out.
class BlockQueueEntry {
 public:
  BlockQueueEntry(const BlockLockWaitRequest& request, IBlockLockAttempt& attempt)
      : request_(request), attempt_(attempt) {}
  // Leaves without a wake; after PassOn this does nothing, because Leave resets queued_.
  ~BlockQueueEntry() { Leave(false); }

  // Takes the deadline of the whole request, so time spent before queueing counts too. Without
  // queues or a waiter record it only records the wait and reports success.
  int32_t Enter(uint64_t deadline_ns) {
    attempt_.RecordWait();
    if (request_.queues == nullptr || request_.waiter == nullptr) return kOk;
    request_.waiter->mode = kWaitPlain;
    const WaitDeadline deadline{deadline_ns, kLockWaitTimeout};
    const int32_t code = request_.queues->EnterQueue(request_.context->session, request_.queue_kind,
                                                     request_.queue_id, true, request_.waiter, 0, deadline);
    // Any code but out-of-memory counts as queued, so that even after a failed entry the
    // destructor takes the waiter out again.
    queued_ = code != kOutOfMemory;
    return code == kOutOfMemory ? kOk : code;
  }
  void Leave(bool wake) {
    if (queued_) {
      request_.queues->LeaveQueue(request_.context->session, request_.queue_kind, request_.queue_id,
                                  request_.waiter, wake);
    }
    queued_ = false;
  }
  // Lets the next waiter try: the entry is left with a wake, or the queue
  // woken when the request never queued.
  void PassOn() {
    if (queued_) {
      Leave(true);
    } else if (request_.queues != nullptr) {
      request_.queues->WakeQueue(request_.queue_kind, request_.queue_id);
    }
  }
  bool queued() const { return queued_; }

 private:
  const BlockLockWaitRequest& request_;
  IBlockLockAttempt& attempt_;
  bool queued_ = false;
};

}  // namespace

int32_t WaitBlockLock(const BlockLockWaitRequest& request, const TableLockServices& services,
                      IBlockLockAttempt& attempt, uint8_t* waited) {
  *waited = 0;
  // Zero wait means one try: a refusal comes back as kLockWaitTimeout at once, with no queue entry
  // and *waited left at 0.
  if (request.wait_ms == 0) return attempt.TryGrant();
  CExecuteContext* context = request.context;
  SessionTransaction* session = context->session;
  TransactionClock& clock = services.clock != nullptr ? *services.clock : SystemTransactionClock();
  BlockQueueEntry entry(request, attempt);
  uint64_t deadline_ns = 0;
  // A request that would take the block alone queues behind waiters
  // already there, so that they are served in order.
  if ((request.type == kBlockLockMutex || request.type == kBlockLockMerge) && attempt.Holder() != context->stamp &&
      request.queues != nullptr && request.queues->IsLockHeld(request.queue_kind, request.queue_id)) {
    // A transaction that already holds the block skips this branch: behind waiters for that very
    // block it would wait for itself. The cast comes before the product, since 5000 ms is
    // 5,000,000,000 ns, more than 32 bits hold.
    deadline_ns = clock.MonotonicNs() + static_cast<uint64_t>(request.wait_ms) * 1'000'000ull;
    *waited = 1;
    if (int32_t code = entry.Enter(deadline_ns); code != kOk) return code;
  }
  for (;;) {
    const int32_t code = attempt.TryGrant();
    if (code == kOk) break;
    if (code != kLockWaitTimeout) return code;
    // Looked at only after a refused try, so a block that is free is still granted while the
    // service stops.
    if ((Stopping(request.stop) || Stopping(services.service_stop)) && !WaitsThroughStop(session)) {
      entry.PassOn();
      return kSystemShutDown;
    }
    const uint64_t now = clock.MonotonicNs();
    // The time starts at the first refusal unless queueing started it above. With wait_ms 50 and
    // now at 1,000,000 ns the deadline is 51,000,000 ns.
    if (deadline_ns == 0) deadline_ns = now + static_cast<uint64_t>(request.wait_ms) * 1'000'000ull;
    if (now > deadline_ns) return kLockWaitTimeout;
    if (session != nullptr) {
      session->lock_wait.blocking_stamp.store(attempt.Holder(), std::memory_order_relaxed);
      if (session->lock_wait.waited_lock_id.load(std::memory_order_acquire) == 0) attempt.RecordWait();
    }
    *waited = 1;
    if (!entry.queued() && request.queues != nullptr && request.waiter != nullptr) {
      if (int32_t rc = entry.Enter(deadline_ns); rc != kOk) return rc;
      // Tries once more before sleeping: the block may have been released between the refused try
      // and the entry into the queue, and that wake would have been missed.
      continue;
    }
    if (services.sessions != nullptr && session != nullptr) {
      if (int32_t rc = services.sessions->CheckSessionState(session); rc != kOk) return rc;
    }
    const WaitDeadline deadline{deadline_ns, kLockWaitTimeout};
    const uint32_t slice = deadline.RemainingMs(clock.MonotonicNs(), CLockQueueManage::kWaitSliceMs);
    if (session != nullptr) {
      // Waiting in slices brings stop, deadline and session state up for another look even when no
      // wake comes. The floor of 1 ms keeps a remainder of 0 from turning the loop into a spin.
      session->wake_event.Wait(std::max<uint32_t>(slice, 1));
    } else {
      platform::SleepMs(std::max<uint32_t>(slice, 1));
    }
  }
  // A check request holds nothing: whoever waits behind it may try.
  if (request.type == kBlockLockCheck) entry.PassOn();
  if (session != nullptr) session->lock_wait.waited_lock_id.store(0, std::memory_order_release);
  return kOk;
}

void VisitHeldCells(CBsonCellList& list, const char* log_name, int32_t message,
                    const std::function<void(uint8_t* cell, uint32_t block_number)>& visit) {
  list.MoveFirst();
  // The cursor moves on only after visit returns, so visit may change the cell but must leave its
  // next link intact.
  while (uint8_t* cell = list.cursor()) {
    const uint32_t number = LAYOUT_LOAD(cell, BlockLockCell, block_number);
    if (number != 0 && LAYOUT_LOAD(cell, BlockLockCell, released_flag) == 0) visit(cell, number);
    if (int32_t rc = list.MoveNext(); rc != kOk) {
      Trace(log_name, 0, message, LocalText("解锁对象失败，错误码：%d", "Unlock object failure error code :%d"), rc);
      break;
    }
  }
}

void ClearHeldCells(CBsonCellList& list, CLockQueueManage* queues, uint8_t file_number, const char* log_name,
                    int32_t message) {
  VisitHeldCells(list, log_name, message, [&](uint8_t* cell, uint32_t number) {
    if (queues != nullptr) queues->WakeQueue(file_number, number);
    // Everything before next is zeroed and next itself kept, because VisitHeldCells follows the
    // link right after this callback.
    std::memset(cell, 0, offsetof(BlockLockCell, next));
  });
}

}  // namespace trelun
