// The connection limit's slots and the pre-login pool.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "server/system/sessions/login_slots.h"
#include "server/system/sessions/pre_login_pool.h"

namespace trelun {
namespace {

TEST(LoginSlots, RacingLoginsNeverTakeMoreThanTheLimitAndSuperOneMore) {
  LoginSlots slots;
  std::atomic<int> taken{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) taken += slots.Take(10, false) ? 1 : 0;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(taken.load(), 10);
  EXPECT_EQ(slots.taken(), 10);
  EXPECT_TRUE(slots.Take(10, true));   // the slot kept for SUPER
  EXPECT_FALSE(slots.Take(10, true));  // and only one
  slots.Give();
  EXPECT_FALSE(slots.Take(10, false));  // the tenth plus SUPER's: still full for others
  slots.Give();
  EXPECT_TRUE(slots.Take(10, false));
  EXPECT_TRUE(slots.Take(0, false));  // no limit
}

TEST(PreLoginPool, AFullPoolEndsItsOldestAndNeverHoldsMoreThanTwiceItsSize) {
  PreLoginPool pool(3);
  for (uint32_t id = 1; id <= 3; ++id) EXPECT_EQ(pool.Enter(id).evict_id, 0u);
  // Each newcomer names the oldest not yet told to end.
  EXPECT_EQ(pool.Enter(4).evict_id, 1u);
  EXPECT_EQ(pool.Enter(5).evict_id, 2u);
  // One that logs in leaves: room without ending anyone.
  pool.Leave(4);
  EXPECT_EQ(pool.Enter(6).evict_id, 0u);
  EXPECT_EQ(pool.Enter(7).evict_id, 3u);
  EXPECT_EQ(pool.held(), 6u);  // 1, 2 and 3 are told to end but not gone
  const PreLoginPool::Entry refused = pool.Enter(8);
  EXPECT_FALSE(refused.admitted);
  EXPECT_EQ(refused.evict_id, 0u);
  pool.Leave(1);
  pool.Leave(2);
  pool.Leave(99);  // not in the pool: nothing happens
  EXPECT_EQ(pool.held(), 4u);
  const PreLoginPool::Entry next = pool.Enter(9);
  EXPECT_TRUE(next.admitted);
  EXPECT_EQ(next.evict_id, 5u);
}

}  // namespace
}  // namespace trelun
