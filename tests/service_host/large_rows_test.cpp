// Rows that need a table block larger than one 16 KiB cache block (their
// blocks are pieces of the cache's FIFO area): inserted, read back
// byte-equal, updated larger and smaller, deleted, and every acknowledged
// row found again after a clean restart and after both services are killed.
#include <gtest/gtest.h>
#include <mysql.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/tests/support/service_processes.h"
#include "tests/service_host/client_statements.h"

namespace trelun::e2e {
namespace {

class LargeRows : public ClientStatements {
 protected:
  MYSQL* Connect() {
    MYSQL* client = mysql_init(nullptr);
    if (mysql_real_connect(client, "127.0.0.1", "root", password_.c_str(), "shop", port_, nullptr, 0) == nullptr) {
      mysql_close(client);
      return nullptr;
    }
    return client;
  }
  // id -> (fill character, length) of every acknowledged row.
  void ExpectRows(const std::vector<std::pair<int, std::pair<char, int>>>& rows) {
    const ClientReply all = Run("SELECT COUNT(*) FROM big");
    ASSERT_EQ(all.error, 0u) << all.message;
    EXPECT_EQ(all.rows.at(0).at(0), std::to_string(rows.size()));
    for (const auto& [id, fill] : rows) {
      const std::string check = "SELECT LENGTH(t), MD5(t) = MD5(REPEAT('" + std::string(1, fill.first) + "', " +
                                std::to_string(fill.second) + ")) FROM big WHERE id = " + std::to_string(id);
      const ClientReply reply = Run(check);
      ASSERT_EQ(reply.error, 0u) << check << ": " << reply.message;
      ASSERT_EQ(reply.rows.size(), 1u) << check;
      EXPECT_EQ(reply.rows[0][0], std::to_string(fill.second)) << id;
      EXPECT_EQ(reply.rows[0][1], "1") << id;
    }
  }
  void Reconnect() {
    ASSERT_TRUE(WaitUntil([&] { return (client_ = Connect()) != nullptr; }));
    ASSERT_TRUE(WaitUntil([&] { return Run("SELECT COUNT(*) FROM big").error == 0; }));
  }
};

TEST_F(LargeRows, StoredReadChangedAndFoundAgainAfterARestart) {
  ASSERT_EQ(Run("CREATE TABLE big (id INT PRIMARY KEY, t LONGBLOB)").error, 0u);
  std::vector<std::pair<int, std::pair<char, int>>> rows = {
      {1, {'a', 20000}}, {2, {'b', 40000}}, {3, {'c', 60000}}, {4, {'d', 20000}}};
  for (const auto& [id, fill] : rows) {
    const std::string insert = "INSERT INTO big VALUES (" + std::to_string(id) + ", REPEAT('" +
                               std::string(1, fill.first) + "', " + std::to_string(fill.second) + "))";
    const ClientReply reply = Run(insert);
    ASSERT_EQ(reply.error, 0u) << insert << ": " << reply.message;
  }
  ExpectRows(rows);
  ASSERT_EQ(Run("UPDATE big SET t = REPEAT('e', 60000) WHERE id = 1").error, 0u);
  ASSERT_EQ(Run("UPDATE big SET t = REPEAT('f', 17000) WHERE id = 3").error, 0u);
  ASSERT_EQ(Run("DELETE FROM big WHERE id = 4").error, 0u);
  rows = {{1, {'e', 60000}}, {2, {'b', 40000}}, {3, {'f', 17000}}};
  ExpectRows(rows);

  mysql_close(client_);
  client_ = nullptr;
  ASSERT_EQ(Config("stop").exit_code, 0);
  const CommandResult start = Config("start");
  ASSERT_EQ(start.exit_code, 0) << start.output;
  Reconnect();
  ExpectRows(rows);
}

// After the clean restart the recovery takes back every statement of the
// online log and applies them again, the UPDATE that moved row 1 to a
// larger block among them, whose moved-to block still holds the bytes of
// the first application.
TEST_F(LargeRows, AcknowledgedRowsSurviveAKillAfterARestart) {
  ASSERT_EQ(Run("CREATE TABLE big (id INT PRIMARY KEY, t LONGBLOB)").error, 0u);
  ASSERT_EQ(Run("INSERT INTO big VALUES (1, REPEAT('a', 20000)), (2, REPEAT('b', 40000))").error, 0u);
  ASSERT_EQ(Run("UPDATE big SET t = REPEAT('e', 60000) WHERE id = 1").error, 0u);
  mysql_close(client_);
  client_ = nullptr;
  ASSERT_EQ(Config("stop").exit_code, 0);
  ASSERT_EQ(Config("start").exit_code, 0);
  Reconnect();
  std::vector<std::pair<int, std::pair<char, int>>> rows;
  ASSERT_EQ(Run("INSERT INTO big VALUES (5, REPEAT('g', 50000))").error, 0u);
  ASSERT_EQ(Run("UPDATE big SET t = REPEAT('h', 30000) WHERE id = 2").error, 0u);
  rows = {{1, {'e', 60000}}, {2, {'h', 30000}}, {5, {'g', 50000}}};
  mysql_close(client_);
  client_ = nullptr;
  platform::testing::KillServiceProcesses({"TrelunService", "TrelunStorage"});
  const CommandResult again = Config("start");
  ASSERT_EQ(again.exit_code, 0) << again.output;
  Reconnect();
  ExpectRows(rows);
}

}  // namespace
}  // namespace trelun::e2e
