#pragma once
// An instance with both services started and one libmariadb connection
// to it as root (client_); at the end the connection closes and the
// services stop. The fixture of the end-to-end tests that talk to the
// server as a client does; Restart stops both services and starts them
// again with a new connection.
//
// The tests of one suite share the instance (SharesInstance): the first
// test makes and starts it, each test gets a connection of its own, and at
// teardown the harness drops every database, table and account the test
// made and then checks that nothing else is left behind (a session still
// open, a global variable changed, a drop that did not take): a leftover
// fails the test that left it, and its instance is not used again. A test
// that stops, kills or restarts the services, or changes the configuration
// (Config, AddSystemKeys, Restart, a changed service process), ends its
// instance with it, so the next test gets a new one. A fixture that needs
// an instance of each test's own returns false from SharesInstance.
#include <gtest/gtest.h>
#include <mysql.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/service_host/service_instance.h"

namespace trelun::e2e {

// What a test must leave as the instance had it after its start.
struct InstanceState {
  std::vector<std::string> databases;
  std::string tables;  // of the databases a new instance has
  std::string accounts;
  std::string variables;
  size_t sessions = 0;
  std::string error;  // the state could not be read
};
class ConnectedInstance : public ServiceInstance {
 protected:
  void SetUp() override {
    ServiceInstance::SetUp();
    if (HasFatalFailure()) return;
    if (FirstTimeOnInstance("start")) {
      BeforeFirstStart();
      if (HasFatalFailure()) return;
      StartAndConnect();
      if (HasFatalFailure()) return;
      // Making and starting the instance is its own setup, not a
      // disturbance by the test.
      disturbed_ = false;
      processes_ = ServiceProcesses();
      // Read on a connection of its own: client_'s session stays as a
      // test expects a new one (no rows sent yet, FOUND_ROWS() 0).
      MYSQL* reader = mysql_init(nullptr);
      ASSERT_NE(mysql_real_connect(reader, "127.0.0.1", "root", password_.c_str(), nullptr, port_, nullptr, 0),
                nullptr)
          << mysql_error(reader);
      clean_ = CleanState(reader);
      mysql_close(reader);
      ASSERT_TRUE(clean_.error.empty()) << clean_.error;
      // The sessions listed were the reader's and client_'s (and the
      // server's own): after a test, only the checker's is to be left.
      clean_.sessions = clean_.sessions > 1 ? clean_.sessions - 1 : 1;
      shared_clean_ = clean_;
      return;
    }
    processes_ = ServiceProcesses();
    clean_ = shared_clean_;
    client_ = mysql_init(nullptr);
    ASSERT_NE(mysql_real_connect(client_, "127.0.0.1", "root", password_.c_str(), nullptr, port_, nullptr, 0),
              nullptr)
        << mysql_error(client_);
  }
  bool SharesInstance() const override { return true; }
  // The instance is made and nothing of it has run yet: a fixture may
  // change its files here (once per instance: every test of a suite that
  // shares one sees the same files).
  virtual void BeforeFirstStart() {}
  // Whether a setup statement is one that adds a data file and an earlier
  // test already added it to this instance.
  bool AddedBefore(const std::string& statement) {
    return statement.rfind("ALTER SYSTEM ADD", 0) == 0 && !FirstTimeOnInstance(statement);
  }
  // Runs a fixture's setup statements: those that add a data file
  // ("ALTER SYSTEM ADD ...") once per instance, the others every time.
  // False (with the statement's error in `failure`) when one failed.
  bool RunSetupStatements(const std::vector<std::string>& statements, std::string* failure) {
    for (const std::string& statement : statements) {
      if (AddedBefore(statement)) continue;
      if (mysql_query(client_, statement.c_str()) != 0) {
        *failure = statement + ": " + mysql_error(client_);
        return false;
      }
      if (MYSQL_RES* result = mysql_store_result(client_); result != nullptr) mysql_free_result(result);
    }
    return true;
  }
  void StartAndConnect() {
    const CommandResult run = Config("start");
    ASSERT_EQ(run.exit_code, 0) << run.output;
    client_ = mysql_init(nullptr);
    ASSERT_NE(mysql_real_connect(client_, "127.0.0.1", "root", password_.c_str(), nullptr, port_, nullptr, 0),
              nullptr)
        << mysql_error(client_);
  }
  void Restart() {
    if (client_ != nullptr) mysql_close(client_);
    client_ = nullptr;
    const CommandResult stop = Config("stop");
    ASSERT_EQ(stop.exit_code, 0) << stop.output;
    StartAndConnect();
  }
  void TearDown() override {
    if (client_ != nullptr) mysql_close(client_);
    client_ = nullptr;
    // Only a shared instance goes on to the next test: the check is for it.
    const bool shared = SharesInstance();
    if (shared && !HasFailure() && !disturbed_ && ServiceProcesses() != processes_) Disturb();
    if (shared && !HasFailure() && !disturbed_) ExpectNothingLeft();
    if (!shared || HasFailure() || disturbed_) (void)Config("stop");
    ServiceInstance::TearDown();
  }

  MYSQL* client_ = nullptr;

 private:

