// Sequences through the stock client: NEXTVAL hands out every value once,
// to two sessions at once, across a clean restart and across a kill of
// both services; CURRVAL is each session's own; and the refusals a user
// meets.
#include <gtest/gtest.h>
#include <mysql.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/tests/support/service_processes.h"
#include "tests/service_host/client_statements.h"

namespace trelun::e2e {
namespace {

class SequenceValues : public ClientStatements {
 protected:
  // `count` values of s taken on `client`, one statement each.
  static std::vector<int64_t> Take(MYSQL* client, int count) {
    std::vector<int64_t> values;
    for (int i = 0; i < count; ++i) {
      const ClientReply reply = Run(client, "SELECT s.NEXTVAL");
      if (reply.error != 0 || reply.rows.size() != 1) {
        ADD_FAILURE() << reply.error << " " << reply.message;
        break;
      }
      values.push_back(std::stoll(reply.rows[0][0]));
    }
    return values;
  }
};

TEST_F(SequenceValues, TwoSessionsTakeDistinctValuesThatOutliveARestartAndAKill) {
  Ok("CREATE SEQUENCE s START WITH 1 INCREMENT BY 1 CACHE 5");
  MYSQL* other = OtherClient();
  ASSERT_NE(other, nullptr);
  std::vector<int64_t> mine;
  std::vector<int64_t> theirs;
  std::thread second([&] { theirs = Take(other, 40); });
  mine = Take(client_, 40);
  second.join();
  std::set<int64_t> all(mine.begin(), mine.end());
  all.insert(theirs.begin(), theirs.end());
  ASSERT_EQ(all.size(), 80u) << "a value was handed out twice";
  EXPECT_EQ(*all.begin(), 1);
  EXPECT_EQ(*all.rbegin(), 80);

  ASSERT_NO_FATAL_FAILURE(RestartCleanly());
  for (int64_t v : Take(client_, 7)) EXPECT_TRUE(all.insert(v).second && v > 80) << v;

  const int64_t before_kill = *all.rbegin();
  mysql_close(client_);
  client_ = nullptr;
  platform::testing::KillServiceProcesses({"TrelunService", "TrelunStorage"});
  ASSERT_NO_FATAL_FAILURE(StartAndReconnect());
  const std::vector<int64_t> after = Take(client_, 12);
  ASSERT_EQ(after.size(), 12u);
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_GT(after[i], before_kill) << "a value handed out before the kill came again";
    if (i > 0) {
      EXPECT_EQ(after[i], after[i - 1] + 1);
    }
  }
}

// CURRVAL gives the value this session took last, whatever another
// session took since; before the session's first NEXTVAL there is none.
TEST_F(SequenceValues, CurrvalIsTheSessionsOwnLastValue) {
  Ok("CREATE SEQUENCE s START WITH 10 INCREMENT BY 5");
  MYSQL* other = OtherClient();
  ASSERT_NE(other, nullptr);
  const ClientReply early = Run("SELECT s.CURRVAL");
  EXPECT_NE(early.error, 0u);
  EXPECT_NE(early.message.find("CURRVAL"), std::string::npos) << early.message;
  EXPECT_EQ(One("SELECT s.NEXTVAL"), "10");
  EXPECT_EQ(Answer(Run(other, "SELECT s.NEXTVAL, s.CURRVAL")), "15|15");
  EXPECT_EQ(One("SELECT s.CURRVAL"), "10");
  EXPECT_EQ(Answer(Run(other, "SELECT s.CURRVAL")), "15");
}

// NEXTVAL where a value is written and read: in INSERT values, once per
// row of a SELECT, in a WHERE; and the refusals.
TEST_F(SequenceValues, ValuesGoWhereverAnExpressionGoes) {
  Ok("CREATE SEQUENCE ids");
  Ok("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(10))");
  Ok("INSERT INTO t VALUES (ids.NEXTVAL, 'a')");
  Ok("INSERT INTO t VALUES (ids.NEXTVAL, 'b'), (ids.NEXTVAL, 'c')");
  EXPECT_EQ(Answer(Run("SELECT id, v FROM t ORDER BY id")), "1|a;2|b;3|c");
  EXPECT_EQ(Answer(Run("SELECT v FROM t WHERE id = ids.CURRVAL")), "c");
  EXPECT_EQ(Answer(Run("SELECT ids.NEXTVAL, v FROM t ORDER BY v")), "4|a;5|b;6|c");
  EXPECT_EQ(One("SELECT ids.NEXTVAL + 100"), "107");

  EXPECT_NE(Run("SELECT nothing.NEXTVAL").error, 0u);
  EXPECT_NE(Run("SELECT ids.LASTVAL").error, 0u);
  EXPECT_NE(Run("CREATE SEQUENCE ids").error, 0u);
  Ok("CREATE SEQUENCE small MAXVALUE 2");
  EXPECT_EQ(One("SELECT small.NEXTVAL"), "1");
  EXPECT_EQ(One("SELECT small.NEXTVAL"), "2");
  const ClientReply used_up = Run("SELECT small.NEXTVAL");
  EXPECT_NE(used_up.error, 0u);
  EXPECT_NE(used_up.message.find("maximum"), std::string::npos) << used_up.message;
  Ok("CREATE SEQUENCE ring MINVALUE 1 MAXVALUE 2 CYCLE");
  EXPECT_EQ(One("SELECT ring.NEXTVAL"), "1");
  EXPECT_EQ(One("SELECT ring.NEXTVAL"), "2");
  EXPECT_EQ(One("SELECT ring.NEXTVAL"), "1");

  Ok("DROP SEQUENCE ids");
  EXPECT_NE(Run("SELECT ids.NEXTVAL").error, 0u);
  Ok("DROP SEQUENCE IF EXISTS ids");
}

}  // namespace
}  // namespace trelun::e2e
