#pragma once
// What the kill -9 tests with several writer connections share: a
// connection to a database of the instance, a statement run for its error
// number, and the wait for restarted services that answer table reads (a
// persistence service started again loads its files while the server
// refuses them).
#include <mysql.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/service_host/service_instance.h"

namespace trelun::e2e {

// A connection as root to `database`, or null.
inline MYSQL* ConnectTo(uint16_t port, const std::string& password, const char* database) {
  MYSQL* client = mysql_init(nullptr);
  if (mysql_real_connect(client, "127.0.0.1", "root", password.c_str(), database, port, nullptr, 0) == nullptr) {
    mysql_close(client);
    return nullptr;
  }
  return client;
}

// 0, or the statement's MySQL error number.
inline unsigned Execute(MYSQL* client, const std::string& statement) {
  if (mysql_query(client, statement.c_str()) != 0) return mysql_errno(client);
  if (MYSQL_RES* rows = mysql_store_result(client); rows != nullptr) mysql_free_result(rows);
  return 0;
}

// Every row of a query, its cells as texts ("NULL" for NULL); a failed query gives
// none, its error number in `error`.
inline std::vector<std::vector<std::string>> RowCells(MYSQL* client, const std::string& query, unsigned* error) {
  std::vector<std::vector<std::string>> rows;
  *error = 0;
  if (mysql_query(client, query.c_str()) != 0) {
    *error = mysql_errno(client);
    return rows;
  }
  MYSQL_RES* result = mysql_store_result(client);
  if (result == nullptr) return rows;
  const unsigned columns = mysql_num_fields(result);
  while (MYSQL_ROW row = mysql_fetch_row(result)) {
    std::vector<std::string>& out = rows.emplace_back();
    for (unsigned c = 0; c < columns; ++c) out.emplace_back(row[c] != nullptr ? row[c] : "NULL");
  }
  mysql_free_result(result);
  return rows;
}

// The seed of a kill test's random choices: TRELUN_TEST_SEED when set (to
// run a failed case's kills again), a fresh one otherwise.
inline unsigned KillTestSeed() {
  if (const char* given = std::getenv("TRELUN_TEST_SEED"); given != nullptr && *given != '\0') {
    return static_cast<unsigned>(std::strtoul(given, nullptr, 10));
  }
  std::random_device device;
  return device();
}

// A kill test's count of rounds (kills, or runs between checks): the CI
// form's, or with TRELUN_TEST_LONG=1 the long form's, run by hand.
inline int KillTestRounds(int ci_form, int long_form) {
  const char* given = std::getenv("TRELUN_TEST_LONG");
  return given != nullptr && given[0] == '1' ? long_form : ci_form;
}

// A client thread of a kill test: on its own connection to a database it
// runs one unit of work after the other until one fails (a statement
// failed: the kill) or it is told to stop between units. A failure before
// `killed` is set is a fault of its own, kept in early_failure().
class KillTestClient {
 public:
  explicit KillTestClient(const std::atomic<bool>& killed) : killed_(killed) {}
  // A derived class ends the thread in its own destructor (StopAndJoin).
  virtual ~KillTestClient() = default;
  KillTestClient(const KillTestClient&) = delete;
  KillTestClient& operator=(const KillTestClient&) = delete;

  void Stop() { stop_ = true; }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  size_t AcknowledgedCount() const { return acknowledged_.load(); }
  // After Join.
  const std::string& early_failure() const { return early_failure_; }

 protected:
  // Starts the thread: last of the derived constructor.
  void Start(uint16_t port, std::string password, const char* database) {
    thread_ = std::thread([this, port, password = std::move(password), database] {
      MYSQL* client = ConnectTo(port, password, database);
      if (client == nullptr) {
        if (!killed_.load()) early_failure_ = "no connection";
        return;
      }
      while (!stop_ && Work(client)) ++acknowledged_;
      mysql_close(client);
    });
  }
  void StopAndJoin() {
    Stop();
    Join();
  }
  // One unit of work; false when a statement of it failed.
  virtual bool Work(MYSQL* client) = 0;
  // Runs a statement that must touch `touched` rows (-1: any number);
  // false when it failed.
  bool Run(MYSQL* client, const std::string& statement, long long touched = -1) {
    if (mysql_query(client, statement.c_str()) != 0) {
      if (!killed_.load()) {
        early_failure_ = statement + ": " + std::to_string(mysql_errno(client)) + " " + mysql_error(client);
      }
      return false;
    }
    if (MYSQL_RES* result = mysql_store_result(client); result != nullptr) mysql_free_result(result);
    const auto rows = static_cast<long long>(mysql_affected_rows(client));
    if (touched >= 0 && rows != touched && early_failure_.empty()) {
      early_failure_ = statement + ": " + std::to_string(rows) + " rows, not " + std::to_string(touched);
    }
    return true;
  }

  std::string early_failure_;

 private:
  const std::atomic<bool>& killed_;
  std::atomic<size_t> acknowledged_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class KillTestInstance : public ServiceInstance {
 protected:
  // A connection to `database` once `probe` (a table read) answers; null
  // when the services never do.
  MYSQL* ConnectWhenTablesAnswer(const char* database, const std::string& probe) {
    MYSQL* client = nullptr;
    const bool up = WaitUntil([&] {
      if (client == nullptr) client = ConnectTo(port_, password_, database);
      if (client == nullptr) return false;
      if (Execute(client, probe) == 0) return true;
      mysql_close(client);
      client = nullptr;
      return false;
    });
    return up ? client : nullptr;
  }
};

}  // namespace trelun::e2e
