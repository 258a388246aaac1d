// Acknowledged work survives a kill -9, and nothing else comes back: both
// real services of a new instance, a cached table with a primary key and a
// secondary index, and libmariadb clients. A writer commits single-row
// INSERTs (autocommit) and records each acknowledged id; after a number of
// acknowledgements drawn at random per run, TrelunService, TrelunStorage or
// both are killed. Before the writer starts, committed multi-statement work
// (with an UPDATE and a DELETE), a rolled-back transaction and a
// transaction still open at the kill are set up. After the restart every
// acknowledged row is found by a full scan and by key through both indexes,
// and the rolled-back and open rows are absent. A start after the last
// recovery has nothing to do, and the auto-increment counter is past
// every replayed id.
#include <gtest/gtest.h>
#include <mysql.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/tests/support/service_processes.h"
#include "tests/service_host/service_instance.h"

namespace trelun::e2e {
namespace {

constexpr const char* kRecoveredLine = "301000008";
constexpr const char* kNothingToDoLine = "301000001";
constexpr const char* kServerStartedLine = "10001001";

// The secondary key of a row: distinct from every id, so a lookup through
// it names one row.
int KeyOf(int id, int changes) { return 1000000 + id + changes * 500000; }

struct KillCase {
  const char* name;
  std::vector<const char*> services;
};

// The first column of every row of the query, as numbers.
std::vector<long long> Column(MYSQL* client, const std::string& query, unsigned* error) {
  std::vector<long long> values;
  *error = 0;
  if (mysql_query(client, query.c_str()) != 0) {
    *error = mysql_errno(client);
    return values;
  }
  MYSQL_RES* result = mysql_store_result(client);
  if (result == nullptr) return values;
  while (MYSQL_ROW row = mysql_fetch_row(result)) values.push_back(row[0] != nullptr ? std::stoll(row[0]) : -1);
  mysql_free_result(result);
  return values;
}
class RedoKillRecovery : public ServiceInstance {
 protected:
  void TearDown() override {
    for (MYSQL*& client : clients_) {
      if (client != nullptr) mysql_close(client);
      client = nullptr;
    }
    ServiceInstance::TearDown();
  }

  MYSQL* Connect() {
    MYSQL* client = mysql_init(nullptr);
    if (mysql_real_connect(client, "127.0.0.1", "root", password_.c_str(), nullptr, port_, nullptr, 0) == nullptr) {
      mysql_close(client);
      return nullptr;
    }
    return client;
  }
  // A client once the server answers (after a restart, once recovery is over).
  MYSQL* ConnectWhenUp() {
    MYSQL* client = nullptr;
    (void)WaitUntil([&] { return (client = Connect()) != nullptr; });
    return client;
  }
  static unsigned Run(MYSQL* client, const std::string& statement) {
    if (mysql_query(client, statement.c_str()) == 0) {
      if (MYSQL_RES* rows = mysql_store_result(client); rows != nullptr) mysql_free_result(rows);
      return 0;
    }
    return mysql_errno(client);
  }
  size_t Count(const char* code) {
    const std::string text = FilesText(LogFolder(), "");
    size_t n = 0;
    for (size_t at = text.find(code); at != std::string::npos; at = text.find(code, at + 1)) ++n;
    return n;
  }
  MYSQL*& Client(size_t i) { return clients_[i]; }

