#pragma once
// What the key operations of a cached index ask of the server, for tests:
// the index lock as a shared mutex that records what it grants, the rows
// of the indexed table with the transactions that wrote them, and the wait
// for a transaction's end on those rows.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "server/storage/index/base_index_file.h"
#include "server/storage/index/index_key_services.h"

namespace trelun::storage::testing {

// The rows of the indexed table: who wrote each and whether that
// transaction has ended. The row test says duplicate only for a committed
// row's live key and asks to wait for an open one.
class FakeKeyRows final : public IUniqueRowTest {
 public:
  enum class State { kOpen, kCommitted, kRolledBack };
  struct Row {
    int64_t writer = 0;
    State state = State::kCommitted;
    int32_t key = 0;
    bool deleted = false;  // the writer deleted the row (its key left with it)
  };

  void Put(int64_t data_id, Row row) {
    std::lock_guard<std::mutex> lock(mutex_);
    rows_[data_id] = row;
  }
  // Ends the row's transaction and wakes the waiters.
  void Finish(int64_t data_id, State state) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      rows_[data_id].state = state;
    }
    ended_.notify_all();
  }
  // Whether a committed row holds `key`.
  bool CommittedKey(int32_t key) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [id, row] : rows_) {
      if (row.key == key && row.state == State::kCommitted) return true;
    }
    return false;
  }
  // Waits until no row of `writer` is open: false when the safety bound
  // passed first.
  bool WaitWriterEnd(int64_t writer) {
    std::unique_lock<std::mutex> lock(mutex_);
    return ended_.wait_for(lock, std::chrono::seconds(60), [&] {
      for (const auto& [id, row] : rows_) {
        if (row.writer == writer && row.state == State::kOpen) return false;
      }
      return true;
    });
  }
  int32_t calls() const { return calls_.load(); }

  int32_t CheckUnique(int64_t data_id, uint8_t area, bool* duplicate, int64_t* wait_stamp) override {
    calls_.fetch_add(1);
    std::lock_guard<std::mutex> lock(mutex_);
    *duplicate = false;
    *wait_stamp = 0;
    auto it = rows_.find(data_id);
    if (it == rows_.end()) return kOk;
    const Row& row = it->second;
    // A deleted row's key is waited for while its deleter runs, as any
    // key in the deleted-key area; no other old key matters here.
    if (area != kNewKeyArea && !row.deleted) return kOk;
    if (row.state == State::kOpen) *wait_stamp = row.writer;
    *duplicate = area == kNewKeyArea && !row.deleted && row.state == State::kCommitted;
    return kOk;
  }
  // A row nobody holds, or whose writer ended, needs no removed key.
  int32_t KeyRemovalSettled(int64_t data_id, int64_t, bool* settled) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = rows_.find(data_id);
    *settled = it == rows_.end() || it->second.state != State::kOpen;
    return kOk;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  std::map<int64_t, Row> rows_;
  std::atomic<int32_t> calls_{0};
};

class FakeKeyServices final : public IIndexKeyServices {
 public:
  int32_t LockIndex(const IndexFileContext&, IndexInfo*, uint8_t mode, uint32_t) override {
    if (mode == kIndexExclusive) {
      exclusive_waiting_.fetch_add(1);
      lock_.lock();
      exclusive_waiting_.fetch_sub(1);
    } else {
      // As the server's lock queues a new sharer behind a waiting writer.
      while (sharers_queue_behind_writers && exclusive_waiting_.load() > 0) std::this_thread::yield();
      lock_.lock_shared();
    }
    held.fetch_add(1);
    std::lock_guard<std::mutex> record(record_mutex_);
    modes.push_back(mode);
    return kOk;
  }
  void UnlockIndex(const IndexFileContext&, IndexInfo*, uint8_t mode) override {
    held.fetch_sub(1);
    if (mode == kIndexExclusive) {
      lock_.unlock();
    } else {
      lock_.unlock_shared();
    }
  }
  bool ExclusiveWaiting(const IndexFileContext&, IndexInfo*) override { return exclusive_waiting_.load() > 0; }
  // Runs on_wait when set (a single-threaded test plays the other
  // transaction there), else waits for the writer's rows to end.
  int32_t WaitTransactionEnd(const IndexFileContext&, int64_t stamp) override {
    {
      std::lock_guard<std::mutex> record(record_mutex_);
      waited_for.push_back(stamp);
    }
    if (on_wait) {
      held_while_waiting = held.load();
      on_wait(stamp);
      return wait_answer;
    }
    return rows.WaitWriterEnd(stamp) ? kOk : kLockWaitTimeout;
  }
  TreeContext TreeStamps(const IndexFileContext& context) override {
    TreeContext stamps;
    stamps.transaction_stamp = context.stamp;
    stamps.snapshot_stamp = context.stamp;
    stamps.oldest_active_stamp = 1;
    return stamps;
  }
  KeyUniqueCheck UniqueCheck(const IndexFileContext&, IndexInfo*) override {
    KeyUniqueCheck check;
    check.rows = &rows;
    check.snapshot_low_bound = snapshot_low_bound;
    return check;
  }

  const KeyRowReader* RowReader(const IndexFileContext&, IndexInfo*) override { return row_reader; }

  std::atomic<int32_t> held{0};
  // Off for tests where one thread asks for the lock shared while it holds
  // it (it would wait behind a writer that waits for it).
  bool sharers_queue_behind_writers = false;
  const KeyRowReader* row_reader = nullptr;
  std::vector<uint8_t> modes;  // every mode granted, in order
  std::vector<int64_t> waited_for;
  int32_t held_while_waiting = -1;
  std::function<void(int64_t)> on_wait;
  int32_t wait_answer = kOk;  // what a wait through on_wait ends with (its bound: 27)
  int64_t snapshot_low_bound = 0;
  FakeKeyRows rows;

 private:
  std::shared_mutex lock_;
  std::atomic<int32_t> exclusive_waiting_{0};
  std::mutex record_mutex_;
};

}  // namespace trelun::storage::testing
