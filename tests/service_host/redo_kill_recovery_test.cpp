// Acknowledged work survives a kill -9, and nothing else comes back: both
// real services of a new instance, a cached table with a primary key and a
// secondary index, and libmariadb clients. A writer commits single-row
// INSERTs (autocommit) and records each acknowledged id; after a number of
// acknowledgements drawn at random per run, TrelunService, TrelunStorage or
// both are killed. In the wide form, rows are a few hundred bytes with a
// wide secondary key, so that the table and its indexes take new blocks
// and split between saves. Before the writer starts, committed multi-statement work
// (with an UPDATE and a DELETE), a rolled-back transaction and a
// transaction still open at the kill are set up. After the restart every
// acknowledged row is found by a full scan and by key through both indexes,
// and the rolled-back and open rows are absent. A start after the last
// recovery has nothing to do, and the auto-increment counter is past
// every replayed id, also after a multi-row INSERT of descending ids.
#include <gtest/gtest.h>
#include <mysql.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/tests/support/service_processes.h"
#include "server/host/start/recovery_hold.h"
#include "storage_service/memory/save_hold.h"
#include "tests/service_host/service_instance.h"

namespace trelun::e2e {
namespace {

constexpr const char* kRecoveredLine = "301000008";
constexpr const char* kNothingToDoLine = "301000001";
constexpr const char* kServerStartedLine = "10001001";

// The secondary key of a row: distinct from every id, so a lookup through
// it names one row.
int KeyOf(int id, int changes) { return 1000000 + id + changes * 500000; }

// The wide key of a row: unique, and long enough that a key block holds
// only a few dozen of them.
// At most this many wide keys fit one 16 KiB key block.
constexpr int kWideKeysPerLeaf = 16384 / 180;

// Without `wide`, a short unique text.
std::string PadOf(int id, bool wide) {
  return (wide ? std::string(180, static_cast<char>('a' + id % 26)) : std::string("p")) + std::to_string(id);
}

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
    if (hold_variable_ != nullptr) unsetenv(hold_variable_);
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
  // Client 0 in shop, once the restarted services answer table calls (a
  // persistence service started again loads its files while the server
  // refuses them); null after a failure.
  MYSQL* ConnectAfterRestart() {
    MYSQL*& check = Client(0);
    check = ConnectWhenUp();
    EXPECT_NE(check, nullptr) << FilesText(LogFolder(), "");
    if (check == nullptr) return nullptr;
    EXPECT_EQ(Run(check, "USE shop"), 0u);
    EXPECT_TRUE(WaitUntil([&] { return Run(check, "SELECT COUNT(*) FROM t") == 0; })) << mysql_error(check);
    return HasFailure() ? nullptr : check;
  }

  // Starts a new instance whose services see `variable` naming the hold
  // folder `name` (*hold), and makes table t of database shop through
  // Client(0).
  void StartShopWithHold(const char* variable, const char* name, std::string* hold) {
    *hold = home_ + name + "/";
    ASSERT_TRUE(std::filesystem::create_directories(*hold));
    ASSERT_EQ(setenv(variable, hold->c_str(), 1), 0);
    hold_variable_ = variable;
    ASSERT_EQ(Config("start").exit_code, 0);
    MYSQL*& a = Client(0);
    a = ConnectWhenUp();
    ASSERT_NE(a, nullptr);
    for (const char* statement :
         {"ALTER SYSTEM ADD TABLEFILE 'tables.dbf' TABLESPACE 'Tables' 64M",
          "ALTER SYSTEM ADD INDEXFILE 'keys.dbf' TABLESPACE 'Keys' 64M", "CREATE DATABASE shop", "USE shop",
          "CREATE TABLE t (id INT NOT NULL AUTO_INCREMENT, v INT NOT NULL, name VARCHAR(24), "
          "pad VARCHAR(200) NOT NULL, PRIMARY KEY (id), KEY kv (v))"}) {
      ASSERT_EQ(Run(a, statement), 0u) << statement << ": " << mysql_error(a);
    }
  }

