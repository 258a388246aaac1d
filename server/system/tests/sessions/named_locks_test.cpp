/*
 * Exercises the table of named user locks, the hash of lock names, and the table of transaction
 * names that expire. The lock tests pass a plain session as the owner through Get and Release, and
 * read the outcome from the answer's value or null flag, since a refused lock still returns kOk.
 * The transaction name tests run on a manual clock, so expiry comes from moving the time forward
 * and not from waiting.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/common/result_codes.h"
#include "server/system/sessions/transaction_logic.h"
#include "server/system/sessions/user_locks.h"
#include "server/system/tests/support/session_fixtures.h"

namespace trelun {
namespace {

using testing::kTestNow;
using testing::kTicksPerSecond;

class UserLockTest : public ::testing::Test, public testing::SessionTableFixture {
 protected:
  UserLockAnswer Get(SessionInfo* session, const char* name, int64_t timeout = 0) {
    UserLockAnswer answer;
    EXPECT_EQ(locks.GetUserLock({session}, name, std::strlen(name), timeout, services, &answer), kOk);
    return answer;
  }
  UserLockAnswer Release(SessionInfo* session, const char* name) {
    return locks.ReleaseUserLock({session}, name, std::strlen(name));
  }
  CUserLockTable locks;
};

TEST_F(UserLockTest, OwnerTakesAgainAndReleasesEachHold) {
  SessionInfo* a = Add();
  SessionInfo* b = Add();
  EXPECT_EQ(Get(a, "job").value, 1);
  EXPECT_EQ(Get(a, "job").value, 1);
  EXPECT_EQ(Get(b, "job").value, 0);  // time-out 0
  EXPECT_EQ(Release(a, "job").value, 1);
  EXPECT_EQ(Get(b, "job").value, 0);  // one hold left
  EXPECT_EQ(Release(b, "job").value, 0);  // not the owner
  // The second release matches the second hold, so the name is free from here on.
  EXPECT_EQ(Release(a, "job").value, 1);
  // The refused tries left nothing behind: the name is free again.
  EXPECT_EQ(locks.IsFreeUserLock("job", 3).value, 1);
  // A free name answers null, while a name held by somebody else answers 0 as above.
  EXPECT_TRUE(Release(a, "job").is_null);
}

TEST_F(UserLockTest, NamesIgnoreAsciiCase) {
  SessionInfo* a = Add();
  SessionInfo* b = Add();
  EXPECT_EQ(Get(a, "MyLock").value, 1);
  EXPECT_EQ(locks.IsUsedUserLock("mylock", 6).value, a->id());
  EXPECT_EQ(locks.IsFreeUserLock("MYLOCK", 6).value, 0);
  EXPECT_EQ(Get(b, "MYLOCK").value, 0);
  EXPECT_EQ(Release(a, "mYlOcK").value, 1);
}

TEST_F(UserLockTest, FreeAndUnknownNamesAnswerNull) {
  SessionInfo* a = Add();
  EXPECT_TRUE(locks.IsUsedUserLock("nothing", 7).is_null);
  EXPECT_TRUE(Release(a, "nothing").is_null);
  EXPECT_EQ(locks.IsFreeUserLock("nothing", 7).value, 1);
}

TEST_F(UserLockTest, TransactionKeyOwnsApartFromTheSession) {
  SessionInfo* a = Add();
  UserLockAnswer answer;
  ASSERT_EQ(locks.GetUserLock({a, 77, 500}, "k", 1, 0, services, &answer), kOk);
  EXPECT_EQ(answer.value, 1);
  // The holder reported is the 500 given with the key; for a plain owner it is the session's id,
  // as in NamesIgnoreAsciiCase.
  EXPECT_EQ(locks.IsUsedUserLock("k", 1).value, 500);
  EXPECT_EQ(Release(a, "k").value, 0);  // the plain session is another owner
  // Another session acting for the same owner and key releases it.
  SessionInfo* b = Add();
  EXPECT_EQ(locks.ReleaseUserLock({b, 77, 500}, "k", 1).value, 1);
}

TEST_F(UserLockTest, ReleaseAllAndSessionEnd) {
  SessionInfo* a = Add();
  EXPECT_EQ(Get(a, "one").value, 1);
  EXPECT_EQ(Get(a, "one").value, 1);
  EXPECT_EQ(Get(a, "two").value, 1);
  // The answer counts holds and not names: 2 for "one" plus 1 for "two".
  EXPECT_EQ(locks.ReleaseAllUserLocks(a).value, 3);  // "one" held twice
  EXPECT_EQ(locks.IsFreeUserLock("one", 3).value, 1);

  EXPECT_EQ(Get(a, "three").value, 1);
  // The session table reaches the locks through this hook, so it has to be set before the session
  // is released.
  table->SetEndHook(&locks);
  (void)table->ReleaseSession(a);
  EXPECT_EQ(locks.IsFreeUserLock("three", 5).value, 1);
}

TEST(UserLockHashTest, FollowsTheDigitLetterOtherRule) {
  EXPECT_EQ(UserLockHash("", 0), 18020);
  EXPECT_EQ(UserLockHash("7", 1), static_cast<uint16_t>(18020 * 10 + 7));
  // A letter counts from a = 10, so b adds 11. The product is cut to 16 bits: 18020 * 37 + 11 =
  // 666751, which leaves 11391.
  EXPECT_EQ(UserLockHash("b", 1), static_cast<uint16_t>(18020 * 37 + 11));
  EXPECT_EQ(UserLockHash("B", 1), UserLockHash("b", 1));
  EXPECT_EQ(UserLockHash("_", 1), static_cast<uint16_t>(18020 * 131 + '_'));
}

class TransactionLogicTest : public ::testing::Test {
 protected:
  void SetUp() override { clock.file_time = kTestNow; }
  testing::ManualClock clock;
  // Six names go into these 4 buckets, and an entry lives 60 seconds. The clock is declared first
  // because the table is given its address.
  CTransactionLogicTable table{4, 60 * static_cast<int64_t>(kTicksPerSecond), &clock};
};

TEST_F(TransactionLogicTest, NameLength) {
  struct Case {
    size_t length;
    int32_t code;
  };
  for (Case c : {Case{1, kOk}, Case{99, kOk}, Case{100, kBadArgument}, Case{300, kBadArgument}}) {
    std::string name(c.length, 'n');
    int32_t id = 0;
    EXPECT_EQ(table.AddTransactionLogic(nullptr, name.c_str(), &id), c.code) << c.length;
  }
}

TEST_F(TransactionLogicTest, LiveNamesRefuseExpiredOnesGo) {
  // More names than buckets, so chained entries are exercised too.
  const char* names[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta"};
  int32_t ids[6] = {};
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(table.AddTransactionLogic(nullptr, names[i], &ids[i]), kOk);
    EXPECT_EQ(ids[i], i + 1);
  }
  int32_t again = 0;
  for (const char* name : names) EXPECT_EQ(table.AddTransactionLogic(nullptr, name, &again), kTransactionNameExists);

  clock.file_time = kTestNow + 61 * kTicksPerSecond;
  for (const char* name : names) {
    // Must be zero again: a nonzero id passed in is taken as the id to use, as
    // GivenIdsMoveTheCounter shows.
    again = 0;
    EXPECT_EQ(table.AddTransactionLogic(nullptr, name, &again), kOk) << name;
  }
  // Removing frees the name at once; an unknown id is no error.
  EXPECT_EQ(table.RemoveTransactionLogic(nullptr, again), kOk);
  // Here again still holds the id of "zeta", the last name of the loop, so the name comes back
  // under the id just removed.
  EXPECT_EQ(table.AddTransactionLogic(nullptr, "zeta", &again), kOk);
  EXPECT_EQ(table.RemoveTransactionLogic(nullptr, 123456), kOk);
}

TEST_F(TransactionLogicTest, GivenIdsMoveTheCounter) {
  int32_t id = 500;
  ASSERT_EQ(table.AddTransactionLogic(nullptr, "given", &id), kOk);
  EXPECT_EQ(id, 500);
  // Zero asks for a fresh id, which follows the highest given one: 500, then 501.
  id = 0;
  ASSERT_EQ(table.AddTransactionLogic(nullptr, "next", &id), kOk);
  EXPECT_EQ(id, 501);
}

}  // namespace
}  // namespace trelun
