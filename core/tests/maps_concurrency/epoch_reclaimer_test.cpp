/*
 * Checks when retired memory is really freed, by holding EpochGuards on helper threads while the
 * main thread retires and collects. Each test first drains what is left over and zeroes the shared
 * counter that CountFree raises, so its counts are its own. Atomic stages fix the order: a reader
 * stores 1 once its guard is held, and the main thread stores 2 to release it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/sync/epoch_reclaimer.h"

namespace trelun {
namespace {

std::atomic<int> freed{0};
void CountFree(void* memory) {
  delete static_cast<int*>(memory);
  freed.fetch_add(1);
}

TEST(EpochReclaimer, MemoryWaitsForEveryReaderThatEnteredBeforeItsRetirement) {
  DrainRetired();
  freed = 0;
  std::atomic<int> stage{0};
  std::thread reader([&] {
    EpochGuard outer;
    {
      EpochGuard nested;  // guards nest; only the outer one counts
    }
    // The nested guard is already gone here, so the memory must be held by the outer one alone.
    stage = 1;
    while (stage.load() != 2) std::this_thread::yield();
  });
  while (stage.load() != 1) std::this_thread::yield();

  RetireMemory(new int(1), &CountFree);
  EXPECT_EQ(CollectRetired(), 1u);
  EXPECT_EQ(freed.load(), 0);

  stage = 2;
  // The join must come before the next collection, because the guard is released only as the
  // thread's function ends, some time after it sees stage 2.
  reader.join();
  EXPECT_EQ(CollectRetired(), 0u);
  EXPECT_EQ(freed.load(), 1);
}

TEST(EpochReclaimer, ReadersThatEnterLaterDoNotHoldOlderMemory) {
  DrainRetired();
  freed = 0;
  RetireMemory(new int(0), &CountFree);  // no reader: freed at once
  EXPECT_EQ(freed.load(), 1);

  std::atomic<int> early_stage{0}, late_stage{0};
  std::thread early([&] {
    EpochGuard guard;
    early_stage = 1;
    while (early_stage.load() != 2) std::this_thread::yield();
  });
  while (early_stage.load() != 1) std::this_thread::yield();
  RetireMemory(new int(1), &CountFree);  // held by the early reader
  std::thread late([&] {
    EpochGuard guard;  // entered after the retirement
    late_stage = 1;
    while (late_stage.load() != 2) std::this_thread::yield();
  });
  while (late_stage.load() != 1) std::this_thread::yield();
  EXPECT_EQ(CollectRetired(), 1u);
  early_stage = 2;
  early.join();
  EXPECT_EQ(CollectRetired(), 0u);  // the late reader cannot hold it
  EXPECT_EQ(freed.load(), 2);
  late_stage = 2;
  late.join();
}

}  // namespace
}  // namespace trelun