  static std::string Text(MYSQL* client, const char* query, std::string* error) {
    if (mysql_query(client, query) != 0) {
      // A server that does not know a statement gives the same error each
      // time: the check compares it like any answer. A client error (the
      // connection lost) means the state is unknown.
      if (mysql_errno(client) >= 2000) *error = std::string(query) + ": " + mysql_error(client);
      return std::string("error ") + std::to_string(mysql_errno(client));
    }
    std::string text;
    if (MYSQL_RES* result = mysql_store_result(client); result != nullptr) {
      const unsigned columns = mysql_num_fields(result);
      while (MYSQL_ROW row = mysql_fetch_row(result)) {
        for (unsigned c = 0; c < columns; ++c) text += std::string(c == 0 ? "" : "|") + (row[c] ? row[c] : "NULL");
        text += "\n";
      }
      mysql_free_result(result);
    }
    return text;
  }
  static InstanceState CleanState(MYSQL* client) {
    InstanceState state;
    std::string databases = Text(client, "SHOW DATABASES", &state.error);
    for (size_t start = 0, end; (end = databases.find('\n', start)) != std::string::npos; start = end + 1) {
      state.databases.push_back(databases.substr(start, end - start));
    }
    state.tables = Text(client, "SELECT TABLE_SCHEMA, TABLE_NAME FROM INFORMATION_SCHEMA.TABLES ORDER BY 1, 2",
                        &state.error);
    state.accounts = Text(client, "SELECT user, host FROM mysql.user ORDER BY user, host", &state.error);
    state.variables = Text(client, "SHOW GLOBAL VARIABLES", &state.error);
    const std::string sessions = Text(client, "SHOW PROCESSLIST", &state.error);
    for (char c : sessions) state.sessions += c == '\n' ? 1 : 0;
    return state;
  }
  // The lines of `now` that `clean` lacks.
  static std::vector<std::string> Added(const std::string& now, const std::string& clean) {
    std::vector<std::string> added;
    for (size_t start = 0, end; (end = now.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string line = now.substr(start, end - start + 1);
      if (clean.find(line) != 0 && clean.find("\n" + line) == std::string::npos) added.push_back(line);
    }
    return added;
  }
  static std::string QuotedName(const std::string& name) { return "`" + name + "`"; }
  static std::string Literal(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' || c == '\\' ? std::string(1, '\\') + c : std::string(1, c);
    return quoted + "'";
  }
  // The harness's cleanup (the databases, tables and accounts the test
  // made) and the check that nothing else is left.
  void ExpectNothingLeft() {
    MYSQL* checker = mysql_init(nullptr);
    if (mysql_real_connect(checker, "127.0.0.1", "root", password_.c_str(), nullptr, port_, nullptr, 0) == nullptr) {
      ADD_FAILURE() << "no connection after the test: " << mysql_error(checker);
      mysql_close(checker);
      return;
    }
    // A closed connection's session ends on the server a moment later; one
    // that stays is a session the test left open.
    InstanceState now;
    const bool sessions_ended = WaitUntil([&] {
      now = CleanState(checker);
      return now.sessions <= clean_.sessions;
    });
    EXPECT_TRUE(sessions_ended) << "the test left " << now.sessions - clean_.sessions << " sessions open";
    std::vector<std::string> drops;
    for (const std::string& database : now.databases) {
      bool made = true;
      for (const std::string& kept : clean_.databases) made = made && kept != database;
      if (made) drops.push_back("DROP DATABASE " + QuotedName(database));
    }
    for (const std::string& line : Added(now.tables, clean_.tables)) {
      const size_t bar = line.find('|');
      const std::string database = line.substr(0, bar);
      if (std::find(clean_.databases.begin(), clean_.databases.end(), database) == clean_.databases.end()) continue;
      const std::string table = QuotedName(database) + "." + QuotedName(line.substr(bar + 1, line.size() - bar - 2));
      drops.push_back("DROP TABLE IF EXISTS " + table);
      drops.push_back("DROP VIEW IF EXISTS " + table);
    }
    for (const std::string& line : Added(now.accounts, clean_.accounts)) {
      const size_t bar = line.find('|');
      drops.push_back("DROP USER " + Literal(line.substr(0, bar)) + "@" +
                      Literal(line.substr(bar + 1, line.size() - bar - 2)));
    }
    for (const std::string& drop : drops) {
      if (mysql_query(checker, drop.c_str()) != 0 && drop.rfind("DROP VIEW", 0) != 0) {
        ADD_FAILURE() << drop << ": " << mysql_error(checker);
      }
    }
    now = CleanState(checker);
    mysql_close(checker);
    EXPECT_EQ(now.databases, clean_.databases) << "databases left after the test's were dropped";
    EXPECT_EQ(Added(now.tables, clean_.tables), std::vector<std::string>()) << "tables left";
    EXPECT_EQ(Added(clean_.tables, now.tables), std::vector<std::string>()) << "tables the test dropped";
    EXPECT_EQ(Added(now.accounts, clean_.accounts), std::vector<std::string>()) << "accounts left";
    EXPECT_EQ(Added(clean_.accounts, now.accounts), std::vector<std::string>()) << "accounts the test dropped";
    EXPECT_EQ(Added(now.variables, clean_.variables), std::vector<std::string>()) << "global variables changed";
  }

  std::string processes_;
  InstanceState clean_;
  static inline InstanceState shared_clean_;
};

}  // namespace trelun::e2e
