#include "server/system/sessions/auto_increment_rebuild.h"

#include <cmath>
#include <cstdio>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"

namespace trelun {
namespace {

bool Greater(const CounterValue& a, const CounterValue& b) {
  if (b.kind == CounterValue::Kind::kNull) return a.kind != CounterValue::Kind::kNull;
  if (a.kind == CounterValue::Kind::kNull) return false;
  auto as_real = [](const CounterValue& v) {
    return v.kind == CounterValue::Kind::kReal ? static_cast<long double>(v.real)
                                               : static_cast<long double>(v.integer);
  };
  return as_real(a) > as_real(b);
}

// The progress of one scan: a title, a block count, a step per block.
class ScanProgress {
 public:
  ScanProgress(ServerProgress& progress, TransactionClock& clock, const char* format, IAutoIncrementTable& table)
      : progress_(progress), clock_(clock) {
    char title[kProgressTitleBytes];
    std::snprintf(title, sizeof(title), format, table.Name());
    progress_.Start(title, table.BlockCount(), 0, clock_.FileTime());
  }
  ~ScanProgress() { progress_.End(); }
  void NewBlock() { progress_.Advance(++position_, clock_.FileTime()); }

 private:
  ServerProgress& progress_;
  TransactionClock& clock_;
  uint32_t position_ = 0;
};

}  // namespace

int64_t CounterIntegerOf(const CounterValue& value) {
  switch (value.kind) {
    case CounterValue::Kind::kInteger:
    case CounterValue::Kind::kDecimal:
      return value.integer;
    case CounterValue::Kind::kReal: {
      double shifted = value.real + 0.5;
      if (!(shifted > -9.2e18 && shifted < 9.2e18)) return 0;
      return static_cast<int64_t>(std::trunc(shifted));
    }
    default:
      return 0;
  }
}

int32_t SetAutoIncrementFromData(IAutoIncrementTable& table, ServerProgress& progress, TransactionClock& clock) {
  ScanProgress scan(progress, clock, "%s set autoincrement ...", table);
  CounterValue largest;
  for (;;) {
    bool end = false;
    bool new_block = false;
    if (int32_t code = table.NextRow(&end, &new_block); code != kOk) return code;
    if (end) break;
    if (new_block) scan.NewBlock();
    CounterValue value;
    if (int32_t code = table.ColumnValue(&value); code != kOk) return code;
    if (Greater(value, largest)) largest = value;
  }
  if (largest.kind != CounterValue::Kind::kNull) table.RaiseCounter(CounterIntegerOf(largest));
  return kOk;
}

int32_t InsertAutoIncrementField(IAutoIncrementTable& table, ServerProgress& progress, TransactionClock& clock) {
  ScanProgress scan(progress, clock, "%s insert autoincrement ...", table);
  for (;;) {
    bool end = false;
    bool new_block = false;
    if (int32_t code = table.NextRow(&end, &new_block); code != kOk) return code;
    if (end) return kOk;
    if (new_block) scan.NewBlock();
    CounterValue value;
    if (int32_t code = table.ColumnValue(&value); code != kOk) return code;
    if (value.kind != CounterValue::Kind::kNull && CounterIntegerOf(value) != 0) continue;
    int64_t next = 0;
    if (int32_t code = table.TakeNextValue(&next); code != kOk) return code;
    if (int32_t code = table.WriteColumnValue(next); code != kOk) return code;
  }
}

bool RefreshTableAutoIncrement(IAutoIncrementTable& table, IAutoIncrementIndexes& indexes) {
  for (int32_t i = 0; i < indexes.Count(); ++i) {
    CounterValue key;
    if (!indexes.LargestKey(i, &key)) continue;
    int64_t value = CounterIntegerOf(key);
    if (value == 0) continue;
    table.RaiseCounter(value);
    return true;
  }
  return false;
}

int32_t RecycleMetaBlock(IMetaBlockRecycler& recycler, const IndexLockView& index, CLockQueueManage* queues,
                         bool unlimited_retries, const LockWaitServices& services) {
  if (!recycler.Ready() || recycler.Stopping()) return kOk;
  if (index.lock != nullptr) {
    EnterLockPair(index.lock->guard);
    bool exclusive = index.lock->state == kIndexLockMutex;
    LeaveLockPair(index.lock->guard);
    if (exclusive) return kOk;
  }
  if (queues != nullptr && queues->IsTransactionLocked(kTableLockQueue, index.index_id, 0)) return kOk;
  if (!recycler.HasMetaBlocksToRecycle()) return kOk;
  if (recycler.StartTransaction() != kOk) return kOk;
  int32_t code = recycler.RecycleMetaBlocks();
  recycler.ReleaseModifiedFiles();
  int32_t busy = 0;
  while (code == kMetaRecycleBusy && !recycler.Stopping()) {
    if (++busy > kMetaRecycleBusyLimit && !unlimited_retries) break;
    recycler.EndTransaction();
    services.Sleep(1);
    if (recycler.StartTransaction() != kOk) return kOk;
    code = recycler.RecycleMetaBlocks();
    recycler.ReleaseModifiedFiles();
  }
  if (code != kOk && code != kMetaRecycleBusy) {
    Trace("RecycleMetaBlock", kLogFailedReclaimIndexMetadata, code, recycler.ObjectName());
  }
  recycler.EndTransaction();
  return kOk;
}

}  // namespace trelun