  // Kills at random moments of a stream of acknowledged INSERTs, each
  // kind of kill twice, and the restarts after them; with the wide key
  // indexed (kpad), its tree splits between the kills.
  void KillCases(bool wide);

  // Rows that must be there after the restart: id → secondary key.
  std::map<int, int> expected_;
  // Rows that must not be there.
  std::set<int> absent_;
  MYSQL* clients_[3] = {nullptr, nullptr, nullptr};
  const char* hold_variable_ = nullptr;
};

// The values of row `id` as it is first inserted.
std::string RowValues(int id, bool wide) {
  return "(" + std::to_string(id) + ", " + std::to_string(KeyOf(id, 0)) + ", 'row " + std::to_string(id) + "', '" +
         PadOf(id, wide) + "')";
}

// One acknowledged autocommit INSERT after the other, from id `first` on,
// until a statement fails (the kill) or it is told to stop.
class RowWriter {
 public:
  RowWriter(std::function<MYSQL*()> connect, int first, bool wide)
      : thread_([this, connect = std::move(connect), first, wide] {
          MYSQL* w = connect();
          if (w == nullptr || mysql_query(w, "USE shop") != 0) {
            if (w != nullptr) mysql_close(w);
            return;
          }
          for (int id = first; !stop_; ++id) {
            sent_ = id;
            if (mysql_query(w, ("INSERT INTO t VALUES " + RowValues(id, wide)).c_str()) != 0) break;
            const std::lock_guard<std::mutex> hold(lock_);
            acknowledged_.push_back(id);
          }
          mysql_close(w);
        }) {}
  ~RowWriter() {
    stop_ = true;
    Join();
  }
  RowWriter(const RowWriter&) = delete;
  RowWriter& operator=(const RowWriter&) = delete;

  size_t AcknowledgedCount() {
    const std::lock_guard<std::mutex> hold(lock_);
    return acknowledged_.size();
  }
  // Waits until a statement has failed.
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  // After Join: the acknowledged ids, and the last one sent.
  const std::vector<int>& acknowledged() const { return acknowledged_; }
  int sent() const { return sent_.load(); }
  bool SentWasAcknowledged() const {
    return std::find(acknowledged_.begin(), acknowledged_.end(), sent()) != acknowledged_.end();
  }

