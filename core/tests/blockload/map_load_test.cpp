#include <gtest/gtest.h>

#include <vector>

#include "core/blockload/map_load.h"
#include "core/common/result_codes.h"

namespace trelun {
namespace {

// A ring in plain memory, with the cache's answers recorded.
struct FakeRing final : LoadRingAccess {
  explicit FakeRing(int32_t entries) : states(entries), facts(entries) {}
  std::vector<LoadEntryState> states;
  std::vector<LoadEntryFacts> facts;
  std::vector<uint32_t> loaded_blocks;
  std::vector<uint32_t> ended_blocks;  // loaded or not: the copy may go to another block
  int32_t turn_holder = 0;

  LoadEntryState EntryState(int32_t entry) const override { return states[entry]; }
  LoadEntryFacts EntryFacts(int32_t entry) const override { return facts[entry]; }
  void FreeEntry(int32_t entry) override { states[entry] = LoadEntryState::kFree; }
  void ReadEnded(void*, uint8_t, uint8_t, uint32_t block, uint8_t, bool loaded) override {
    ended_blocks.push_back(block);
    if (loaded) loaded_blocks.push_back(block);
  }
  bool SessionHoldsWaitTurn(int32_t id) override { return id == turn_holder; }

  // What the cache does after a new request: write the entry.
  void Post(int32_t entry, uint32_t block) {
    states[entry] = LoadEntryState::kRequested;
    facts[entry].block_number = block;
  }
  void Answer(int32_t entry, uint8_t result = 0) {
    facts[entry].result = result;
    states[entry] = LoadEntryState::kDone;
  }
};

struct Session {
  explicit Session(int32_t id) {
    core.load_wait.event = &event;
    core.load_wait.session_id = id;
  }
  platform::Event event;
  CoreSessionContext core;
};

class MapLoadTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(map.Init(64, &ring, 7), kOk); }

  // Registers a request of `session` in `slot`; returns the outcome.
  LoadRequestOutcome Ask(Session& session, uint32_t block, int32_t* slot, uint8_t* loaded) {
    LoadRequestOutcome outcome{};
    EXPECT_EQ(map.Request(&session.core, false, block, loaded, &outcome, slot, &descriptor, 0, 1), kOk);
    if (outcome == LoadRequestOutcome::kNewRequest) ring.Post(*slot, block);
    return outcome;
  }

  // The sessions outlive the map: a map that is cleared unlinks the wait
  // nodes still in its slots.
  Session a{1};
  Session b{2};
  FakeRing ring{64};
  CMapLoad map;
  int descriptor = 0;
  LockPair file_lock;
  std::atomic<int32_t> file_waiter{0};
};

TEST(MapLoadInit, SlotsMatchTheRingAndShortRingsAreRefused) {
  struct Case {
    int32_t entries;
    int32_t code;
    int32_t size;
  };
  for (const Case& c : {Case{16, kBadArgument, 0}, Case{63, kBadArgument, 0}, Case{64, kOk, 64},
                        Case{100, kOk, 100}, Case{127, kOk, 127}}) {
    FakeRing ring(c.entries);
    CMapLoad map;
    EXPECT_EQ(map.Init(c.entries, &ring, 1), c.code) << c.entries;
    EXPECT_EQ(map.size(), c.size) << c.entries;
  }
}

TEST_F(MapLoadTest, SecondRequestJoinsAndIsWokenWhenTheFirstFinishes) {
  Session& first = a;
  Session& second = b;
  uint8_t loaded = 0;
  int32_t slot_a = 0;
  EXPECT_EQ(Ask(first, 40, &slot_a, &loaded), LoadRequestOutcome::kNewRequest);
  int32_t slot_b = 1;  // the ring's write position has moved on
  EXPECT_EQ(Ask(second, 40, &slot_b, &loaded), LoadRequestOutcome::kJoined);
  EXPECT_EQ(slot_b, slot_a);
  EXPECT_EQ(map.WaiterCount(slot_a), 2);

  ring.Answer(slot_a);
  ASSERT_EQ(map.GetStorageEvent(&first.core, file_lock, file_waiter, 40, slot_a, &loaded), kOk);
  EXPECT_EQ(ring.loaded_blocks, std::vector<uint32_t>{40});
  EXPECT_TRUE(second.event.Wait(0));
  EXPECT_EQ(map.SlotBlock(slot_a), 0u);
  EXPECT_EQ(ring.states[slot_a], LoadEntryState::kFree);
  EXPECT_EQ(map.oldest_pending(), -1);
}