  // Rows that must be there after the restart: id → secondary key.
  std::map<int, int> expected_;
  // Rows that must not be there.
  std::set<int> absent_;
  MYSQL* clients_[3] = {nullptr, nullptr, nullptr};
};

// Checks the table against the expectation: the full scan gives exactly the
// expected rows (and perhaps the one insert in flight at the kill), each
// expected row is found by its id and by its secondary key, and each
// absent row by neither.
void CheckRows(MYSQL* client, const std::map<int, int>& expected, const std::set<int>& absent, int in_flight) {
  unsigned error = 0;
  std::vector<long long> scanned = Column(client, "SELECT id FROM t IGNORE INDEX (PRIMARY, kv)", &error);
  ASSERT_EQ(error, 0u) << mysql_error(client);
  std::set<long long> found(scanned.begin(), scanned.end());
  EXPECT_EQ(found.size(), scanned.size()) << "a row is there twice";
  if (in_flight != 0) found.erase(in_flight);  // sent, never acknowledged: either way is right
  std::set<long long> wanted;
  for (const auto& [id, key] : expected) wanted.insert(id);
  std::string missing, extra;
  for (const long long id : wanted) {
    if (found.count(id) == 0) missing += " " + std::to_string(id);
  }
  for (const long long id : found) {
    if (wanted.count(id) == 0) extra += " " + std::to_string(id);
  }
  EXPECT_TRUE(missing.empty() && extra.empty()) << "missing:" << missing << "; not expected:" << extra;
  for (const auto& [id, key] : expected) {
    EXPECT_EQ(Column(client, "SELECT id FROM t WHERE id = " + std::to_string(id), &error),
              std::vector<long long>{id})
        << "by primary key";
    EXPECT_EQ(Column(client, "SELECT id FROM t WHERE v = " + std::to_string(key), &error),
              std::vector<long long>{id})
        << "by secondary key " << key;
    EXPECT_EQ(error, 0u);
  }
  for (const int id : absent) {
    EXPECT_TRUE(Column(client, "SELECT id FROM t WHERE id = " + std::to_string(id), &error).empty())
        << "row " << id << " came back";
    EXPECT_TRUE(
        Column(client, "SELECT id FROM t WHERE v = " + std::to_string(KeyOf(id, 0)), &error).empty())
        << "the key of row " << id << " came back";
  }
}

TEST_F(RedoKillRecovery, AcknowledgedWorkSurvivesAKillAndNothingElseComesBack) {
  std::random_device device;
  const unsigned seed = device();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));

  ASSERT_EQ(Config("start").exit_code, 0);
  MYSQL*& setup = Client(0);
  setup = ConnectWhenUp();
  ASSERT_NE(setup, nullptr);
  ASSERT_EQ(Run(setup, "ALTER SYSTEM ADD TABLEFILE 'tables.dbf' TABLESPACE 'Tables' 64M"), 0u) << mysql_error(setup);
  ASSERT_EQ(Run(setup, "ALTER SYSTEM ADD INDEXFILE 'keys.dbf' TABLESPACE 'Keys' 64M"), 0u) << mysql_error(setup);
  ASSERT_EQ(Run(setup, "CREATE DATABASE shop"), 0u);
  ASSERT_EQ(Run(setup, "CREATE TABLE shop.t (id INT NOT NULL AUTO_INCREMENT, v INT NOT NULL, name VARCHAR(24), PRIMARY KEY (id), "
                       "KEY kv (v))"),
            0u)
      << mysql_error(setup);

