#pragma once
// A table stand-in that carries the lock fields, an id and a name, its
// object manager, and transactions of sessions that lock it.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "server/catalog/dictionary/table_lock_fields.h"
#include "server/storage/transaction/table_lock.h"
#include "server/system/execute_context.h"
#include "server/system/session_transaction.h"
#include "server/system/tests/support/transaction_fakes.h"
#include "server/system/timestamps/lock_queue.h"
#include "server/system/timestamps/timestamp_manager.h"

namespace trelun::testing {

struct StandInTable {
  StandInTable() {
    lock.m_pTransSlots = slots;
    lock.m_nMaxTrans = 4;
  }
  TableLockFields lock;
  TableTransSlot slots[kTableTransSlotCount] = {};
  int32_t id = 1001;
  char name[16] = "orders";
};

// Only the table lock is real; the block slots belong to the table kinds.
class StandInObjectManage : public CTableLockManage {
 public:
  using CTableLockManage::CTableLockManage;
  void Release() override {}
  int32_t LockBlock(CExecuteContext*, CBsonCellList*, int64_t, uint32_t, CLockQueueManage*, const StopFlag*, uint8_t,
                    LockWaiter*, uint8_t*) override {
    return 25;
  }
  int32_t LockObjectBlock(CExecuteContext*, CBsonCellList*, BlockHeader*, uint32_t, CLockQueueManage*,
                          const StopFlag*, uint8_t, LockWaiter*, uint8_t*) override {
    return 25;
  }
  void UnlockBlock(CExecuteContext*, CBsonCellList*, int64_t, uint8_t, CLockQueueManage*) override {}
  void UnlockObjectBlock(CExecuteContext*, CBsonCellList*, BlockHeader*, uint8_t, CLockQueueManage*) override {}
  void ClearBlockList() override {}
  void UpdateObjectCounters(CExecuteContext*, int64_t, int64_t) override {}
  int32_t RemoveBlock(CExecuteContext*, CBaseBlock*) override { return 25; }
  int32_t UnlinkBlock(CExecuteContext*, int64_t) override { return 99; }
  int32_t MoveBlock(CExecuteContext*, int64_t, bool, bool) override { return 25; }
  int32_t AddBlock(CExecuteContext*, int64_t, bool) override { return 25; }
  int32_t GetAllocatedSize(int64_t* total) override {
    *total = 0;
    return 0;
  }
  BlockListNode* GetFirstBlock() override { return nullptr; }
  BlockListNode* FindBlock(int64_t) override { return nullptr; }
  bool HasBlock(int64_t, int32_t) override { return false; }
  uint8_t* GetObjectEntry() override { return nullptr; }
  int64_t GetBlockCount() override { return 0; }
  int32_t GetBlockUsage(int64_t* blocks, int64_t* bytes) override {
    *blocks = *bytes = 0;
    return 0;
  }
  int32_t GetFirstDataID(CExecuteContext*, IVirtualMemoryFile*, int64_t*, int64_t*, CBaseBlock**) override { return 25; }
  int32_t GetNextDataID(CExecuteContext*, IVirtualMemoryFile*, int64_t*, int64_t*, CBaseBlock**,
                        BlockListNode**) override {
    return 25;
  }
};

// A session with an open transaction and a statement context bound to it.
struct Transaction {
  SessionTransaction session;
  CExecuteContext context;
  StatementHeadRecord statement{};
  uint16_t cache = kTableTransSlotCount;
  std::thread thread;
  std::atomic<int32_t> result{-1};
  std::atomic<bool> done{false};
  uint8_t waited = 0;
};

class TableLockTest : public ::testing::Test {
 protected:
  TableLockTest() {
    clock_.file_time = FileTimeOfUtc(1535526400);
  }
  ~TableLockTest() override {
    for (auto& tx : transactions_) {
      if (tx->thread.joinable()) tx->thread.join();
    }
  }

  Transaction& Begin() {
    transactions_.push_back(std::make_unique<Transaction>());
    Transaction& tx = *transactions_.back();
    tx.session.session_id = static_cast<int32_t>(transactions_.size());
    hooks_.Add(&tx.session);
    int64_t stamp = 0;
    TransactionRecord* record = nullptr;
    EXPECT_EQ(stamps_.StartTimestampTransaction(false, 0, &stamp, &record, &tx.session, false), 0);
    tx.context.stamp = stamp;
    tx.context.session = &tx.session;
    tx.context.holder_cache = &tx.cache;
    tx.context.statement_head = &tx.statement;
    return tx;
  }

  int32_t Lock(Transaction& tx, uint8_t mode, uint32_t wait_ms = kStatementTableLockWaitMs) {
    return manager_.LockObject(&tx.context, nullptr, mode, wait_ms, &queues_, &stop_, &tx.session.waiters[0],
                               &tx.waited);
  }

  // Starts a lock request on the transaction's own thread and returns once
  // it waits.
  void LockInBackground(Transaction& tx, uint8_t mode, uint32_t wait_ms = kStatementTableLockWaitMs) {
    tx.thread = std::thread([this, &tx, mode, wait_ms] {
      tx.result = Lock(tx, mode, wait_ms);
      tx.done = true;
    });
    while (tx.session.lock_wait.waited_lock_id.load() == 0 && !tx.done) platform::SleepMs(1);
  }
  static int32_t Await(Transaction& tx) {
    tx.thread.join();
    return tx.result;
  }
  void EndStatement(Transaction& tx) { manager_.UnLockObject(&tx.context, nullptr, nullptr, &queues_); }
  void EndTransaction(Transaction& tx) {
    manager_.ReleaseObjectHold(&tx.context, nullptr, &queues_);
    stamps_.StopTimestampTransaction(tx.context.stamp, &tx.session, true);
  }
  bool InQueue(Transaction& tx) {
    uint16_t kind = 0;
    int64_t id = 0;
    return queues_.FindWaiterQueue(&tx.session.waiters[0], &kind, &id) == 0;
  }
  int32_t EntriesHeldBy(const Transaction& tx) const {
    int32_t count = 0;
    for (const TableTransSlot& slot : table_.slots) count += slot.m_nTransactionId == tx.context.stamp ? 1 : 0;
    return count;
  }

  ManualClock clock_;
  FakeSessions hooks_;
  CTimestampManage stamps_{&clock_, &hooks_};
  CLockQueueManage queues_{&clock_, &hooks_};
  StopFlag stop_{0};
  TableLockServices services_{&stamps_, &hooks_, &clock_, nullptr};
  StandInTable table_;
  StandInObjectManage manager_{TableLockView{&table_.lock, table_.id, table_.name, sizeof(table_.name)}, services_};
  std::vector<std::unique_ptr<Transaction>> transactions_;
};

}  // namespace trelun::testing
