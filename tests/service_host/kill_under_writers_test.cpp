// No acknowledged transaction is lost by a kill -9 of either service, and
// no transaction that was not acknowledged comes back in part. Both real
// services of a new instance, libmariadb clients, and several writer
// connections at once, each committing transactions of several statements:
// a multi-row INSERT, a one-row INSERT and an UPDATE of the writer's own
// tally row, so that the tally counts exactly the rows its committed
// transactions left. The writers record each COMMIT the server
// acknowledged. TrelunService and TrelunStorage are each killed ten
// times, in a random order and after a random number of acknowledgements;
// after each restart (a killed server is started again by the persistence
// service, a killed persistence service by `trelun-config start`) every
// acknowledged transaction is there whole, the one each writer had in
// flight is there whole or not at all, and nothing else is.
#include <gtest/gtest.h>
#include <mysql.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/service/process_identity.h"
#include "tests/service_host/kill_test_instance.h"

namespace trelun::e2e {
namespace {

constexpr int kWriters = 4;
// Rows one transaction inserts: a multi-row INSERT of three, then one more.
constexpr int kRowsPerTransaction = 4;
constexpr int kKillsPerService = 10;

// A transaction's number: the writer, then its own sequence.
long long TransactionOf(int writer, int sequence) { return static_cast<long long>(writer) * 1000000 + sequence; }

// Every row of a query as its first two columns, numbers.
std::vector<std::pair<long long, long long>> Pairs(MYSQL* client, const std::string& query, unsigned* error) {
  std::vector<std::pair<long long, long long>> pairs;
  *error = 0;
  if (mysql_query(client, query.c_str()) != 0) {
    *error = mysql_errno(client);
    return pairs;
  }
  MYSQL_RES* result = mysql_store_result(client);
  if (result == nullptr) return pairs;
  while (MYSQL_ROW row = mysql_fetch_row(result)) {
    pairs.emplace_back(row[0] != nullptr ? std::stoll(row[0]) : -1, row[1] != nullptr ? std::stoll(row[1]) : -1);
  }
  mysql_free_result(result);
  return pairs;
}

// One connection committing transactions one after the other until a
// statement fails (the kill) or it is told to stop.
class TransactionWriter {
 public:
  // `killed` is set just before the kill: a statement that fails before
  // then is a fault of its own.
  TransactionWriter(uint16_t port, std::string password, int writer, int first_sequence,
                    const std::atomic<bool>& killed)
      : writer_(writer), killed_(killed), thread_([this, port, password = std::move(password), first_sequence] {
          Loop(port, password, first_sequence);
        }) {}
  ~TransactionWriter() {
    stop_ = true;
    Join();
  }
  TransactionWriter(const TransactionWriter&) = delete;
  TransactionWriter& operator=(const TransactionWriter&) = delete;

  // Ends the loop after the transaction in hand.
  void Stop() { stop_ = true; }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  size_t AcknowledgedCount() const { return acknowledged_count_.load(); }
  // After Join.
  const std::vector<int>& acknowledged() const { return acknowledged_; }
  // The sequence sent and not acknowledged, 0 when none.
  int in_flight() const { return in_flight_; }
  // The failure that ended it when it came before the kill ("" otherwise).
  const std::string& early_failure() const { return early_failure_; }
  int next_sequence() const { return next_; }

 private:
  void Loop(uint16_t port, const std::string& password, int first_sequence) {
    MYSQL* client = ConnectTo(port, password, "bank");
    if (client == nullptr) {
      if (!killed_.load()) early_failure_ = "no connection";
      next_ = first_sequence;
      return;
    }
    int sequence = first_sequence;
    for (; !stop_; ++sequence) {
      const long long txn = TransactionOf(writer_, sequence);
      const std::string id = std::to_string(txn * 10);
      const std::string t = std::to_string(txn);
      const std::string statements[] = {
          "BEGIN",
          "INSERT INTO item (id, txn, note) VALUES (" + id + "+1, " + t + ", 'first of " + t + "'), (" + id + "+2, " +
              t + ", '第二 " + t + "'), (" + id + "+3, " + t + ", 'it''s the third')",
          "INSERT INTO item (id, txn, note) VALUES (" + id + "+4, " + t + ", NULL)",
          "UPDATE tally SET rows_in = rows_in + " + std::to_string(kRowsPerTransaction) + ", last_txn = " + t +
              " WHERE writer = " + std::to_string(writer_),
          "COMMIT",
      };
      in_flight_ = sequence;
      bool failed = false;
      for (const std::string& statement : statements) {
        if (const unsigned error = Execute(client, statement); error != 0) {
          if (!killed_.load()) early_failure_ = statement + ": " + std::to_string(error) + " " + mysql_error(client);
          failed = true;
          break;
        }
      }
      if (failed) break;
      acknowledged_.push_back(sequence);
      in_flight_ = 0;
      ++acknowledged_count_;
    }
    next_ = sequence + 1;
    mysql_close(client);
  }

