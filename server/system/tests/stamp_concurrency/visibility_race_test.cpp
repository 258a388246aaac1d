/*
 * Runs writers, readers and a horizon thread against one timestamp manager and counts each
 * visibility answer that contradicts what the writers did. Writers publish their progress in
 * atomics around the manager's calls, and readers check their snapshots against those marks. The
 * order of the stores and loads carries the proof, so moving one of them can hide an error or
 * report a false one. The horizon keeps advancing meanwhile, held back by the bounds that the
 * readers publish.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <thread>
#include <vector>

#include "server/system/execute_context.h"
#include "server/system/session_transaction.h"
#include "server/system/timestamps/timestamp_manager.h"
#include "server/system/timestamps/visibility.h"

namespace trelun {
namespace {

constexpr int kWriters = 4;
constexpr int kReaders = 3;
constexpr int kRounds = 1500;

// The oldest stamp a reader may still need: the counter's value before the
// reader took its snapshot (a bound below its snapshot's high stamp).
struct ReaderBounds : ISessionHooks {
  // Zero means that the reader needs nothing at the moment.
  std::atomic<int64_t> bound[kReaders] = {};
  int32_t CheckSessionState(SessionTransaction*) override { return 0; }
  SessionTransaction* FindSession(int32_t) override { return nullptr; }
  int64_t OldestNeededStamp(int64_t oldest_open) override {
    int64_t needed = oldest_open;
    for (auto& b : bound) {
      int64_t value = b.load(std::memory_order_acquire);
      if (value != 0) needed = std::min(needed, value);
    }
    return needed;
  }
};

// Each writer owns one row: it writes its stamp there and either commits or
// rolls back, putting the old version back before its transaction ends.
struct Row {
  std::atomic<int64_t> version{0};
  std::atomic<int64_t> commit_started{0};  // stamp whose commit has begun
  std::atomic<int64_t> committed{0};       // stamp whose commit has ended
  std::atomic<int64_t> rolled_back{0};     // last stamp rolled back
};

TEST(VisibilityRaceTest, ReadersSeeExactlyTheCommittedVersions) {
  ReaderBounds bounds;
  TimestampOptions options;
  options.cache = CommitCacheGeometry{4, 8, 8};  // small, so slots and nodes are reused
  CTimestampManage manager(nullptr, &bounds, nullptr, options);
  Row rows[kWriters];
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};

  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      SessionTransaction session;
      session.session_id = w + 1;
      Row& row = rows[w];
      for (int round = 0; round < kRounds; ++round) {
        int64_t stamp = 0;
        TransactionRecord* record = nullptr;
        if (manager.StartTimestampTransaction(false, 1, &stamp, &record, &session, false) != 0) {
          ++failures;
          continue;
        }
        // Only this thread writes the row, so old is the last committed version, or 0, and can be
        // put back without a race.
        int64_t old = row.version.exchange(stamp, std::memory_order_acq_rel);
        // Every third round, beginning with round 2, rolls back.
        if (round % 3 == 2) {
          // Stored before the transaction stops, so that a reader who wrongly sees the stamp
          // afterwards finds the mark.
          row.rolled_back.store(stamp, std::memory_order_release);
          row.version.store(old, std::memory_order_release);
          manager.StopTimestampTransaction(stamp, &session, false);
        } else {
          // Has to come before SetTransactionCommitted: a reader may see the version from that
          // call on, and would otherwise count a correct answer as a failure.
          row.commit_started.store(stamp, std::memory_order_release);
          manager.SetTransactionCommitted(stamp, &session);
          manager.StopTimestampTransaction(stamp, &session, true);
          // Stored last, so a stamp read from here belongs to a commit that has fully ended.
          row.committed.store(stamp, std::memory_order_release);
        }
      }
    });
  }
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&, r] {
      SessionTransaction session;
      session.session_id = 100 + r;
      CExecuteContext context;
      context.session = &session;
      while (!stop.load(std::memory_order_acquire)) {
        int64_t done[kWriters];
        // Read before the snapshot is taken; whatever had committed by then must be visible in it.
        for (int w = 0; w < kWriters; ++w) done[w] = rows[w].committed.load(std::memory_order_acquire);
        // Published before the snapshot, so the horizon cannot pass what this reader still needs.
        // It is at least 1, because 0 would mean no bound.
        bounds.bound[r].store(std::max<int64_t>(manager.NextStamp(), 1), std::memory_order_release);
        manager.GetTimestamp(&session);
        // Remembered answers belong to the previous snapshot and would be wrong for the new one.
        context.ForgetVisibilityMemos();
        for (int w = 0; w < kWriters; ++w) {
          if (done[w] != 0 && !IsSnapshotVisible(manager, context, done[w])) ++failures;
          int64_t version = rows[w].version.load(std::memory_order_acquire);
          if (version == 0 || !IsSnapshotVisible(manager, context, version)) continue;
          // Less-than and not unequal, since the writer may have moved on: if version is 10 and a
          // later commit has stored 14, the version seen is still a committed one.
          if (rows[w].commit_started.load(std::memory_order_acquire) < version ||
              rows[w].rolled_back.load(std::memory_order_acquire) == version) {
            ++failures;
          }
        }
        bounds.bound[r].store(0, std::memory_order_release);
      }
    });
  }
  std::thread system([&] {
    while (!stop.load(std::memory_order_acquire)) manager.AdvanceHorizon();
  });
  // The writers were added first, so they are threads 0 to 3. Readers and the horizon thread run
  // until the writers are done, and only then see stop.
  for (int w = 0; w < kWriters; ++w) threads[w].join();
  stop = true;
  for (size_t i = kWriters; i < threads.size(); ++i) threads[i].join();
  system.join();
  EXPECT_EQ(failures.load(), 0);
  // Shows that the horizon really moved during the run; at 0 the race with it would not have been
  // tested.
  EXPECT_GT(manager.Horizon(), 0);
  EXPECT_EQ(manager.GetOldestOpenTimestamp(), 0);
}

}  // namespace
}  // namespace trelun