TEST_F(MapLoadTest, LoadedBlockChangesNothing) {
  Session& session = a;
  uint8_t loaded = 1;
  int32_t slot = 0;
  EXPECT_EQ(Ask(session, 9, &slot, &loaded), LoadRequestOutcome::kAlreadyLoaded);
  EXPECT_EQ(map.SlotBlock(0), 0u);
  EXPECT_EQ(map.oldest_pending(), -1);
}

TEST_F(MapLoadTest, FinishedEntryBehindAnUnfinishedOneWaits) {
  uint8_t loaded_a = 0, loaded_b = 0;
  int32_t slot_a = 0, slot_b = 1;
  Ask(a, 10, &slot_a, &loaded_a);
  Ask(b, 11, &slot_b, &loaded_b);
  ring.Answer(slot_b);
  ASSERT_EQ(map.GetStorageEvent(&b.core, file_lock, file_waiter, 11, slot_b, &loaded_b), kOk);
  EXPECT_TRUE(ring.loaded_blocks.empty());
  EXPECT_EQ(map.SlotBlock(slot_b), 11u);
  EXPECT_EQ(map.oldest_pending(), slot_a);

  ring.Answer(slot_a);
  ASSERT_EQ(map.GetStorageEvent(&a.core, file_lock, file_waiter, 10, slot_a, &loaded_a), kOk);
  // Finishing its own slot stops the caller; the next waiter takes over.
  EXPECT_EQ(ring.loaded_blocks, std::vector<uint32_t>{10});
  EXPECT_EQ(map.wake_cursor(), slot_b);
  EXPECT_TRUE(b.event.Wait(0));
  map.Test();
  EXPECT_EQ(ring.loaded_blocks, (std::vector<uint32_t>{10, 11}));
  EXPECT_EQ(map.oldest_pending(), -1);
}

TEST_F(MapLoadTest, FailedReadWakesWaitersWithoutMarkingLoaded) {
  uint8_t loaded = 0;
  int32_t slot = 0, joined = 1;
  Ask(a, 5, &slot, &loaded);
  Ask(b, 5, &joined, &loaded);
  ring.Answer(slot, 252);
  ASSERT_EQ(map.GetStorageEvent(&a.core, file_lock, file_waiter, 5, slot, &loaded), kOk);
  EXPECT_TRUE(ring.loaded_blocks.empty());
  // The read's end is told all the same, once.
  EXPECT_EQ(ring.ended_blocks, std::vector<uint32_t>{5});
  EXPECT_TRUE(a.event.Wait(0));
  EXPECT_TRUE(b.event.Wait(0));
  EXPECT_EQ(map.SlotBlock(slot), 0u);
  EXPECT_EQ(a.core.load_wait.linked_slot, -1);
}

TEST_F(MapLoadTest, BusySlotAndBadSlot) {
  uint8_t loaded = 0;
  int32_t slot = 0;
  Ask(a, 5, &slot, &loaded);
  int32_t same = 0;
  LoadRequestOutcome outcome{};
  EXPECT_EQ(map.Request(&b.core, false, 6, &loaded, &outcome, &same, &descriptor, 0, 1), kCacheLoadError);
  int32_t beyond = 64;
  EXPECT_EQ(map.Request(&b.core, false, 6, &loaded, &outcome, &beyond, &descriptor, 0, 1), kBadArgument);
  int32_t negative = -1;
  EXPECT_EQ(map.Request(&b.core, false, 6, &loaded, &outcome, &negative, &descriptor, 0, 1), kBadArgument);
}

