#pragma once
// Stand-ins for what session transactions reach: a redo log that records
// its control records (its durable wait answering what the test says) and
// resources that record undo, release and wake calls.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "core/common/result_codes.h"
#include "core/document/base_bson.h"
#include "server/host/transactions/transaction_log.h"
#include "server/host/transactions/transaction_resources.h"

namespace trelun::testing {

struct ControlRecord {
  uint8_t kind = 0;
  uint8_t sub_kind = 0;
  uint16_t value14 = 0;
  int64_t stamp = 0;
  uint16_t value12 = 0;
  bool operator==(const ControlRecord&) const = default;
};

class RecordingLog final : public TransactionLog {
 public:
  int32_t WriteControl(uint8_t kind, uint8_t sub_kind, uint16_t value14, int64_t stamp, uint16_t value12,
                       uint64_t* end) override {
    std::lock_guard hold(lock_);
    if (write_result != kOk) return write_result;
    records.push_back({kind, sub_kind, value14, stamp, value12});
    if (end != nullptr) *end = records.size();
    return kOk;
  }
  int32_t WriteStatement(CBaseBson& statement, RedoSpan& span) override {
    std::lock_guard hold(lock_);
    spans.push_back(span);
    if (write_result != kOk) return write_result;
    statements.emplace_back(statement.GetBuffer() + statement.BaseOffset(),
                            statement.GetBuffer() + statement.BaseOffset() + kStatementBytes);
    span.started = true;  // as the writer notes its first record in
    return kOk;
  }
  bool StatementRecords() const override { return statement_records; }
  RedoSpan NewSpan(int64_t stamp) const override {
    RedoSpan span;
    span.stamp = stamp;
    span.group_size = span_group_size;
    return span;
  }
  int32_t WaitDurable(uint64_t end) override {
    std::lock_guard hold(lock_);
    waited.push_back(end);
    return durable_result;
  }
  std::vector<ControlRecord> Records() {
    std::lock_guard hold(lock_);
    return records;
  }

  // The bytes of a statement record kept: its head.
  static constexpr size_t kStatementBytes = 88;

  bool statement_records = false;
  int32_t span_group_size = 0;
  std::vector<RedoSpan> spans;  // as each statement write was handed it
  int32_t write_result = kOk;
  int32_t durable_result = kOk;
  std::vector<ControlRecord> records;
  std::vector<std::vector<uint8_t>> statements;
  std::vector<uint64_t> waited;

 private:
  std::mutex lock_;
};

class RecordingResources final : public TransactionResources {
 public:
  // Undo calls refused first as while the tables load again.
  int refusals = 0;
  int32_t Undo(SessionInfo&, int64_t, uint16_t position) override {
    std::lock_guard hold(lock_);
    undone.push_back(position);
    if (refusals > 0) {
      --refusals;
      return kSystemLoadingFiles;
    }
    return undo_result;
  }
  void UnlockSessionTables(SessionInfo&, int64_t stamp) override {
    std::lock_guard hold(lock_);
    ++unlocked[stamp];
  }
  void ReleaseModifiedList(SessionInfo&) override {
    std::lock_guard hold(lock_);
    ++released;
  }
  void WakeWaiters(int64_t stamp) override {
    {
      std::lock_guard hold(lock_);
      ++woken[stamp];
    }
    woken_changed_.notify_all();
  }
  // Waits until the waiters of `stamp` were woken: false only after the
  // bound, a safety net.
  bool WaitWoken(int64_t stamp, std::chrono::milliseconds bound) {
    std::unique_lock hold(lock_);
    return woken_changed_.wait_for(hold, bound, [&] { return woken.count(stamp) != 0; });
  }
  std::map<int64_t, int> Woken() {
    std::lock_guard hold(lock_);
    return woken;
  }

  int32_t undo_result = kOk;
  std::vector<uint16_t> undone;
  std::map<int64_t, int> unlocked;
  std::map<int64_t, int> woken;
  int released = 0;

 private:
  std::mutex lock_;
  std::condition_variable woken_changed_;
};

}  // namespace trelun::testing