 private:
  std::mutex lock_;
  std::vector<int> acknowledged_;
  std::atomic<int> sent_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Checks the table against the expectation: the full scan gives exactly the
// expected rows (and perhaps the one insert in flight at the kill), each
// expected row is found by its id and by its secondary key, and each
// absent row by neither.
void CheckRows(MYSQL* client, const std::map<int, int>& expected, const std::set<int>& absent, int in_flight,
               bool wide) {
  unsigned error = 0;
  const std::string scan =
      std::string("SELECT id FROM t IGNORE INDEX (PRIMARY, kv") + (wide ? ", kpad)" : ")");
  std::vector<long long> scanned = Column(client, scan, &error);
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
    EXPECT_EQ(Column(client, "SELECT id FROM t WHERE pad = '" + PadOf(id, wide) + "'", &error),
              std::vector<long long>{id})
        << "by wide key";
    EXPECT_EQ(error, 0u);
  }
  for (const int id : absent) {
    EXPECT_TRUE(Column(client, "SELECT id FROM t WHERE id = " + std::to_string(id), &error).empty())
        << "row " << id << " came back";
    EXPECT_TRUE(
        Column(client, "SELECT id FROM t WHERE v = " + std::to_string(KeyOf(id, 0)), &error).empty())
        << "the key of row " << id << " came back";
    EXPECT_TRUE(Column(client, "SELECT id FROM t WHERE pad = '" + PadOf(id, wide) + "'", &error).empty())
        << "the wide key of row " << id << " came back";
  }
}

TEST_F(RedoKillRecovery, AcknowledgedWorkSurvivesAKillAndNothingElseComesBack) { KillCases(false); }

// The wide form: a leaf split's new block can reach the disk after a block
// that already links to it (the split's blocks are handed over as the
// transactions that hold them end, in no order between them); the start
// after a kill in between finds the tree damaged and rebuilds the index
// from its table before recovery reads it. Wide rows fill their blocks, so
// statements compact them, and a replay brings each block to the round its
// statement saw.
TEST_F(RedoKillRecovery, AKillBetweenTheBlocksOfASplitKeepsTheTreeReadable) { KillCases(true); }

void RedoKillRecovery::KillCases(bool wide) {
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
  ASSERT_EQ(Run(setup, std::string("CREATE TABLE shop.t (id INT NOT NULL AUTO_INCREMENT, v INT NOT NULL, "
                                   "name VARCHAR(24), pad VARCHAR(200) NOT NULL, PRIMARY KEY (id), KEY kv (v)") +
                           (wide ? ", KEY kpad (pad))" : ")")),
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
      // The first kill comes only once the wide key's root has split: its
      // leaf holds at most kWideKeysPerLeaf keys, and the writer's rows
      // alone are past that (later runs find the table bigger still).
      const int kill_after = std::uniform_int_distribution<int>(wide && run == 0 ? kWideKeysPerLeaf + 1 : 1, 300)(random);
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
      const auto insert = [wide](int id) { return "INSERT INTO t VALUES " + RowValues(id, wide); };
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

      RowWriter writer([this] { return Connect(); }, base + 100, wide);
      ASSERT_TRUE(WaitUntil([&] { return static_cast<int>(writer.AcknowledgedCount()) >= kill_after; }));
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
      writer.Join();  // its statement in flight fails with the connection
      for (MYSQL*& client : clients_) {
        if (client != nullptr) mysql_close(client);
        client = nullptr;
      }
      for (const int id : writer.acknowledged()) expected_[id] = KeyOf(id, 0);
      const int in_flight = writer.sent();
      if (writer.SentWasAcknowledged()) FAIL() << "the writer ended without a failed statement";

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
      MYSQL* check = ConnectAfterRestart();
      ASSERT_NE(check, nullptr);
      CheckRows(check, expected_, absent_, in_flight, wide);
      if (HasFailure()) return;
      absent_.insert(in_flight);
      ASSERT_EQ(Run(check, "DELETE FROM t WHERE id = " + std::to_string(in_flight)), 0u) << mysql_error(check);
    }
  }
  EXPECT_GE(Count(kRecoveredLine), 1u) << "recovery replayed the log at least once";

  // The last change: one INSERT of the table's highest ids, the highest
  // first. Replaying it must leave the counter past both, not past the
  // last row's.
  const int top = (run + 1) * 10000;
  ASSERT_EQ(Run(Client(0), "INSERT INTO t VALUES " + RowValues(top + 2, wide) + ", " + RowValues(top + 1, wide)), 0u)
      << mysql_error(Client(0));
  expected_[top + 2] = KeyOf(top + 2, 0);
  expected_[top + 1] = KeyOf(top + 1, 0);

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
  CheckRows(Client(0), expected_, absent_, 0, wide);
  // The counter was carried past every replayed id: a generated one is new.
  ASSERT_EQ(Run(Client(0), "INSERT INTO t (v, name, pad) VALUES (7, 'generated', 'generated')"), 0u)
      << mysql_error(Client(0));
  EXPECT_GT(mysql_insert_id(Client(0)), static_cast<uint64_t>(expected_.rbegin()->first));
}