TEST_F(MapLoadTest, OneSessionAtATimeHoldsTheWaitTurn) {
  uint8_t loaded = 0;
  int32_t slot_a = 0, slot_b = 1;
  Ask(a, 20, &slot_a, &loaded);
  Ask(b, 21, &slot_b, &loaded);
  EXPECT_EQ(map.wake_cursor(), slot_a);
  ring.turn_holder = 1;
  EXPECT_EQ(map.TakeWaitTurn(&a.core, file_waiter, 20, slot_a), 1);
  EXPECT_EQ(a.core.load_wait_turn.load(), slot_a + 1);
  EXPECT_EQ(file_waiter.load(), 1);
  EXPECT_EQ(map.TakeWaitTurn(&b.core, file_waiter, 21, slot_b), 0);
  // A session that stops waiting leaves no node behind.
  map.Forget(&b.core);
  EXPECT_EQ(map.WaiterCount(slot_b), 0);
}

// A read finished by someone other than its waiter (a collection of
// finished reads while the cache looks for room) with a read ahead still
// pending: the next request of the same session gets the turn on the
// shared event, and does not sleep on its own event that no answer sets.
TEST_F(MapLoadTest, AReadFinishedElsewhereLeavesTheTurnFree) {
  uint8_t loaded_first = 0, loaded_ahead = 0, loaded_next = 0;
  int32_t first = 0;
  Ask(a, 10, &first, &loaded_first);
  ASSERT_EQ(map.TakeWaitTurn(&a.core, file_waiter, 10, first), 1);
  LoadRequestOutcome outcome{};
  int32_t ahead = 1;
  ASSERT_EQ(map.Request(&a.core, true, 11, &loaded_ahead, &outcome, &ahead, &descriptor, 0, 1), kOk);
  ring.Post(ahead, 11);
  ring.Answer(first);
  map.Test();
  loaded_first = 1;  // what the cache's end of the read does
  ASSERT_EQ(map.GetStorageEvent(&a.core, file_lock, file_waiter, 10, first, &loaded_first), kOk);
  EXPECT_EQ(map.oldest_pending(), ahead);
  int32_t next = 2;
  EXPECT_EQ(Ask(a, 12, &next, &loaded_next), LoadRequestOutcome::kNewRequest);
  EXPECT_EQ(map.TakeWaitTurn(&a.core, file_waiter, 12, next), 1);
}

// Two sessions waiting for the same block: one sleeps on the shared event,
// the other on its own, which the finish of the read sets.
TEST_F(MapLoadTest, JoinedWaitersShareNoTurnAndBothAreWoken) {
  uint8_t loaded = 0;
  int32_t slot = 0, joined = 1;
  Ask(a, 30, &slot, &loaded);
  Ask(b, 30, &joined, &loaded);
  ring.turn_holder = 1;
  EXPECT_EQ(map.TakeWaitTurn(&a.core, file_waiter, 30, slot), 1);
  EXPECT_EQ(map.TakeWaitTurn(&b.core, file_waiter, 30, joined), 0);
  ring.Answer(slot);
  map.Test();  // what the holder does when the shared event wakes it
  EXPECT_TRUE(b.event.Wait(0));
  ASSERT_EQ(map.GetStorageEvent(&a.core, file_lock, file_waiter, 30, slot, &loaded), kOk);
  EXPECT_EQ(file_waiter.load(), 0);
}

// The holder leaves while another session still waits: that session is
// woken to take the turn.
TEST_F(MapLoadTest, ALeavingHolderHandsTheTurnToTheNextWaiter) {
  uint8_t loaded_a = 0, loaded_b = 0;
  int32_t slot_a = 0, slot_b = 1;
  Ask(a, 40, &slot_a, &loaded_a);
  Ask(b, 41, &slot_b, &loaded_b);
  ring.turn_holder = 1;
  ASSERT_EQ(map.TakeWaitTurn(&a.core, file_waiter, 40, slot_a), 1);
  ASSERT_EQ(map.TakeWaitTurn(&b.core, file_waiter, 41, slot_b), 0);
  ring.Answer(slot_a);
  ring.turn_holder = 0;  // a gives the turn up as it leaves
  ASSERT_EQ(map.GetStorageEvent(&a.core, file_lock, file_waiter, 40, slot_a, &loaded_a), kOk);
  EXPECT_TRUE(b.event.Wait(0));
  EXPECT_EQ(map.TakeWaitTurn(&b.core, file_waiter, 41, slot_b), 1);
}

}  // namespace
}  // namespace trelun
