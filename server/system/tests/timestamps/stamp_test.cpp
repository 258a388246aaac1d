/*
 * Pins down the numbers that CTimestampManage hands out under a clock that moves only by hand. A
 * start takes the clock's time times 32 unless the counter is already past it, in which case it
 * takes the counter; the counter itself is seeded from the file header by Initialize. Given a
 * session, a start also fills in its own stamp and snapshot, and the stop clears the stamp again.
 * Extended starts run ahead of the clock and reserve a range of stamps.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "formats/shared_stamp.h"
#include "formats/system_file.h"
#include "formats/system_file_flags.h"
#include "server/system/session_transaction.h"
#include "server/system/tests/support/transaction_fakes.h"
#include "server/system/timestamps/lock_queue.h"
#include "server/system/timestamps/timestamp_manager.h"

namespace trelun {
namespace {

using testing::ManualClock;

// 2018-08-29 07:06:40 UTC.
constexpr int64_t kAugust2018 = 1535526400;
// The clock reading is in 100 ns units since 1601: (1535526400 + 11644473600) * 10000000 =
// 131800000000000000, and times 32 gives this value.
constexpr int64_t kAugust2018Stamp = 4217600000000000000;

// A zeroed system file header in memory, which reads like that of a fresh file until a test stores
// stamps by field offset.
struct Header {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(sizeof(SystemFileHeader));
  uint8_t* data() { return bytes.data(); }
  int64_t Get(size_t offset) { return LoadSharedStamp(bytes.data() + offset); }
  void Set(size_t offset, int64_t value) { StoreSharedStamp(bytes.data() + offset, value); }
};

constexpr size_t kRestart = offsetof(SystemFileHeader, restart_counter);
constexpr size_t kCheckpoint = offsetof(SystemFileHeader, checkpoint_timestamp);

class StampTest : public ::testing::Test {
 protected:
  StampTest() { clock_.file_time = testing::FileTimeOfUtc(kAugust2018); }

  // Starts a transaction that must succeed; on a failure the check is reported and the returned
  // stamp is not usable.
  int64_t Start(CTimestampManage& manager, SessionTransaction* session = nullptr, bool extend = false) {
    int64_t stamp = 0;
    TransactionRecord* record = nullptr;
    EXPECT_EQ(manager.StartTimestampTransaction(extend, 0, &stamp, &record, session, false), 0);
    return stamp;
  }

  ManualClock clock_;
};

TEST_F(StampTest, RegularStartTakesTheClockTimes32) {
  CTimestampManage manager(&clock_);
  EXPECT_EQ(Start(manager), kAugust2018Stamp);
}

TEST_F(StampTest, StartsWithinOneClockReadingAreConsecutive) {
  CTimestampManage manager(&clock_);
  int64_t first = Start(manager);
  // The clock stands still, so the counter left by the previous start is ahead of it and decides.
  EXPECT_EQ(Start(manager), first + 1);
  EXPECT_EQ(Start(manager), first + 2);
  EXPECT_EQ(manager.GetTimestamp(nullptr), first + 3);
}

TEST_F(StampTest, FirstStampsFollowTheHeader) {
  const int64_t clock = kAugust2018Stamp;
  struct Case {
    const char* name;
    int64_t restart;
    int64_t checkpoint;
    int64_t next_after_init;
    int64_t first_start;
  };
  // A usable header stamp is passed by at least one: clock + 5000 leads to clock + 5001, clock +
  // 77 to clock + 78. A stamp behind the clock gives way to the clock, and a damaged one counts as
  // if the field were 0, which leaves the counter at 0 until the first start.
  const Case cases[] = {
      {"fresh file waits for the clock", 0, 0, 0, clock},
      {"restart counter ahead of the clock", clock + 5000, 0, clock + 5001, clock + 5001},
      {"restart counter behind the clock", clock - 5000, 0, clock, clock},
      {"checkpoint without a restart counter", 0, clock + 77, clock + 78, clock + 78},
      {"damaged restart counter below 0", -5, 0, 0, clock},
      {"damaged restart counter without room above it", INT64_MAX - 3, 0, 0, clock},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Header header;
    header.Set(kRestart, c.restart);
    header.Set(kCheckpoint, c.checkpoint);
    CTimestampManage manager(&clock_);
    manager.Initialize(header.data(), nullptr);
    EXPECT_EQ(manager.NextStamp(), c.next_after_init);
    EXPECT_EQ(Start(manager), c.first_start);
    EXPECT_EQ(manager.NextStamp(), c.first_start + 1);
  }
}

TEST_F(StampTest, SessionGetsItsSnapshot) {
  CTimestampManage manager(&clock_);
  SessionTransaction writer, reader;
  int64_t first = Start(manager, &writer);
  EXPECT_EQ(writer.own_stamp.load(), first);
  // With no other transaction open, the session's own stamp is both ends of the snapshot.
  EXPECT_EQ(writer.snapshot.low, first);
  EXPECT_EQ(writer.snapshot.high, first);
  int64_t second = Start(manager, &reader);
  EXPECT_EQ(reader.snapshot.low, first);  // the oldest open transaction
  EXPECT_EQ(reader.snapshot.high, second);
  manager.StopTimestampTransaction(first, &writer, true);
  EXPECT_EQ(writer.own_stamp.load(), 0);
  // This is the stamp the transaction started with, not the later stamp of its commit.
  EXPECT_EQ(manager.LastCommitted(), first);
}

TEST_F(StampTest, ExtendedStartReservesTheMasterWindow) {
  CTimestampManage manager(&clock_);
  SessionTransaction session;
  int64_t stamp = Start(manager, &session, true);
  // No earlier stamp exists, so the start lies exactly kMasterLead above the clock.
  EXPECT_EQ(stamp, kAugust2018Stamp + kMasterLead);
  EXPECT_EQ(session.snapshot.master_bound, stamp + kMasterWindow);
  EXPECT_EQ(session.snapshot.high, stamp + kMasterReserve);
  // The counter jumps over the whole reserve, so stamps handed out from it cannot fall inside the
  // reserved range.
  EXPECT_EQ(manager.NextStamp(), stamp + kMasterReserve + 1);
  // Inside the confirmed window stamps follow the last start, not the counter.
  EXPECT_EQ(Start(manager, &session), stamp + 1);
  EXPECT_EQ(session.fast_window, 1);
}

TEST_F(StampTest, StartDuringAStopIsRefusedWithoutWaiting) {
  CTimestampManage manager(&clock_);
  CLockQueueManage queues(&clock_);
  SessionTransaction stopper, session;
  manager.SetStopping(&queues, &stopper);
  int64_t stamp = 0;
  TransactionRecord* record = nullptr;
  EXPECT_EQ(manager.StartTimestampTransaction(false, 0, &stamp, &record, &session, false), 1);
  // A refused start hands out no record, so the caller has nothing to stop.
  EXPECT_EQ(record, nullptr);
  // Clearing the stopping state is enough to let the same session start again.
  manager.SetStopping(nullptr, nullptr);
  EXPECT_EQ(manager.StartTimestampTransaction(false, 0, &stamp, &record, &session, false), 0);
}

}  // namespace
}  // namespace trelun
