// ALTER TABLE … MODIFY on a table of a few thousand rows with both
// services killed (SIGKILL) at a random moment of it: once started again
// the table is wholly the old one or wholly the new one — every row there
// once, found by its key — and an ALTER that was answered is the new one.
#include <gtest/gtest.h>
#include <mysql.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "platform/tests/support/service_processes.h"
#include "tests/service_host/client_statements.h"

namespace trelun::e2e {
namespace {

constexpr int kRows = 3000;
constexpr int kBatch = 500;

class AlterTableKill : public ClientStatements {
 protected:
  MYSQL* Connect() {
    MYSQL* client = mysql_init(nullptr);
    if (mysql_real_connect(client, "127.0.0.1", "root", password_.c_str(), "shop", port_, nullptr, 0) == nullptr) {
      mysql_close(client);
      return nullptr;
    }
    return client;
  }
  std::string One(const std::string& query) {
    const ClientReply reply = Run(query);
    EXPECT_EQ(reply.error, 0u) << query << ": " << reply.message;
    return reply.rows.empty() || reply.rows[0].empty() ? std::string() : reply.rows[0][0];
  }
};

TEST_F(AlterTableKill, ModifyKilledAtARandomMomentLeavesTheOldTableOrTheNew) {
  ASSERT_EQ(Run("CREATE TABLE t (id INT PRIMARY KEY, a INT, KEY ka (a))").error, 0u);
  for (int first = 1; first <= kRows; first += kBatch) {
    std::string insert = "INSERT INTO t VALUES ";
    for (int id = first; id < first + kBatch; ++id) {
      insert += (id > first ? "," : "") + ("(" + std::to_string(id) + "," + std::to_string(id * 7) + ")");
    }
    ASSERT_EQ(Run(insert).error, 0u);
  }
  const std::string sum = One("SELECT SUM(a) FROM t");
  std::random_device device;
  std::mt19937 random(device());
  // Up to the time a copy of the rows takes here, so that kills fall
  // before, inside and after it.
  std::uniform_int_distribution<int> delay_ms(0, 1500);

  std::atomic<bool> answered{false};
  std::thread alter([&] {
    MYSQL* other = Connect();
    if (other == nullptr) return;
    if (mysql_query(other, "ALTER TABLE t MODIFY a BIGINT") == 0) answered = true;
    mysql_close(other);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(random)));
  mysql_close(client_);
  client_ = nullptr;
  platform::testing::KillServiceProcesses({"TrelunService", "TrelunStorage"});
  alter.join();
  const bool was_answered = answered.load();

  const CommandResult start = Config("start");
  ASSERT_EQ(start.exit_code, 0) << start.output;
  ASSERT_TRUE(WaitUntil([&] { return (client_ = Connect()) != nullptr; }));
  ASSERT_TRUE(WaitUntil([&] { return Run("SELECT COUNT(*) FROM t").error == 0; }));

  const std::string shown = Run("SHOW CREATE TABLE t").rows.at(0).at(1);
  const bool is_new = shown.find("`a` bigint") != std::string::npos;
  EXPECT_TRUE(is_new || shown.find("`a` int(11)") != std::string::npos) << shown;
  if (was_answered) {
    EXPECT_TRUE(is_new) << "an answered ALTER came back undone";
  }
  EXPECT_EQ(One("SELECT COUNT(*) FROM t"), std::to_string(kRows));
  EXPECT_EQ(One("SELECT SUM(a) FROM t"), sum);
  for (const int id : {1, kRows / 2, kRows}) {
    EXPECT_EQ(One("SELECT id FROM t WHERE a = " + std::to_string(id * 7)), std::to_string(id)) << "by key ka";
    EXPECT_EQ(One("SELECT a FROM t WHERE id = " + std::to_string(id)), std::to_string(id * 7)) << "by primary key";
  }
  // The next ALTER of the table clears what the kill left beside it and runs.
  ASSERT_EQ(Run("ALTER TABLE t MODIFY a BIGINT").error, 0u);
  EXPECT_EQ(Run("SHOW TABLES").rows.size(), 1u);
  EXPECT_EQ(One("SELECT SUM(a) FROM t"), sum);
}

}  // namespace
}  // namespace trelun::e2e
