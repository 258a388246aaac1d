// Logins and privilege checks read the user table without a lock while
// accounts, roles and grants are made, changed and dropped, and retired
// memory is handed to the reclaimer at once (the 600 s delay skipped):
// no reader may meet freed memory (the sanitizers watch), and every
// answer is one a consistent table could give.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/sync/epoch_reclaimer.h"
#include "platform/clock.h"
#include "server/system/accounts/privilege_bits.h"
#include "server/system/tests/support/user_table_fixture.h"

namespace trelun::testing {
namespace {

constexpr uint8_t kDb = 9;
constexpr uint32_t kTable = 0x401;
constexpr uint32_t kSelect = 0x80;
constexpr int kRounds = 60;

class UserTableThreads : public UserTableFixture {};

TEST_F(UserTableThreads, ReadersNeverMeetFreedAccountsOrGrants) {
  ASSERT_EQ(CreateUser("reader"), kOk);
  const uint32_t reader = IdOf("reader");
  std::atomic<bool> done{false};
  std::atomic<int64_t> reads{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&, t] {
      std::vector<LoginAccount> candidates;
      while (!done.load(std::memory_order_acquire)) {
        candidates.clear();
        table_.FindCandidates(t == 0 ? "root" : "temp", &candidates);
        for (const LoginAccount& account : candidates) {
          EXPECT_FALSE(account.name.empty());
          if (table_.AdmitConnection(account.user_id, 0)) table_.ReleaseConnection(account.user_id);
        }
        int32_t out = 0;
        // Root's rights are global and never change.
        EXPECT_TRUE(table_.CheckUserPrivilege(root_, kPrivilegeSuper, &out));
        // The reader holds Select on the table only through the role
        // while it is granted: either answer, never a crash.
        (void)table_.CheckTablePrivilege(reader, kDb, kTable, kSelect, &out);
        (void)table_.CheckDatabasePrivilege(reader, kDb, kPrivilegeShowDatabases);
        // Super never comes from the role's table grant.
        EXPECT_FALSE(table_.CheckUserPrivilege(reader, kPrivilegeSuper, &out));
        reads.fetch_add(1, std::memory_order_relaxed);
      }
    });
  }
  for (int round = 0; round < kRounds; ++round) {
    const std::string role = "role" + std::to_string(round);
    ASSERT_EQ(CreateRole(role), kOk);
    ASSERT_EQ(Grant(role, Privileges(GrantObjectKind::kTable, kSelect | kPrivilegeSuper, kDb, kTable)), kOk);
    ASSERT_EQ(GrantRole(role, role), kOk);  // a cycle of one
    ASSERT_EQ(GrantRole("reader", role), kOk);
    ASSERT_EQ(CreateUser("temp"), kOk);
    ASSERT_EQ(Grant("temp", Privileges(GrantObjectKind::kDatabase, kSelect, kDb)), kOk);
    ASSERT_EQ(Revoke("temp", Privileges(GrantObjectKind::kDatabase, kSelect, kDb)), kOk);
    AccountStatement st = Statement();
    ASSERT_EQ(table_.RenameUser(st, "temp", "", "temp", "localhost"), kOk);
    ASSERT_EQ(Drop("temp", kAccountKindUser, "localhost"), kOk);
    ASSERT_EQ(Drop(role, kAccountKindRole), kOk);
    table_.PurgeRetired(platform::MonotonicMs() + kRetiredAccountDelayMs);
  }
  // Let the readers run on over the last changes.
  while (reads.load() < 1000) std::this_thread::yield();
  done.store(true, std::memory_order_release);
  for (std::thread& t : readers) t.join();
  table_.PurgeRetired(platform::MonotonicMs() + kRetiredAccountDelayMs);
  DrainRetired();
  EXPECT_EQ(table_.retired_count(), 0u);
  int32_t out = 0;
  EXPECT_FALSE(table_.CheckTablePrivilege(reader, kDb, kTable, kSelect, &out));
  EXPECT_EQ(GrantRecords().size(), 0u);
}

}  // namespace
}  // namespace trelun::testing
