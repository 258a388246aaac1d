// Which ring bytes one pass of the redo writer takes, and when the open
// group is full, with entries of every size against the group size.
#include "storage_service/redo/redo_batch_plan.h"

#include <gtest/gtest.h>

#include "storage_service/tests/redo_files/redo_ring_fixture.h"

namespace trelun::storage_service {
namespace {

using testing::KiB;
using testing::MiB;
using testing::Ring;

RedoFill Open(int32_t written, int32_t group_size = MiB) { return RedoFill{0, true, written, group_size}; }
RedoFill Closed(int32_t group_size = MiB) { return RedoFill{0, false, 50, group_size}; }

TEST(RedoBatchPlan, AnEntryThatDoesNotFitGoesInWhileTheGroupIsLessThanHalfFull) {
  {
    SCOPED_TRACE("300 KiB written: the 900 KiB entry goes in, the group is full after it");
    Ring ring;
    ring.Put(900 * KiB, 7);
    const RedoBatch batch = ring.Plan(Open(300 * KiB));
    EXPECT_EQ(batch.bytes, 900 * KiB);
    EXPECT_EQ(batch.remainder, 0);
    EXPECT_TRUE(batch.group_full);
    EXPECT_EQ(batch.end_stamp, 7);
  }
  {
    SCOPED_TRACE("600 KiB written: the group is sealed first, the entry waits for the next");
    Ring ring;
    ring.Put(900 * KiB, 7);
    const RedoBatch batch = ring.Plan(Open(600 * KiB));
    EXPECT_EQ(batch.bytes, 0);
    EXPECT_TRUE(batch.group_full);
    const RedoBatch next = ring.Plan(Closed());
    EXPECT_EQ(next.bytes, 900 * KiB);
    EXPECT_FALSE(next.group_full);
  }
  {
    SCOPED_TRACE("an entry longer than G goes whole into a fresh group");
    Ring ring;
    ring.Put(1536 * KiB, 9);
    ring.Put(24, 10);
    const RedoBatch batch = ring.Plan(Closed());
    EXPECT_EQ(batch.bytes, 1536 * KiB);
    EXPECT_FALSE(batch.group_full);  // sealed in the pass that meets the next entry
    EXPECT_EQ(batch.end_stamp, 9);
  }
  {
    SCOPED_TRACE("entries taken before one that does not fit stop the batch there");
    Ring ring;
    ring.Put(24, 3);
    ring.Put(100 * KiB, 4);
    const RedoBatch batch = ring.Plan(Open(MiB - 50 * KiB));
    EXPECT_EQ(batch.bytes, 24);
    EXPECT_TRUE(batch.group_full);
    EXPECT_EQ(batch.end_stamp, 3);
    EXPECT_EQ(batch.low_stamp, 3);
  }
}

TEST(RedoBatchPlan, APartialEntryIsTakenOnlyWhenAQuarterOfTheRingWaits) {
  struct Case {
    const char* name;
    int32_t present;
    int32_t bytes, remainder;
  };
  // A 4 MiB ring: a quarter is 1 MiB.
  const Case cases[] = {
      {"900 KiB of 2 MiB waiting", 900 * KiB, 0, 0},
      {"exactly a quarter waiting", MiB, 0, 0},
      {"1.1 MiB of 2 MiB waiting", 1100 * KiB, 1100 * KiB, 948 * KiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ring ring;
    ring.Put(2 * MiB, 5, c.present);
    const RedoBatch batch = ring.Plan(Open(50, 64 * MiB));
    EXPECT_EQ(batch.bytes, c.bytes);
    EXPECT_EQ(batch.remainder, c.remainder);
    EXPECT_FALSE(batch.group_full);
  }
  // The remainder is copied without looking at it, never switching groups.
  Ring ring;
  ring.Put(2 * MiB, 5, 500 * KiB);
  RedoFill fill = Open(MiB - 10, MiB);
  fill.remainder = 900 * KiB;
  RedoBatch batch = ring.Plan(fill);
  EXPECT_EQ(batch.bytes, 500 * KiB);
  EXPECT_EQ(batch.remainder, 400 * KiB);
  EXPECT_FALSE(batch.from_head);
  EXPECT_FALSE(batch.group_full);
  fill.remainder = 300 * KiB;
  batch = ring.Plan(fill);
  EXPECT_EQ(batch.bytes, 300 * KiB);
  EXPECT_EQ(batch.remainder, 0);
}

TEST(RedoBatchPlan, WholeEntriesUpToTheWritePositionAndHeadsReadAcrossTheEnd) {
  {
    SCOPED_TRACE("complete entries are taken, an incomplete one waits");
    Ring ring;
    ring.Put(24, 20);
    ring.Put(200, 10);
    ring.Put(24, 30);
    ring.Put(500, 40, 100);
    const RedoBatch batch = ring.Plan(Open(50));
    EXPECT_EQ(batch.bytes, 248);
    EXPECT_TRUE(batch.from_head);
    EXPECT_EQ(batch.end_stamp, 30);
    EXPECT_EQ(batch.low_stamp, 10);
  }
  {
    SCOPED_TRACE("a head split by the end of the ring");
    Ring ring(64 * KiB);
    ring.StartAt(64 * KiB - 10);
    ring.Put(24, 77);
    ring.Put(300, 78);
    const RedoBatch batch = ring.Plan(Open(50));
    EXPECT_EQ(batch.bytes, 324);
    EXPECT_EQ(batch.end_stamp, 78);
  }
}

TEST(RedoBatchPlan, NoEntryHeadAtTheReadPositionIsBadData) {
  struct Case {
    const char* name;
    uint32_t tag;
    int32_t length;
  };
  for (const Case& c : {Case{"wrong tag", 0x12345678, 24}, Case{"length below 24", formats::kRedoRecordTag, 20}}) {
    SCOPED_TRACE(c.name);
    Ring ring;
    ring.Put(c.length, 1, -1, c.tag);
    const RedoBatch batch = ring.Plan(Open(50));
    EXPECT_EQ(batch.bytes, 0);
    EXPECT_TRUE(batch.bad_data);
    // After a good entry the same bytes only end the batch.
    Ring after;
    after.Put(24, 1);
    after.Put(c.length, 1, -1, c.tag);
    const RedoBatch good = after.Plan(Open(50));
    EXPECT_EQ(good.bytes, 24);
    EXPECT_FALSE(good.bad_data);
  }
}

}  // namespace
}  // namespace trelun::storage_service