  const KillCase cases[] = {
      {"TrelunService", {"TrelunService"}},
      {"TrelunStorage", {"TrelunStorage"}},
      {"both", {"TrelunService", "TrelunStorage"}},
  };
  constexpr int kRunsPerCase = 2;
  int run = 0;
  for (const KillCase& c : cases) {
    for (int repeat = 0; repeat < kRunsPerCase; ++repeat, ++run) {
      const int kill_after = std::uniform_int_distribution<int>(1, 80)(random);
      SCOPED_TRACE(std::string("kill ") + c.name + " after " + std::to_string(kill_after) + " acknowledgements");
      const int base = (run + 1) * 10000;
      MYSQL*& a = Client(0);
      MYSQL*& b = Client(1);
      if (a == nullptr) a = ConnectWhenUp();
      ASSERT_NE(a, nullptr);
      ASSERT_EQ(Run(a, "USE shop"), 0u);
      b = Connect();
      ASSERT_NE(b, nullptr);
      ASSERT_EQ(Run(b, "USE shop"), 0u);
      const auto insert = [](int id) {
        return "INSERT INTO t VALUES (" + std::to_string(id) + ", " + std::to_string(KeyOf(id, 0)) + ", 'row " +
               std::to_string(id) + "')";
      };
      // Committed work of several statements, with an UPDATE and a DELETE.
      ASSERT_EQ(Run(a, "BEGIN"), 0u);
      for (int id = base + 1; id <= base + 4; ++id) ASSERT_EQ(Run(a, insert(id)), 0u) << mysql_error(a);
      ASSERT_EQ(Run(a, "UPDATE t SET v = " + std::to_string(KeyOf(base + 2, 1)) + " WHERE id = " +
                           std::to_string(base + 2)),
                0u)
          << mysql_error(a);
      ASSERT_EQ(Run(a, "DELETE FROM t WHERE id = " + std::to_string(base + 3)), 0u) << mysql_error(a);
      ASSERT_EQ(Run(a, "COMMIT"), 0u) << mysql_error(a);
      expected_[base + 1] = KeyOf(base + 1, 0);
      expected_[base + 2] = KeyOf(base + 2, 1);
      expected_[base + 4] = KeyOf(base + 4, 0);
      absent_.insert(base + 3);
      // Autocommit UPDATE and DELETE of rows committed in an earlier run.
      if (run > 0) {
        const int earlier = run * 10000;
        ASSERT_EQ(Run(a, "UPDATE t SET v = " + std::to_string(KeyOf(earlier + 4, 1)) + " WHERE id = " +
                             std::to_string(earlier + 4)),
                  0u)
            << mysql_error(a);
        expected_[earlier + 4] = KeyOf(earlier + 4, 1);
        ASSERT_EQ(Run(a, "DELETE FROM t WHERE id = " + std::to_string(earlier + 1)), 0u) << mysql_error(a);
        expected_.erase(earlier + 1);
        absent_.insert(earlier + 1);
      }
      // Rolled back, and open at the kill.
      ASSERT_EQ(Run(a, "BEGIN"), 0u);
      ASSERT_EQ(Run(a, insert(base + 10)), 0u) << mysql_error(a);
      ASSERT_EQ(Run(a, insert(base + 11)), 0u) << mysql_error(a);
      ASSERT_EQ(Run(a, "ROLLBACK"), 0u) << mysql_error(a);
      absent_.insert({base + 10, base + 11});
      ASSERT_EQ(Run(b, "BEGIN"), 0u);
      ASSERT_EQ(Run(b, insert(base + 20)), 0u) << mysql_error(b);
      ASSERT_EQ(Run(b, "UPDATE t SET name = 'open' WHERE id = " + std::to_string(base + 1)), 0u) << mysql_error(b);
      ASSERT_EQ(Run(b, insert(base + 21)), 0u) << mysql_error(b);
      absent_.insert({base + 20, base + 21});

      // The writer: one acknowledged INSERT after the other.
      std::mutex lock;
      std::vector<int> acknowledged;
      std::atomic<int> sent{0};
      std::thread writer([&] {
        MYSQL* w = Connect();
        if (w == nullptr || Run(w, "USE shop") != 0) return;
        for (int id = base + 100;; ++id) {
          sent = id;
          if (Run(w, insert(id)) != 0) break;
          const std::lock_guard<std::mutex> hold(lock);
          acknowledged.push_back(id);
        }
        mysql_close(w);
      });
      ASSERT_TRUE(WaitUntil([&] {
        const std::lock_guard<std::mutex> hold(lock);
        return static_cast<int>(acknowledged.size()) >= kill_after;
      }));
      const pid_t server = StatusOf("TrelunService").process.pid;
      const size_t started = Count(kServerStartedLine);
      switch (c.services.size()) {
        case 1:
          platform::testing::KillServiceProcesses({c.services[0]});
          break;
        default:
          platform::testing::KillServiceProcesses({"TrelunService", "TrelunStorage"});
          break;
      }
      writer.join();  // its statement in flight fails with the connection
      for (MYSQL*& client : clients_) {
        if (client != nullptr) mysql_close(client);
        client = nullptr;
      }
      for (const int id : acknowledged) expected_[id] = KeyOf(id, 0);
      const int in_flight = sent.load();
      if (std::find(acknowledged.begin(), acknowledged.end(), in_flight) != acknowledged.end()) {
        FAIL() << "the writer ended without a failed statement";
      }

      // Start again as a user would: what was killed is started (a killed
      // server alone is started again by the persistence service).
      if (c.services.size() == 1 && std::string(c.services[0]) == "TrelunService") {
        ASSERT_TRUE(WaitForServerRestart(server)) << FilesText(LogFolder(), "");
      } else {
        const CommandResult start = Config("start");
        ASSERT_EQ(start.exit_code, 0) << start.output << FilesText(LogFolder(), "");
      }
      // A server whose persistence service was killed under it may go on
      // (it attaches to the restarted one) or start again; either way the
      // rows must be there once it answers.
      const bool server_killed = std::string(c.services[0]) == "TrelunService";
      if (server_killed) {
        ASSERT_TRUE(WaitUntil([&] { return Count(kServerStartedLine) > started; })) << FilesText(LogFolder(), "");
      }
      MYSQL*& check = Client(0);
      check = ConnectWhenUp();
      ASSERT_NE(check, nullptr) << FilesText(LogFolder(), "");
      ASSERT_EQ(Run(check, "USE shop"), 0u);
      // A persistence service started again loads its files while the
      // server refuses table calls: the rows are read once it answers.
      ASSERT_TRUE(WaitUntil([&] { return Run(check, "SELECT COUNT(*) FROM t") == 0; })) << mysql_error(check);
      CheckRows(check, expected_, absent_, in_flight);
      if (HasFailure()) return;
      absent_.insert(in_flight);
      ASSERT_EQ(Run(check, "DELETE FROM t WHERE id = " + std::to_string(in_flight)), 0u) << mysql_error(check);
    }
  }
  EXPECT_GE(Count(kRecoveredLine), 1u) << "recovery replayed the log at least once";

