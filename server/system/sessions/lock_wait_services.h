#pragma once
// What every lock wait of a session uses: the lock queues it stands in, the
// session table (for the deadlock check), the state check, the stop flags,
// the clock of its time-outs and the statistics it adds to.
#include <cstdint>

#include "server/system/sessions/lock_statistics.h"
#include "server/system/sessions/session_hooks.h"
#include "server/system/sessions/session_table.h"
#include "server/system/sessions/waiting_stamp.h"
#include "server/system/timestamps/lock_queue.h"
#include "server/system/timestamps/transaction_clock.h"

namespace trelun {

using SleepFunction = void (*)(uint32_t ms);

struct LockWaitServices {
  CLockQueueManage* queues = nullptr;
  CSessionManage* table = nullptr;
  const ServiceStopFlags* stop = nullptr;
  TransactionClock* clock = nullptr;  // null: the system clock
  LockStatistics* statistics = nullptr;
  SleepFunction sleep = nullptr;      // null: the platform's sleep
  // Lets a row wait's stamp go while its statement holds nothing (null:
  // every wait keeps its stamp).
  IWaitingStamp* waiting_stamp = nullptr;

  TransactionClock& Clock() const { return clock != nullptr ? *clock : SystemTransactionClock(); }
  bool Stopping() const { return stop != nullptr && stop->Any(); }
  void Sleep(uint32_t ms) const;
  void Count(LockFamily family, bool waited, uint64_t waited_ms) const {
    if (statistics != nullptr) statistics->Add(family, waited, waited_ms);
  }
};

// Longest single sleep of a waiter on its wake event.
inline constexpr uint32_t kLockWaitSliceMs = 512;
// A waiter that is waited on while it waits runs the deadlock check after this.
inline constexpr uint64_t kDeadlockCheckAfterNs = 500'000'000ull;

}  // namespace trelun