// A kill of TrelunStorage in the middle of a save: the save has written
// blocks of the system file (new table definitions among them) but not
// its head and map, decided by the hold the save reports, never by time.
// After the restart every acknowledged row and table is there, and what
// was open at the kill is not.
TEST_F(RedoKillRecovery, AKillInTheMiddleOfASaveKeepsAcknowledgedWork) {
  std::string hold;
  ASSERT_NO_FATAL_FAILURE(StartShopWithHold(storage_service::kHoldSaveVariable, "hold-save", &hold));
  MYSQL*& a = Client(0);
  for (int id = 1; id <= 50; ++id) {
    ASSERT_EQ(Run(a, "INSERT INTO t VALUES " + RowValues(id, false)), 0u) << mysql_error(a);
    expected_[id] = KeyOf(id, 0);
  }
  MYSQL*& b = Client(1);
  b = Connect();
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(Run(b, "USE shop"), 0u);
  ASSERT_EQ(Run(b, "BEGIN"), 0u);
  ASSERT_EQ(Run(b, "INSERT INTO t VALUES " + RowValues(90, false)), 0u) << mysql_error(b);
  absent_.insert(90);
  // Armed: the next save that writes blocks of the system file holds. A new
  // table gives it some (its statements may wait for the held save
  // themselves: then they fail with the kill), and rows go on meanwhile.
  std::ofstream(hold + "hold") << "hold\n";
  RowWriter writer([this] { return Connect(); }, 100, false);
  std::atomic<bool> table_made{false};
  std::atomic<bool> table_filled{false};
  std::thread definer([&] {
    MYSQL* c = Connect();
    if (c == nullptr) return;
    if (Run(c, "USE shop") == 0 && Run(c, "CREATE TABLE u (id INT NOT NULL, PRIMARY KEY (id))") == 0) {
      table_made = true;
      table_filled = Run(c, "INSERT INTO u VALUES (1), (2)") == 0;
    }
    mysql_close(c);
  });
  const bool held = WaitUntil([&] { return std::filesystem::exists(hold + "held"); });
  platform::testing::KillServiceProcesses({"TrelunStorage"});
  writer.Join();
  definer.join();
  std::filesystem::remove(hold + "hold");  // the restarted service saves freely
  ASSERT_TRUE(held) << "no save held: " << FilesText(LogFolder(), "");
  for (MYSQL*& client : clients_) {
    if (client != nullptr) mysql_close(client);
    client = nullptr;
  }
  for (const int id : writer.acknowledged()) expected_[id] = KeyOf(id, 0);
  const int in_flight = writer.SentWasAcknowledged() ? 0 : writer.sent();

  const CommandResult start = Config("start");
  ASSERT_EQ(start.exit_code, 0) << start.output << FilesText(LogFolder(), "");
  MYSQL* check = ConnectAfterRestart();
  ASSERT_NE(check, nullptr);
  CheckRows(check, expected_, absent_, in_flight, false);
  unsigned error = 0;
  const std::vector<long long> u_rows = Column(check, "SELECT id FROM u ORDER BY id", &error);
  if (table_made) {
    EXPECT_EQ(error, 0u) << "an acknowledged table is gone: " << mysql_error(check);
  }
  if (table_filled) {
    EXPECT_EQ(u_rows, (std::vector<long long>{1, 2}));
  }
}

}  // namespace
}  // namespace trelun::e2e