  const int writer_;
  const std::atomic<bool>& killed_;
  std::vector<int> acknowledged_;
  std::atomic<size_t> acknowledged_count_{0};
  std::atomic<bool> stop_{false};
  int in_flight_ = 0;
  std::string early_failure_;
  int next_ = 1;
  std::thread thread_;
};

class KillUnderWriters : public KillTestInstance {
 protected:
  void TearDown() override {
    writers_.clear();
    if (check_ != nullptr) mysql_close(check_);
    check_ = nullptr;
    KillTestInstance::TearDown();
  }

  void StartWriters() {
    writers_.clear();
    killed_ = false;
    for (int w = 0; w < kWriters; ++w) {
      writers_.push_back(std::make_unique<TransactionWriter>(port_, password_, w + 1, next_sequence_[w], killed_));
    }
  }
  size_t AcknowledgedSoFar() const {
    size_t n = 0;
    for (const auto& writer : writers_) n += writer->AcknowledgedCount();
    return n;
  }
  // Waits for every writer to end after the kill and takes over what each
  // had acknowledged and had in flight.
  void CollectWriters() {
    in_flight_.clear();
    // A writer whose statements all went through while the storage service
    // was started again after its kill would go on for ever.
    for (const auto& writer : writers_) writer->Stop();
    for (size_t w = 0; w < writers_.size(); ++w) {
      TransactionWriter& writer = *writers_[w];
      writer.Join();
      EXPECT_EQ(writer.early_failure(), "") << "writer " << w + 1 << " failed before the kill";
      for (const int sequence : writer.acknowledged()) committed_.insert(TransactionOf(static_cast<int>(w) + 1, sequence));
      if (writer.in_flight() != 0) in_flight_.insert(TransactionOf(static_cast<int>(w) + 1, writer.in_flight()));
      next_sequence_[w] = writer.next_sequence();
    }
    writers_.clear();
  }

  // Every acknowledged transaction whole, each one in flight whole or
  // absent, nothing else; each tally row counts the rows its writer's
  // transactions left and names the newest of them. A transaction in
  // flight that is found whole counts as committed from then on.
  void CheckTransactions(MYSQL* client) {
    unsigned error = 0;
    std::map<long long, long long> rows_of;
    for (const auto& [txn, count] :
         Pairs(client, "SELECT txn, COUNT(*) FROM item IGNORE INDEX (PRIMARY, k_txn) GROUP BY txn", &error)) {
      rows_of[txn] = count;
    }
    ASSERT_EQ(error, 0u) << mysql_error(client);
    std::string lost, partial, foreign;
    for (const long long txn : committed_) {
      if (rows_of.count(txn) == 0) lost += " " + std::to_string(txn);
    }
    for (const auto& [txn, count] : rows_of) {
      const bool known = committed_.count(txn) != 0 || in_flight_.count(txn) != 0;
      if (!known) foreign += " " + std::to_string(txn);
      if (count != kRowsPerTransaction) partial += " " + std::to_string(txn) + "(" + std::to_string(count) + ")";
    }
    EXPECT_TRUE(lost.empty()) << "acknowledged transactions lost:" << lost;
    EXPECT_TRUE(partial.empty()) << "transactions there in part:" << partial;
    EXPECT_TRUE(foreign.empty()) << "transactions never sent:" << foreign;
    for (const long long txn : in_flight_) {
      if (rows_of.count(txn) != 0) committed_.insert(txn);
    }
    // The same rows through the transaction key.
    for (const long long txn : committed_) {
      const auto by_key =
          Pairs(client, "SELECT txn, COUNT(*) FROM item WHERE txn = " + std::to_string(txn) + " GROUP BY txn", &error);
      EXPECT_EQ(by_key, (std::vector<std::pair<long long, long long>>{{txn, kRowsPerTransaction}}))
          << "transaction " << txn << " through its key";
    }
    std::map<long long, std::pair<long long, long long>> wanted;  // writer → rows, newest transaction
    for (int w = 1; w <= kWriters; ++w) wanted[w] = {0, 0};
    for (const long long txn : committed_) {
      auto& [rows, newest] = wanted[txn / 1000000];
      rows += kRowsPerTransaction;
      newest = std::max(newest, txn);
    }
    for (int w = 1; w <= kWriters; ++w) {
      const auto tally = Pairs(client, "SELECT rows_in, last_txn FROM tally WHERE writer = " + std::to_string(w), &error);
      EXPECT_EQ(tally, (std::vector<std::pair<long long, long long>>{wanted[w]})) << "tally of writer " << w;
    }
  }

