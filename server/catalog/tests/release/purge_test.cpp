/*
 * Drives the dictionary's deferred-free queues with a clock the tests move by hand and checks when
 * waiting items leave them. PurgeStand hooks the clock and counting releases into a dictionary,
 * pushes items, and PurgeAt sets the time before it asks for an unforced purge. A purged item
 * leaves its queue at once, but its release runs through the epoch reclaimer and can come later,
 * so the tests read queue counts and g_released separately. The clock and g_released are globals
 * that carry over between tests: times are taken relative to a stand's start, and g_released is
 * zeroed before it is checked.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "core/sync/epoch_reclaimer.h"
#include "server/catalog/dictionary/dictionary_manage.h"

namespace trelun {
namespace {

constexpr uint64_t kSecond = CDictionaryManage::kTicksPerSecond;

std::atomic<uint64_t> g_now{1000 * kSecond};
uint64_t FakeNow() { return g_now.load(); }

std::atomic<int> g_released{0};
void CountRelease(void* item) {
  ++g_released;
  std::free(item);
}

constexpr DeferQueue kShortQueues[] = {DeferQueue::kObjects,   DeferQueue::kIndexes,   DeferQueue::kTriggers,
                                       DeferQueue::kSequences, DeferQueue::kEvents,    DeferQueue::kForeignKeys};
constexpr DeferQueue kLongQueues[] = {DeferQueue::kDatabases, DeferQueue::kStatistics, DeferQueue::kRoutines,
                                      DeferQueue::kObjectManages};

// A dictionary on the fake clock whose queues take real descriptors where
// the dictionary knows their release, counted blocks elsewhere.
class PurgeStand {
 public:
  PurgeStand() {
    dictionary.SetClock(&FakeNow);
    // The object, index and database queues are left out: they keep the dictionary's own release,
    // so g_released does not count their items.
    for (DeferQueue q : {DeferQueue::kTriggers, DeferQueue::kSequences, DeferQueue::kEvents, DeferQueue::kForeignKeys,
                         DeferQueue::kStatistics, DeferQueue::kRoutines, DeferQueue::kObjectManages}) {
      dictionary.SetDeferredRelease(q, &CountRelease);
    }
  }
  // The forced purge empties the queues and the drain runs releases the reclaimer still holds,
  // both while the dictionary member is alive.
  ~PurgeStand() {
    dictionary.PurgeDeferredFree(true);
    DrainRetired();
  }

  void PushOneEach() {
    dictionary.DeferFreeObject(NewObjectInfo());
    dictionary.DeferFreeIndex(NewIndexInfo());
    dictionary.DeferFreeDatabase(new DatabaseInfo());
    // The block is never read as a record; it comes from malloc because CountRelease ends it with
    // std::free.
    dictionary.DeferFreeTrigger(static_cast<TriggerRecord*>(std::malloc(8)));
    dictionary.DeferFreeSequence(static_cast<SequenceInfo*>(std::malloc(8)));
    dictionary.DeferFreeEvent(static_cast<EventRecord*>(std::malloc(8)));
    dictionary.DeferFreeForeignKey(std::malloc(8));
    dictionary.DeferFreeStatistics(std::malloc(8));
    dictionary.DeferFreeRoutine(static_cast<RoutineRecord*>(std::malloc(8)));
    dictionary.DeferFreeObjectManage(std::malloc(8));
  }

  int Waiting(std::initializer_list<DeferQueue> queues) const {
    int n = 0;
    for (DeferQueue q : queues) n += dictionary.DeferredCount(q);
    return n;
  }
  int ShortWaiting() const {
    int n = 0;
    for (DeferQueue q : kShortQueues) n += dictionary.DeferredCount(q);
    return n;
  }
  int LongWaiting() const {
    int n = 0;
    for (DeferQueue q : kLongQueues) n += dictionary.DeferredCount(q);
    return n;
  }

  // The offset counts from the stand's start, not from the previous call: PurgeAt(60) after
  // PurgeAt(59) moves the clock by one second.
  void PurgeAt(uint64_t seconds_after_start) {
    g_now = start + seconds_after_start * kSecond;
    dictionary.PurgeDeferredFree(false);
  }

  uint64_t start = g_now.load();
  CDictionaryManage dictionary;
};

TEST(PurgeDeferredFree, WaitsForTheQuietTimeOfEachQueue) {
  PurgeStand s;
  s.PushOneEach();
  // Both limits are tested from each side: at 59 s nothing leaves, at exactly 60 s the six short
  // queues empty, and the four long ones hold at 179 s and empty at 180 s.
  s.PurgeAt(59);
  EXPECT_EQ(s.ShortWaiting(), 6);
  EXPECT_EQ(s.LongWaiting(), 4);
  s.PurgeAt(60);
  EXPECT_EQ(s.ShortWaiting(), 0);
  EXPECT_EQ(s.LongWaiting(), 4);
  s.PurgeAt(179);
  EXPECT_EQ(s.LongWaiting(), 4);
  s.PurgeAt(180);
  EXPECT_EQ(s.LongWaiting(), 0);
}

TEST(PurgeDeferredFree, APushEveryThirtySecondsHoldsEverything) {
  PurgeStand s;
  // Eleven rounds, at 0, 30, ... 300 s. The wait runs from the latest push, so even the items of
  // second 0 are still held at 300 s.
  for (uint64_t t = 0; t <= 300; t += 30) {
    s.PurgeAt(t);
    s.PushOneEach();
  }
  EXPECT_EQ(s.ShortWaiting(), 6 * 11);
  s.PurgeAt(300 + 60);
  EXPECT_EQ(s.ShortWaiting(), 0);
  EXPECT_EQ(s.LongWaiting(), 4 * 11);
}

TEST(PurgeDeferredFree, ForcedReleasesEverythingAtOnce) {
  PurgeStand s;
  s.PushOneEach();
  s.dictionary.PurgeDeferredFree(true);
  EXPECT_EQ(s.ShortWaiting() + s.LongWaiting(), 0);
}

TEST(PurgeDeferredFree, NullStorageHandlerIsNotQueued) {
  PurgeStand s;
  const uint64_t before = s.dictionary.LastDeferTime();
  // The clock moves first, so a null wrongly noted as a push would show as a changed defer time.
  g_now = s.start + 5 * kSecond;
  s.dictionary.DeferFreeObjectManage(nullptr);
  EXPECT_EQ(s.dictionary.LastDeferTime(), before);
  EXPECT_EQ(s.Waiting({DeferQueue::kObjectManages}), 0);
}

CDictionaryManage* g_pushing_dictionary = nullptr;
void ReleaseAndPush(void* item) {
  CountRelease(item);
  if (g_pushing_dictionary != nullptr) {
    g_pushing_dictionary->DeferFreeTrigger(static_cast<TriggerRecord*>(std::malloc(8)));
  }
  // Cleared after the first release, so later releases push nothing and the queue can run empty.
  g_pushing_dictionary = nullptr;
}

TEST(PurgeDeferredFree, APushDuringThePurgeEndsIt) {
  PurgeStand s;
  s.dictionary.SetDeferredRelease(DeferQueue::kTriggers, &ReleaseAndPush);
  for (int i = 0; i < 3; ++i) s.dictionary.DeferFreeTrigger(static_cast<TriggerRecord*>(std::malloc(8)));
  g_pushing_dictionary = &s.dictionary;
  g_released = 0;
  s.PurgeAt(61);
  // The first release pushed another trigger: the purge stopped before
  // the second.
  EXPECT_EQ(g_released.load(), 1);
  EXPECT_EQ(s.Waiting({DeferQueue::kTriggers}), 3);
  // The push made at 61 s restarted the wait, which ends at 121 s. Three items were left (3 - 1 +
  // 1), which brings the count to 4.
  s.PurgeAt(61 + 60);
  EXPECT_EQ(g_released.load(), 4);
}

TEST(PurgeDeferredFree, AnItemAReaderMayHoldOutlivesTheDelay) {
  PurgeStand s;
  std::mutex m;
  std::condition_variable changed;
  bool inside = false;
  bool leave = false;
  std::thread reader([&] {
    EpochGuard guard;
    std::unique_lock<std::mutex> lock(m);
    inside = true;
    changed.notify_all();
    changed.wait(lock, [&] { return leave; });
  });
  {
    // The push must wait until the reader is inside its guard; an item retired earlier would not
    // be held back by it.
    std::unique_lock<std::mutex> lock(m);
    changed.wait(lock, [&] { return inside; });
  }
  g_released = 0;
  s.dictionary.DeferFreeTrigger(static_cast<TriggerRecord*>(std::malloc(8)));
  s.PurgeAt(3600);
  EXPECT_EQ(s.Waiting({DeferQueue::kTriggers}), 0);
  (void)CollectRetired();
  EXPECT_EQ(g_released.load(), 0);
  {
    std::lock_guard<std::mutex> lock(m);
    leave = true;
  }
  changed.notify_all();
  // The join ends the guard's life, so the drain after it can run the release.
  reader.join();
  DrainRetired();
  EXPECT_EQ(g_released.load(), 1);
}

}  // namespace
}  // namespace trelun