namespace trelun::e2e {
namespace {

// A kill in the middle of recovery itself: both services are killed with
// committed work beyond the saved points (a transaction open since before
// it keeps the points behind), the start holds once every statement is
// taken back and a random number of them are applied again, with what the
// passes changed written to disk, and TrelunStorage and the recovering
// server are killed there (by the hold's state, never by time). The next
// start recovers again from that disk: every acknowledged row is there by
// scan and through both keys, the rolled-back and open rows are not, and
// the start after that has nothing to do.
TEST_F(RedoKillRecovery, AKillDuringRecoveryLeavesTheNextStartToFinishIt) {
  std::random_device device;
  const unsigned seed = device();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::string hold;
  ASSERT_NO_FATAL_FAILURE(StartShopWithHold(kHoldRecoveryVariable, "hold-recovery", &hold));
  MYSQL*& a = Client(0);
  MYSQL*& open = Client(1);
  open = Connect();
  ASSERT_NE(open, nullptr);
  ASSERT_EQ(Run(open, "USE shop"), 0u);
  ASSERT_EQ(Run(open, "BEGIN"), 0u);
  ASSERT_EQ(Run(open, "INSERT INTO t VALUES " + RowValues(5, false)), 0u) << mysql_error(open);
  absent_.insert(5);
  constexpr int kRows = 60;
  for (int id = 10; id < 10 + kRows; ++id) {
    ASSERT_EQ(Run(a, "INSERT INTO t VALUES " + RowValues(id, false)), 0u) << mysql_error(a);
    expected_[id] = KeyOf(id, 0);
  }
  // Work of several statements: an UPDATE of a key, a DELETE, a savepoint
  // taken back, and a transaction rolled back.
  for (const std::string& statement :
       {std::string("BEGIN"), "UPDATE t SET v = " + std::to_string(KeyOf(11, 1)) + " WHERE id = 11",
        std::string("DELETE FROM t WHERE id = 12"), std::string("SAVEPOINT s"),
        "UPDATE t SET v = " + std::to_string(KeyOf(11, 2)) + " WHERE id = 11", std::string("DELETE FROM t WHERE id = 13"),
        std::string("ROLLBACK TO SAVEPOINT s"), std::string("COMMIT"), std::string("BEGIN"),
        "INSERT INTO t VALUES " + RowValues(90, false), std::string("DELETE FROM t WHERE id = 14"),
        std::string("ROLLBACK")}) {
    ASSERT_EQ(Run(a, statement), 0u) << statement << ": " << mysql_error(a);
  }
  expected_[11] = KeyOf(11, 1);
  expected_.erase(12);
  absent_.insert({12, 90});

  // Held after a number of statements applied again; the committed ones
  // since the open transaction began are more than that.
  const int apply_before_hold = std::uniform_int_distribution<int>(0, kRows / 2)(random);
  SCOPED_TRACE("held after " + std::to_string(apply_before_hold) + " statements applied");
  std::ofstream(hold + "hold") << apply_before_hold << "\n";
  for (MYSQL*& client : clients_) {
    if (client != nullptr) mysql_close(client);
    client = nullptr;
  }
  platform::testing::KillServiceProcesses({"TrelunService", "TrelunStorage"});
  // The start waits for a server that holds: it is judged by the hold.
  std::thread held_start([this] { (void)Config("start"); });
  const bool held = WaitUntil([&] { return std::filesystem::exists(hold + "held"); });
  // Freed before the kill, so that a server started again recovers whole.
  std::filesystem::remove(hold + "hold");
  platform::testing::KillServiceProcesses({"TrelunService", "TrelunStorage"});
  held_start.join();
  ASSERT_TRUE(held) << FilesText(LogFolder(), "");
  EXPECT_EQ(Count(kRecoveredLine), 0u) << "the held recovery did not end";

  const size_t started = Count(kServerStartedLine);
  ASSERT_EQ(Config("start").exit_code, 0) << FilesText(LogFolder(), "");
  ASSERT_TRUE(WaitUntil([&] { return Count(kServerStartedLine) > started; })) << FilesText(LogFolder(), "");
  EXPECT_EQ(Count(kRecoveredLine), 1u) << FilesText(LogFolder(), "");
  MYSQL* check = ConnectAfterRestart();
  ASSERT_NE(check, nullptr);
  CheckRows(check, expected_, absent_, 0, false);
  mysql_close(Client(0));
  Client(0) = nullptr;

  // Recovered once: the next start after a kill finds nothing to do.
  const size_t nothing = Count(kNothingToDoLine);
  const size_t started_again = Count(kServerStartedLine);
  platform::testing::KillServiceProcesses({"TrelunService", "TrelunStorage"});
  ASSERT_EQ(Config("start").exit_code, 0);
  ASSERT_TRUE(WaitUntil([&] { return Count(kServerStartedLine) > started_again; }));
  EXPECT_EQ(Count(kRecoveredLine), 1u) << FilesText(LogFolder(), "");
  EXPECT_EQ(Count(kNothingToDoLine), nothing + 1);
  check = ConnectAfterRestart();
  ASSERT_NE(check, nullptr);
  CheckRows(check, expected_, absent_, 0, false);
}

}  // namespace
}  // namespace trelun::e2e
