// Transaction stamps, visibility and table locks against the standard
// library's nearest equivalents, run in the same program: start, commit and
// stop against a std::mutex lock/unlock; a visibility test through the
// commit-stamp cache against an unordered_map find; an uncontended share
// table lock and release against a std::shared_mutex shared lock/unlock.
#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "server/catalog/dictionary/table_lock_fields.h"
#include "server/storage/transaction/table_lock.h"
#include "server/system/execute_context.h"
#include "server/system/session_transaction.h"
#include "server/system/timestamps/lock_queue.h"
#include "server/system/timestamps/timestamp_manager.h"
#include "server/system/timestamps/visibility.h"

namespace trelun {
namespace {

CTimestampManage& Stamps() {
  static auto* manager = new CTimestampManage;
  return *manager;
}

void BM_TransactionStartCommitStop(benchmark::State& state) {
  CTimestampManage& manager = Stamps();
  SessionTransaction session;
  session.session_id = state.thread_index() + 1;
  int64_t turns = 0;
  for (auto _ : state) {
    int64_t stamp = 0;
    TransactionRecord* record = nullptr;
    if (manager.StartTimestampTransaction(false, 1, &stamp, &record, &session, false) != 0) {
      state.SkipWithError("start failed");
      break;
    }
    manager.SetTransactionCommitted(stamp, &session);
    manager.StopTimestampTransaction(stamp, &session, true);
    // The system thread's horizon step, so the commit-stamp cache recycles.
    if (state.thread_index() == 0 && (++turns & 63) == 0) manager.AdvanceHorizon();
  }
}
BENCHMARK(BM_TransactionStartCommitStop)->Threads(1)->Threads(8)->UseRealTime();

void BM_StdMutexLockUnlock(benchmark::State& state) {
  static std::mutex mutex;
  for (auto _ : state) {
    mutex.lock();
    mutex.unlock();
  }
}
BENCHMARK(BM_StdMutexLockUnlock)->Threads(1)->Threads(8)->UseRealTime();

struct CommittedStamp {
  CTimestampManage manager;
  int64_t stamp = 0;
  SessionTransaction reader;
  CommittedStamp() {
    SessionTransaction writer;
    TransactionRecord* record = nullptr;
    (void)manager.StartTimestampTransaction(false, 0, &stamp, &record, &writer, false);
    SessionTransaction other;  // keeps the stamp above every snapshot's low
    int64_t open = 0;
    (void)manager.StartTimestampTransaction(false, 0, &open, &record, &other, false);
    manager.SetTransactionCommitted(stamp, &writer);
    manager.GetTimestamp(&reader);
    reader.snapshot.low = stamp;
  }
};

void BM_SnapshotVisibleCommitted(benchmark::State& state) {
  static CommittedStamp* fixture = new CommittedStamp;
  CExecuteContext context;
  context.session = &fixture->reader;
  for (auto _ : state) {
    context.ForgetVisibilityMemos();
    benchmark::DoNotOptimize(IsSnapshotVisible(fixture->manager, context, fixture->stamp));
  }
}
BENCHMARK(BM_SnapshotVisibleCommitted)->Threads(1)->Threads(8)->UseRealTime();

void BM_UnorderedMapFind(benchmark::State& state) {
  static auto* map = [] {
    auto* made = new std::unordered_map<int64_t, int64_t>;
    for (int64_t i = 0; i < 4096; ++i) made->emplace(i * 7919, i);
    return made;
  }();
  int64_t key = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map->find(key));
    key = (key + 7919) % (4096 * 7919);
  }
}
BENCHMARK(BM_UnorderedMapFind)->Threads(1)->Threads(8)->UseRealTime();

// Only the table lock is exercised: the block slots are never called.
class BenchObjectManage final : public CTableLockManage {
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
  int32_t GetAllocatedSize(int64_t*) override { return 25; }
  BlockListNode* GetFirstBlock() override { return nullptr; }
  BlockListNode* FindBlock(int64_t) override { return nullptr; }
  bool HasBlock(int64_t, int32_t) override { return false; }
  uint8_t* GetObjectEntry() override { return nullptr; }
  int64_t GetBlockCount() override { return 0; }
  int32_t GetBlockUsage(int64_t*, int64_t*) override { return 25; }
  int32_t GetFirstDataID(CExecuteContext*, IVirtualMemoryFile*, int64_t*, int64_t*, CBaseBlock**) override { return 25; }
  int32_t GetNextDataID(CExecuteContext*, IVirtualMemoryFile*, int64_t*, int64_t*, CBaseBlock**,
                        BlockListNode**) override {
    return 25;
  }
};

struct SharedTable {
  TableTransSlot slots[kTableTransSlotCount] = {};
  TableLockFields fields;
  CLockQueueManage queues;
  StopFlag stop{0};
  std::unique_ptr<BenchObjectManage> manager;
  SharedTable() {
    fields.m_pTransSlots = slots;
    fields.m_nMaxTrans = kMaxTableTransSlots;
    manager = std::make_unique<BenchObjectManage>(TableLockView{&fields, 1001, "bench", 5},
                                                  TableLockServices{&Stamps(), nullptr, nullptr, nullptr});
  }
};

void BM_TableShareLockRelease(benchmark::State& state) {
  static SharedTable* table = new SharedTable;
  SessionTransaction session;
  session.session_id = 1000 + state.thread_index();
  int64_t stamp = 0;
  TransactionRecord* record = nullptr;
  (void)Stamps().StartTimestampTransaction(false, 1, &stamp, &record, &session, false);
  CExecuteContext context;
  uint16_t cache = kTableTransSlotCount;
  StatementHeadRecord statement{};
  context.stamp = stamp;
  context.session = &session;
  context.holder_cache = &cache;
  context.statement_head = &statement;
  uint8_t waited = 0;
  for (auto _ : state) {
    if (table->manager->LockObject(&context, nullptr, kTableLockShare, kStatementTableLockWaitMs, &table->queues,
                                   &table->stop, &session.waiters[0], &waited) != 0) {
      state.SkipWithError("lock failed");
      break;
    }
    table->manager->UnLockObject(&context, nullptr, nullptr, &table->queues);
  }
  Stamps().StopTimestampTransaction(stamp, &session, true);
}
BENCHMARK(BM_TableShareLockRelease)->Threads(1)->Threads(8)->UseRealTime();

void BM_StdSharedMutexShared(benchmark::State& state) {
  static std::shared_mutex mutex;
  for (auto _ : state) {
    mutex.lock_shared();
    mutex.unlock_shared();
  }
}
BENCHMARK(BM_StdSharedMutexShared)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
}  // namespace trelun
BENCHMARK_MAIN();
