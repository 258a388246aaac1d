#include "core/net/connection_limits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/tests/locks/lock_test_util.h"
#include "platform/clock.h"

namespace trelun {
namespace {

// The file time of a login second (the clock the tests inject).
uint64_t At(uint32_t second) {
  return kConnectionEpochFileTime + uint64_t{second} * platform::kFileTimeTicksPerSecond;
}

// A second that starts a 300-second window, far from the epoch.
constexpr uint32_t kT = 300u * 12 * 1000;

struct Account : AccountConnectionState {
  Account(uint32_t per_hour, uint16_t concurrent) {
    enabled = 1;
    max_connections_per_hour = per_hour;
    max_user_connections = concurrent;
  }
};

TEST(ConnectionLimitsTest, LoginSecondsCountFromTheEpoch) {
  EXPECT_EQ(ConnectionSecondOf(kConnectionEpochFileTime), 0u);
  EXPECT_EQ(ConnectionSecondOf(At(86400) + 9999999), 86400u);
  EXPECT_EQ(ConnectionSecondOf(kConnectionEpochFileTime - 1), 0u);
  // 2017-03-20 is 1489968000 s after 1970-01-01.
  EXPECT_EQ(ConnectionSecondOf(platform::FileTimeFromUnix(1489968000 + 42)), 42u);
}

TEST(ConnectionLimitsTest, ServerWideLimitCountsLiveSessions) {
  struct Case {
    int32_t limit, sessions, expected;
  } cases[] = {{0, 100000, kOk}, {-1, 5, kOk}, {10, 9, kOk}, {10, 10, kOk}, {10, 11, kTooManyConnections}};
  for (const Case& c : cases) {
    EXPECT_EQ(CheckServerConnectionLimit(c.limit, c.sessions), c.expected) << c.limit << " " << c.sessions;
  }
}

TEST(ConnectionLimitsTest, PerHourLimitRefusesWithinTheHourAndAdmitsAfterIt) {
  Account account(2, 0);
  EXPECT_TRUE(CheckConnectionLimit(account, At(kT)));
  EXPECT_TRUE(CheckConnectionLimit(account, At(kT + 30)));
  EXPECT_FALSE(CheckConnectionLimit(account, At(kT + 60)));
  EXPECT_FALSE(CheckConnectionLimit(account, At(kT + 3599)));
  EXPECT_EQ(account.current_connections, 2u);  // refusals are not counted
  EXPECT_TRUE(CheckConnectionLimit(account, At(kT + 61 * 60)));
  // The window of the first two came back an hour later and now counts one.
  const ConnectionHourBucket& reused = account.hour_buckets[(kT / 300) % 12];
  EXPECT_EQ(reused.start, kT + 61 * 60);
  EXPECT_EQ(reused.count, 1u);
}

TEST(ConnectionLimitsTest, HourWindowEdges) {
  // One login at kT + offset, then a second login at kT + probe with a limit
  // of one per hour.
  struct Case {
    uint32_t first, probe;
    bool admitted;
  } cases[] = {
      {0, 3599, false},   // still inside the hour
      {0, 3600, true},    // exactly an hour later: the old window is gone
      {299, 3600, false}, // same window, later login: the window keeps its first second
      {3599, 0, false},   // the clock went back: an hour either side counts
      {3600, 0, true},
  };
  for (const Case& c : cases) {
    Account account(1, 0);
    ASSERT_TRUE(CheckConnectionLimit(account, At(kT + c.first)));
    EXPECT_EQ(CheckConnectionLimit(account, At(kT + c.probe)), c.admitted) << c.first << " -> " << c.probe;
  }
}

TEST(ConnectionLimitsTest, WindowKeepsItsEarliestSecondAndEmptiesOldBuckets) {
  Account account(100, 0);
  ASSERT_TRUE(CheckConnectionLimit(account, At(kT + 10)));
  ASSERT_TRUE(CheckConnectionLimit(account, At(kT + 2)));  // earlier, same window
  const ConnectionHourBucket& bucket = account.hour_buckets[(kT / 300) % 12];
  EXPECT_EQ(bucket.start, kT + 2);
  EXPECT_EQ(bucket.count, 2u);
  ASSERT_TRUE(CheckConnectionLimit(account, At(kT + 900)));
  // Two hours later every older bucket is emptied by the count.
  ASSERT_TRUE(CheckConnectionLimit(account, At(kT + 7200 + 300)));
  int used = 0;
  for (const ConnectionHourBucket& b : account.hour_buckets) {
    if (b.start != 0) {
      ++used;
      EXPECT_EQ(b.start, kT + 7500);
    } else {
      EXPECT_EQ(b.count, 0u);
    }
  }
  EXPECT_EQ(used, 1);
}

TEST(ConnectionLimitsTest, ConcurrentLimitFollowsSessionEnds) {
  Account account(0, 1);
  EXPECT_TRUE(CheckConnectionLimit(account, At(kT)));
  EXPECT_FALSE(CheckConnectionLimit(account, At(kT + 1)));
  ReleaseUserConnection(account);
  EXPECT_EQ(account.current_connections, 0u);
  EXPECT_TRUE(CheckConnectionLimit(account, At(kT + 2)));
  ReleaseUserConnection(account);
  ReleaseUserConnection(account);  // never below 0
  EXPECT_EQ(account.current_connections, 0u);
  EXPECT_TRUE(testing::FreeForAnotherThread(account.lock));
}

TEST(ConnectionLimitsTest, DisabledAccountIsRefusedUntouched) {
  Account account(0, 0);
  account.enabled = 0;
  EXPECT_FALSE(CheckConnectionLimit(account, At(kT)));
  EXPECT_FALSE(CheckConnectionLimit(account));
  EXPECT_EQ(account.current_connections, 0u);
  for (const ConnectionHourBucket& b : account.hour_buckets) EXPECT_EQ(b.start, 0u);
}

TEST(ConnectionLimitsTest, UnlimitedAccountCountsEveryLoginAndLeavesTheLock) {
  Account account(0, 0);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(CheckConnectionLimit(account));
  EXPECT_EQ(account.current_connections, 5u);
  EXPECT_TRUE(testing::FreeForAnotherThread(account.lock));
}

TEST(ConnectionLimitsTest, ConcurrentLoginsNeverOvershootTheLimits) {
  Account account(60, 50);
  std::atomic<int> admitted{0};
  std::vector<std::thread> logins;
  for (int t = 0; t < 8; ++t) {
    logins.emplace_back([&] {
      for (int i = 0; i < 40; ++i) {
        if (CheckConnectionLimit(account, At(kT + 5))) admitted.fetch_add(1);
      }
    });
  }
  for (std::thread& login : logins) login.join();
  EXPECT_EQ(admitted.load(), 50);
  EXPECT_EQ(account.current_connections, 50u);
  for (int i = 0; i < 50; ++i) ReleaseUserConnection(account);
  // Ten more fit into the hour; the concurrent limit is free again.
  int later = 0;
  for (int i = 0; i < 20; ++i) later += CheckConnectionLimit(account, At(kT + 400)) ? 1 : 0;
  EXPECT_EQ(later, 10);
}

}  // namespace
}  // namespace trelun
