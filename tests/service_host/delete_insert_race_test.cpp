// Many clients delete and insert again the same few keys of a cached table
// in transactions, as sysbench's write-only run does when two of its
// threads pick one id: a DELETE that waited for another session's delete
// and re-insert of its row answers with the rows it deleted, or a deadlock
// to retry, never an error of the row's storage; and in the end every key
// is in the table once, with its secondary key agreeing.
#include <gtest/gtest.h>
#include <mysql.h>

#include <atomic>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/service_host/client_statements.h"

namespace trelun::e2e {
namespace {

constexpr int kClients = 16;
constexpr int kKeys = 24;
constexpr int kRoundsPerClient = 120;

class DeleteInsertRace : public ClientStatements {};

// A retryable answer: a deadlock victim, a lock wait that ran out, or a
// statement whose rows kept changing under it (all rolled back).
bool Retryable(unsigned error) { return error == 1213 || error == 1205; }

TEST_F(DeleteInsertRace, ConcurrentDeletesAndReinsertsOfOneKeyKeepTheTableWhole) {
  ASSERT_EQ(Run("CREATE TABLE r (id INT PRIMARY KEY, k INT, c VARCHAR(120), KEY k (k))").error, 0u);
  std::string insert = "INSERT INTO r VALUES ";
  for (int i = 0; i < kKeys; ++i) insert += (i > 0 ? ",(" : "(") + std::to_string(i) + "," + std::to_string(i) + ",'c')";
  ASSERT_EQ(Run(insert).error, 0u);

  std::mutex lock;
  std::set<std::string> failures;
  std::atomic<int> committed{0};
  std::vector<std::thread> clients;
  for (int n = 0; n < kClients; ++n) {
    clients.emplace_back([&, n] {
      MYSQL* client = Connect();
      if (client == nullptr) {
        std::lock_guard hold(lock);
        failures.insert("no connection");
        return;
      }
      std::mt19937 random(static_cast<unsigned>(n));
      for (int round = 0; round < kRoundsPerClient; ++round) {
        const std::string id = std::to_string(random() % kKeys);
        const std::string other = std::to_string(random() % kKeys);
        const std::string statements[] = {
            "BEGIN",
            "UPDATE r SET k = k + 1 WHERE id = " + other,
            "DELETE FROM r WHERE id = " + id,
            "INSERT INTO r VALUES (" + id + "," + std::to_string(round) + ",'client " + std::to_string(n) + "')",
            "COMMIT",
        };
        bool done = true;
        for (const std::string& statement : statements) {
          const ClientReply reply = Run(client, statement);
          if (reply.error == 0) continue;
          done = false;
          if (!Retryable(reply.error)) {
            std::lock_guard hold(lock);
            failures.insert(statement.substr(0, 6) + ": " + std::to_string(reply.error) + " " + reply.message);
          }
          (void)Run(client, "ROLLBACK");
          break;
        }
        if (done) committed.fetch_add(1);
      }
      mysql_close(client);
    });
  }
  for (std::thread& client : clients) client.join();
  EXPECT_TRUE(failures.empty()) << *failures.begin();
  EXPECT_GT(committed.load(), 0);
  EXPECT_EQ(One("SELECT COUNT(*) FROM r"), std::to_string(kKeys));
  EXPECT_EQ(One("SELECT COUNT(DISTINCT id) FROM r"), std::to_string(kKeys));
  EXPECT_EQ(One("SELECT COUNT(*) FROM r FORCE INDEX (k) WHERE k IS NOT NULL"), std::to_string(kKeys));
}

}  // namespace
}  // namespace trelun::e2e
