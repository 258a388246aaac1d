#pragma once
// A new instance with both services started and one libmariadb connection
// to it, in a database "shop" on fresh table and key files (the instance
// and its files shared by the tests of a suite, "shop" made anew for each
// and dropped after it: see ConnectedInstance): the fixture of
// the tests that read what a statement answers (its rows, its error, the
// warning count of its last packet).
#include <gtest/gtest.h>
#include <mysql.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/service_host/connected_instance.h"

namespace trelun::e2e {

struct ClientReply {
  unsigned error = 0;
  std::string message;
  unsigned warnings = 0;
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;  // NULL as "NULL"
};

class ClientStatements : public ConnectedInstance {
 protected:
  void SetUp() override {
    ConnectedInstance::SetUp();
    if (HasFatalFailure()) return;
    std::string failure;
    ASSERT_TRUE(RunSetupStatements({"ALTER SYSTEM ADD TABLEFILE 'tables.dbf' TABLESPACE 'Tables' 64M",
                                    "ALTER SYSTEM ADD INDEXFILE 'keys.dbf' TABLESPACE 'Keys' 64M",
                                    "CREATE DATABASE shop", "USE shop"},
                                   &failure))
        << failure;
  }

  void TearDown() override {
    for (MYSQL* other : others_) mysql_close(other);
    others_.clear();
    ConnectedInstance::TearDown();
  }

  // A reply as one line: "|" between cells, ";" between rows, or
  // "error N" with the client's error number.
  static std::string Answer(const ClientReply& reply) {
    if (reply.error != 0) return "error " + std::to_string(reply.error);
    std::string text;
    for (size_t r = 0; r < reply.rows.size(); ++r) {
      if (r > 0) text += ";";
      for (size_t c = 0; c < reply.rows[r].size(); ++c) text += (c > 0 ? "|" : "") + reply.rows[r][c];
    }
    return text;
  }

  // Runs one statement and reads all of its result.
  ClientReply Run(const std::string& statement) { return Run(client_, statement); }
  // The same on another connection.
  static ClientReply Run(MYSQL* client, const std::string& statement) {
    ClientReply reply;
    if (mysql_query(client, statement.c_str()) != 0) {
      reply.error = mysql_errno(client);
      reply.message = mysql_error(client);
      return reply;
    }
    return StoreReply(client);
  }
  // The result of a statement sent with mysql_send_query.
  static ClientReply ReadReply(MYSQL* client) {
    ClientReply reply;
    if (mysql_read_query_result(client) != 0) {
      reply.error = mysql_errno(client);
      reply.message = mysql_error(client);
      return reply;
    }
    return StoreReply(client);
  }

  // One more connection as root in database "shop", closed at the end
  // (null: it failed).
  MYSQL* OtherClient() {
    MYSQL* other = Connect();
    if (other != nullptr) others_.push_back(other);
    return other;
  }
  // Starts the services again (after a stop or a kill) and connects anew.
  void StartAndReconnect() {
    mysql_close(client_);
    client_ = nullptr;
    const CommandResult start = Config("start");
    ASSERT_EQ(start.exit_code, 0) << start.output;
    ASSERT_TRUE(WaitUntil([&] { return (client_ = Connect()) != nullptr; }));
  }
  // A clean stop, then a start and a new connection.
  void RestartCleanly() {
    mysql_close(client_);
    client_ = nullptr;
    ASSERT_EQ(Config("stop").exit_code, 0);
    ASSERT_NO_FATAL_FAILURE(StartAndReconnect());
  }
  // A connection to "shop" that the caller closes; null when none is had.
  MYSQL* Connect() {
    MYSQL* client = mysql_init(nullptr);
    if (mysql_real_connect(client, "127.0.0.1", "root", password_.c_str(), "shop", port_, nullptr, 0) == nullptr) {
      mysql_close(client);
      return nullptr;
    }
    return client;
  }
  // The first cell of a query that must succeed ("" without rows).
  std::string One(const std::string& query) {
    const ClientReply reply = Run(query);
    EXPECT_EQ(reply.error, 0u) << query << ": " << reply.message;
    return reply.rows.empty() || reply.rows[0].empty() ? std::string() : reply.rows[0][0];
  }

  // A statement to be refused: its error and a part of its message.
  struct Refusal {
    std::string statement;
    unsigned error;
    std::string text;
  };
  // Each statement refused as it says, `state()` (what a refusal must
  // leave as it was) the same after each as before the first.
  void ExpectRefusals(const std::vector<Refusal>& refusals, const std::function<std::string()>& state) {
    const std::string before = state();
    for (const Refusal& refusal : refusals) {
      SCOPED_TRACE(refusal.statement);
      const ClientReply reply = Run(refusal.statement);
      EXPECT_EQ(reply.error, refusal.error) << reply.message;
      EXPECT_NE(reply.message.find(refusal.text), std::string::npos) << reply.message;
      EXPECT_EQ(state(), before);
    }
  }

  // Whether the session of `client` waits for a row lock now.
  bool WaitsForRowLock(MYSQL* client) {
    const ClientReply reply =
        Run("SELECT STATE FROM INFORMATION_SCHEMA.PROCESSLIST WHERE ID = " + std::to_string(mysql_thread_id(client)));
    return reply.error == 0 && reply.rows.size() == 1 && reply.rows[0][0] == "Waiting for row lock";
  }

  // Runs a statement that must succeed.
  void Ok(const std::string& statement) {
    const ClientReply reply = Run(statement);
    ASSERT_EQ(reply.error, 0u) << statement << ": " << reply.message;
  }
  // What SHOW CREATE TABLE gives for the table ("" when it gives nothing).
  std::string CreateText(const std::string& table = "t") {
    const ClientReply reply = Run("SHOW CREATE TABLE " + table);
    return reply.rows.empty() || reply.rows[0].size() < 2 ? std::string() : reply.rows[0][1];
  }
  // The rows of SHOW WARNINGS (or of `statement`) as "Level Code Message"
  // lines.
  std::vector<std::string> WarningLines(const std::string& statement = "SHOW WARNINGS") {
    std::vector<std::string> lines;
    const ClientReply reply = Run(statement);
    EXPECT_EQ(reply.error, 0u) << reply.message;
    for (const auto& row : reply.rows) {
      std::string line;
      for (const std::string& value : row) line += (line.empty() ? "" : " ") + value;
      lines.push_back(line);
    }
    return lines;
  }

 private:
  static ClientReply StoreReply(MYSQL* client) {
    ClientReply reply;
    if (MYSQL_RES* result = mysql_store_result(client); result != nullptr) {
      const unsigned columns = mysql_num_fields(result);
      for (unsigned i = 0; i < columns; ++i) reply.columns.emplace_back(mysql_fetch_field_direct(result, i)->name);
      while (MYSQL_ROW row = mysql_fetch_row(result)) {
        std::vector<std::string>& values = reply.rows.emplace_back();
        for (unsigned i = 0; i < columns; ++i) values.emplace_back(row[i] != nullptr ? row[i] : "NULL");
      }
      mysql_free_result(result);
    }
    reply.warnings = mysql_warning_count(client);
    return reply;
  }

  std::vector<MYSQL*> others_;
};

}  // namespace trelun::e2e
