#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <span>
#include <thread>
#include <vector>

#include "formats/shared_stamp.h"
#include "formats/system_file.h"
#include "formats/system_file_flags.h"
#include "platform/clock.h"
#include "server/system/tests/support/transaction_fakes.h"
#include "server/system/timestamps/timestamp_manager.h"

namespace trelun {
namespace {

constexpr size_t kRestart = offsetof(SystemFileHeader, restart_counter);
constexpr size_t kCheckpoint = offsetof(SystemFileHeader, checkpoint_timestamp);
constexpr size_t kCacheTable = offsetof(SystemFileHeader, cache_table_timestamp);

// A manager bound to a header of its own, for one case of a table.
struct OwnManager {
  explicit OwnManager(testing::ManualClock* clock) : manager(clock) { manager.Initialize(header.data(), nullptr); }
  int64_t Checkpoint() const { return LoadSharedStamp(header.data() + kCheckpoint); }

  std::vector<uint8_t> header = std::vector<uint8_t>(sizeof(SystemFileHeader));
  CTimestampManage manager;
};

class OpenListTest : public ::testing::Test {
 protected:
  OpenListTest() {
    clock_.file_time = testing::FileTimeOfUtc(1535526400);
    header_[kCacheTable] = 1;
  }

  std::vector<int64_t> StartSome(int count) {
    std::vector<int64_t> stamps;
    for (int i = 0; i < count; ++i) {
      int64_t stamp = 0;
      TransactionRecord* record = nullptr;
      EXPECT_EQ(manager_.StartTimestampTransaction(false, 0, &stamp, &record, nullptr, false), 0);
      stamps.push_back(stamp);
    }
    return stamps;
  }

  // A transaction of `manager` for each of `stamps`, oldest first.
  static void StartEach(CTimestampManage& manager, std::span<int64_t> stamps) {
    for (int64_t& stamp : stamps) {
      TransactionRecord* record = nullptr;
      ASSERT_EQ(manager.StartTimestampTransaction(false, 0, &stamp, &record, nullptr, false), 0);
    }
  }

  std::vector<int64_t> Open() {
    int64_t stamps[kOpenStampCapacity];
    uint16_t count = 0;
    int64_t checkpoint = 0;
    manager_.GetOpenTimestamps(nullptr, stamps, &count, &checkpoint);
    return std::vector<int64_t>(stamps, stamps + count);
  }

  int64_t HeaderStamp(size_t offset) { return LoadSharedStamp(header_.data() + offset); }
  uint8_t Changed() { return ExchangeHeaderFlag(header_.data(), HeaderFlag::kChanged, 0); }