  // Killed once more after the last change, then started twice: the first
  // start may replay that change, the second has nothing to do.
  mysql_close(Client(0));
  Client(0) = nullptr;
  for (int start = 0; start < 2; ++start) {
    const size_t recovered = Count(kRecoveredLine);
    const size_t nothing = Count(kNothingToDoLine);
    const size_t started = Count(kServerStartedLine);
    platform::testing::KillServiceProcesses({"TrelunService", "TrelunStorage"});
    ASSERT_EQ(Config("start").exit_code, 0);
    ASSERT_TRUE(WaitUntil([&] { return Count(kServerStartedLine) > started; }));
    if (start == 1) {
      EXPECT_EQ(Count(kRecoveredLine), recovered) << FilesText(LogFolder(), "");
      EXPECT_EQ(Count(kNothingToDoLine), nothing + 1);
    }
  }
  Client(0) = ConnectWhenUp();
  ASSERT_NE(Client(0), nullptr);
  ASSERT_EQ(Run(Client(0), "USE shop"), 0u);
  CheckRows(Client(0), expected_, absent_, 0);
  // The counter was carried past every replayed id: a generated one is new.
  ASSERT_EQ(Run(Client(0), "INSERT INTO t (v, name) VALUES (7, 'generated')"), 0u) << mysql_error(Client(0));
  EXPECT_GT(mysql_insert_id(Client(0)), static_cast<uint64_t>(expected_.rbegin()->first));
}

}  // namespace
}  // namespace trelun::e2e