  // Kills one process of a service with SIGKILL and waits until it is gone.
  static void KillOnce(const platform::ProcessIdentity& process) {
    ASSERT_GT(process.pid, 0);
    ASSERT_EQ(kill(process.pid, SIGKILL), 0);
    ASSERT_TRUE(WaitUntil([&] { return !platform::IsProcessAlive(process); })) << "process " << process.pid
                                                                                 << " lives on";
  }

  std::atomic<bool> killed_{false};
  std::vector<std::unique_ptr<TransactionWriter>> writers_;
  int next_sequence_[kWriters] = {1, 1, 1, 1};
  std::set<long long> committed_;
  std::set<long long> in_flight_;
  MYSQL* check_ = nullptr;
};

TEST_F(KillUnderWriters, NoAcknowledgedTransactionIsLostAndNoneComesBackInPart) {
  const unsigned seed = KillTestSeed();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));

  const CommandResult started = Config("start");
  ASSERT_EQ(started.exit_code, 0) << started.output;
  MYSQL* setup = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    setup = mysql_init(nullptr);
    if (mysql_real_connect(setup, "127.0.0.1", "root", password_.c_str(), nullptr, port_, nullptr, 0) != nullptr) {
      return true;
    }
    mysql_close(setup);
    setup = nullptr;
    return false;
  }));
  check_ = setup;
  for (const char* statement : {
           "ALTER SYSTEM ADD TABLEFILE 'tables.dbf' TABLESPACE 'Tables' 64M",
           "ALTER SYSTEM ADD INDEXFILE 'keys.dbf' TABLESPACE 'Keys' 64M",
           "CREATE DATABASE bank",
           "USE bank",
           "CREATE TABLE item (id BIGINT NOT NULL, txn BIGINT NOT NULL, note VARCHAR(40), PRIMARY KEY (id), "
           "KEY k_txn (txn))",
           "CREATE TABLE tally (writer INT NOT NULL, rows_in INT NOT NULL, last_txn BIGINT NOT NULL, "
           "PRIMARY KEY (writer))",
           "INSERT INTO tally VALUES (1, 0, 0), (2, 0, 0), (3, 0, 0), (4, 0, 0)",
       }) {
    ASSERT_EQ(Execute(check_, statement), 0u) << statement << ": " << mysql_error(check_);
  }
  mysql_close(check_);
  check_ = nullptr;

  // Ten kills of each service, in a random order.
  std::vector<const char*> kills(kKillsPerService, "TrelunService");
  kills.insert(kills.end(), kKillsPerService, "TrelunStorage");
  std::shuffle(kills.begin(), kills.end(), random);
  for (size_t round = 0; round < kills.size(); ++round) {
    const std::string service = kills[round];
    const size_t kill_after = std::uniform_int_distribution<size_t>(1, 80)(random);
    SCOPED_TRACE("kill " + std::to_string(round + 1) + " of " + service + " after " + std::to_string(kill_after) +
                 " acknowledgements");
    const size_t before = committed_.size();
    StartWriters();
    ASSERT_TRUE(WaitUntil([&] { return AcknowledgedSoFar() >= kill_after; }));
    const platform::ServiceStatus victim = StatusOf(service.c_str());
    ASSERT_EQ(victim.state, platform::ServiceState::kRunning);
    const pid_t server_before = StatusOf("TrelunService").process.pid;
    killed_ = true;
    ASSERT_NO_FATAL_FAILURE(KillOnce(victim.process));
    CollectWriters();
    ASSERT_GE(committed_.size(), before + kill_after);
    if (service == "TrelunService") {
      ASSERT_TRUE(WaitForServerRestart(server_before)) << FilesText(LogFolder(), "");
    } else {
      const CommandResult start = Config("start");
      ASSERT_EQ(start.exit_code, 0) << start.output << FilesText(LogFolder(), "");
    }
    check_ = ConnectWhenTablesAnswer("bank", "SELECT COUNT(*) FROM tally");
    ASSERT_NE(check_, nullptr) << FilesText(LogFolder(), "");
    ASSERT_NO_FATAL_FAILURE(CheckTransactions(check_));
    if (HasFailure()) return;
    mysql_close(check_);
    check_ = nullptr;
  }
}

}  // namespace
}  // namespace trelun::e2e