  testing::ManualClock clock_;
  CTimestampManage manager_{&clock_};
  std::vector<uint8_t> header_ = std::vector<uint8_t>(sizeof(SystemFileHeader));
};

TEST_F(OpenListTest, EndingInTheMiddleLeavesAPlaceholder) {
  manager_.Initialize(header_.data(), nullptr);
  std::vector<int64_t> t = StartSome(4);
  Changed();
  manager_.StopTimestampTransaction(t[1], nullptr, true);
  manager_.StopTimestampTransaction(t[2], nullptr, true);
  EXPECT_EQ(Open(), (std::vector<int64_t>{t[0], t[3]}));
  EXPECT_EQ(manager_.OldestOpenStamp(), t[0]);
  EXPECT_EQ(manager_.GetOldestOpenTimestamp(), t[0]);
  EXPECT_EQ(Changed(), 0);  // the checkpoint waits for the head

  // The head leaves with every ended record behind it at once.
  manager_.StopTimestampTransaction(t[0], nullptr, true);
  EXPECT_EQ(Open(), (std::vector<int64_t>{t[3]}));
  EXPECT_EQ(manager_.OldestOpenStamp(), t[3]);
  EXPECT_EQ(manager_.GetOldestOpenTimestamp(), t[3]);
  EXPECT_EQ(HeaderStamp(kCheckpoint), t[2]);
  EXPECT_EQ(HeaderStamp(kRestart), manager_.NextStamp() + 1);
  EXPECT_EQ(HeaderStamp(kCacheTable), 0);  // cleared without a cache flush queue
  EXPECT_EQ(Changed(), 1);

  manager_.StopTimestampTransaction(t[3], nullptr, true);
  EXPECT_TRUE(Open().empty());
  EXPECT_EQ(manager_.OldestOpenStamp(), t[3] + 1);
  EXPECT_EQ(manager_.GetOldestOpenTimestamp(), 0);
  EXPECT_EQ(HeaderStamp(kCheckpoint), t[3]);
}

TEST_F(OpenListTest, OnlyANormalSurvivorMovesTheCheckpoint) {
  enum Ending { kCommitted, kRolledBack, kAbandoned };
  struct Case {
    const char* name;
    Ending head;
    Ending next;
    int checkpoint_of;  // index of the stamp that becomes the checkpoint; -1 none
  };
  const Case cases[] = {
      {"both committed", kCommitted, kCommitted, 1},
      {"abandoned survivor takes the committed head's identity", kCommitted, kAbandoned, 0},
      {"abandoned head and survivor", kAbandoned, kAbandoned, -1},
      // A rollback that took every change back leaves the data as if the
      // transaction never ran: its stamp counts as a commit's does.
      {"rolled-back survivor", kCommitted, kRolledBack, 1},
      {"rolled-back head and survivor", kRolledBack, kRolledBack, 1},
      {"rolled-back head, abandoned survivor", kRolledBack, kAbandoned, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnManager own(&clock_);
    CTimestampManage& manager = own.manager;
    int64_t t[2];
    ASSERT_NO_FATAL_FAILURE(StartEach(manager, t));
    auto end = [&](int64_t stamp, Ending ending) {
      if (ending == kRolledBack) {
        manager.StopRolledBackTransaction(stamp, nullptr);
      } else {
        manager.StopTimestampTransaction(stamp, nullptr, ending == kCommitted);
      }
    };
    end(t[1], c.next);
    end(t[0], c.head);
    EXPECT_EQ(own.Checkpoint(), c.checkpoint_of < 0 ? 0 : t[c.checkpoint_of]);
    EXPECT_EQ(manager.GetOldestOpenTimestamp(), 0);
  }
}

// A statement's stamp let go while it waits holding nothing: the end of
// the transaction it waits for takes the checkpoint past it at once. Taken
// back before that, it holds the checkpoint again; once passed it cannot
// be, since a save or a freed redo group may already lie beyond it.
TEST_F(OpenListTest, AStampLetGoIsTakenBackOnlyWhileTheCheckpointLiesBelowIt) {
  struct Case {
    const char* name;
    bool taken_back_first;  // taken back while the older transaction runs
    int checkpoint_of;      // index of the stamp the older one's end leaves as the checkpoint
    int then_of;            // and the writer's end
  };
  const Case cases[] = {
      {"taken back in time", true, 0, 0},
      {"passed at the older one's end", false, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnManager own(&clock_);
    CTimestampManage& manager = own.manager;
    // The row's holder, the waiting statement, a writer after it.
    int64_t t[3];
    ASSERT_NO_FATAL_FAILURE(StartEach(manager, t));
    manager.MarkReadsOnly(nullptr, t[1]);
    if (c.taken_back_first) {
      EXPECT_TRUE(manager.UnmarkReadsOnly(nullptr, t[1]));
    }
    manager.StopTimestampTransaction(t[0], nullptr, true);
    EXPECT_EQ(own.Checkpoint(), t[c.checkpoint_of]);
    EXPECT_EQ(manager.UnmarkReadsOnly(nullptr, t[1]), c.taken_back_first);
    // Taken back, it holds the checkpoint below it through later ends;
    // passed, it holds nothing and never brings the checkpoint back.
    manager.StopTimestampTransaction(t[2], nullptr, true);
    EXPECT_EQ(own.Checkpoint(), t[c.then_of]);
    manager.StopRolledBackTransaction(t[1], nullptr);
    EXPECT_EQ(own.Checkpoint(), t[2]);
    EXPECT_FALSE(manager.UnmarkReadsOnly(nullptr, t[1]));  // ended
  }
}

TEST_F(OpenListTest, CheckpointStampsGoToTheFlushQueue) {
  testing::RecordingFlush flush;
  manager_.Initialize(header_.data(), &flush);
  std::vector<int64_t> t = StartSome(2);
  manager_.StopTimestampTransaction(t[0], nullptr, false);
  manager_.StopTimestampTransaction(t[1], nullptr, true);
  EXPECT_EQ(flush.stamps, (std::vector<int64_t>{t[0], t[1]}));
  EXPECT_EQ(HeaderStamp(kCacheTable), 1);  // kept while a flush queue exists
}

// Holds the list lock from inside the manager: the flush queue is told of a
// checkpoint under it.
struct BlockingFlush : ICacheFlushStamps {
  std::atomic<bool> inside{false};
  std::atomic<bool> release{false};
  void AddFlushTimestamp(int64_t) override {
    inside = true;
    while (!release) platform::SleepMs(1);
  }
};

TEST_F(OpenListTest, BusyListGivesOnlyTheOldestOpenStamp) {
  BlockingFlush flush;
  manager_.Initialize(nullptr, &flush);
  std::vector<int64_t> t = StartSome(3);
  std::thread stopper([&] { manager_.StopTimestampTransaction(t[0], nullptr, true); });
  while (!flush.inside) platform::SleepMs(1);
  std::vector<int64_t> open = Open();
  flush.release = true;
  stopper.join();
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0], manager_.OldestOpenStamp());
  EXPECT_EQ(Open(), (std::vector<int64_t>{t[1], t[2]}));
}

TEST_F(OpenListTest, StorageStampsKeepTheCheckpointAndCounter) {
  manager_.Initialize(header_.data(), nullptr);
  int64_t far = manager_.NextStamp() + 1000000;
  manager_.UpdateStorageTimestamp(far, nullptr);
  EXPECT_EQ(HeaderStamp(kCheckpoint), far);
  EXPECT_EQ(manager_.NextStamp(), far + 1);
  std::vector<int64_t> t = StartSome(1);
  manager_.UpdateStorageTimestamp(t[0] + 10, nullptr);  // a placeholder behind the open record
  EXPECT_EQ(Open(), t);
  manager_.StopTimestampTransaction(t[0], nullptr, true);
  EXPECT_EQ(HeaderStamp(kCheckpoint), t[0] + 10);
}

TEST_F(OpenListTest, RecordsBeyondThePoolComeFromTheHeap) {
  std::vector<int64_t> t = StartSome(CTimestampManage::kPoolRecords + 2);
  EXPECT_EQ(manager_.RecordCount(), CTimestampManage::kPoolRecords + 2);
  for (int64_t stamp : t) manager_.StopTimestampTransaction(stamp, nullptr, true);
  EXPECT_EQ(manager_.GetOldestOpenTimestamp(), 0);
  StartSome(CTimestampManage::kPoolRecords + 2);
  EXPECT_EQ(manager_.RecordCount(), CTimestampManage::kPoolRecords + 2);  // recycled, none new
}

}  // namespace
}  // namespace trelun

namespace trelun {
namespace {

TEST(SystemTransactionScopeTest, EndsItsTransactionAsCommittedOnlyAfterCommit) {
  testing::ManualClock clock;
  clock.file_time = testing::FileTimeOfUtc(1535526400);
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit);
    OwnManager own(&clock);
    CTimestampManage& manager = own.manager;
    int64_t stamp = 0;
    {
      CSystemTimestampTransactionManage scope(manager, nullptr);
      ASSERT_EQ(scope.Start(false, 0, false), 0);
      stamp = scope.stamp();
      EXPECT_EQ(manager.GetCommitTimestamp(stamp), 0);
      if (commit) scope.Commit();
      EXPECT_EQ(manager.GetCommitTimestamp(stamp) != 0, commit);
    }
    EXPECT_EQ(manager.GetOldestOpenTimestamp(), 0);
    EXPECT_EQ(own.Checkpoint(), commit ? stamp : 0);
  }
}

}  // namespace
}  // namespace trelun
