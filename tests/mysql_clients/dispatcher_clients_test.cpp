// The command dispatcher as the stock client programs and the client
// library meet it.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>

#include "server/protocol/tests/mysql_listener/raw_client.h"
#include "tests/mysql_clients/client_connection.h"
#include "tests/mysql_clients/stand_in_server.h"

namespace trelun::e2e {
namespace {

const std::string kRoot = std::string("-uroot -p") + kRootPassword;

StandInServer DispatcherServer() { return StandInServer({"--dispatcher", "--plain-user", "plain"}); }

// "Threads: n" of this connection's COM_STATISTICS text, or -1.
int ThreadsOf(MYSQL* mysql) {
  const char* text = mysql_stat(mysql);
  std::cmatch match;
  if (text == nullptr || !std::regex_search(text, match, std::regex("Threads: (\\d+)"))) return -1;
  return std::stoi(match[1].str());
}

TEST(DispatcherClients, CommandLineClients) {
  StandInServer server = DispatcherServer();
  ASSERT_NE(server.port(), 0);
  struct Case {
    std::string command;
    int exit_code;
    const char* pattern;  // a regular expression the output matches somewhere
  };
  const Case cases[] = {
      {Cli("mariadb-admin", server.port(), kRoot + " ping"), 0, "mysqld is alive"},
      // A fresh connection: nothing run yet, and it is the only one.
      {Cli("mariadb-admin", server.port(), kRoot + " status"), 0,
       "Uptime: \\d+  Threads: 1  Questions: 0  Slow queries: 0"},
      {Cli("mariadb", server.port(), kRoot + " -e 'use nosuch'"), 1, "ERROR 1049 \\(42000\\).*nosuch"},
      {Cli("mariadb", server.port(), kRoot + " -e 'use testdb'"), 0, ""},
      // Pending: statements answer "under development" (1235) until the
      // statement engine is built; that work replaces this row.
      {Cli("mariadb", server.port(), kRoot + " -e 'select 1'"), 1, "ERROR 1235 \\(42000\\)"},
  };
  for (const Case& c : cases) {
    const CommandResult result = RunCommand(c.command);
    EXPECT_EQ(result.exit_code, c.exit_code) << c.command << "\n" << result.output;
    EXPECT_TRUE(std::regex_search(result.output, std::regex(c.pattern))) << c.command << "\n" << result.output;
  }
}

TEST(DispatcherClients, PingQueryAndCloseThroughTheLibrary) {
  StandInServer server = DispatcherServer();
  ASSERT_NE(server.port(), 0);
  Connection first;
  ASSERT_TRUE(first.Open("127.0.0.1", server.port())) << mysql_error(first.get());
  EXPECT_EQ(mysql_ping(first.get()), 0);
  EXPECT_EQ(first.get()->server_status, 2u);  // autocommit, no transaction

  // Pending: the statement answers "under development" (1235) until the
  // statement engine is built; that work replaces these three checks.
  EXPECT_NE(mysql_query(first.get(), "SELECT 1"), 0);
  EXPECT_EQ(mysql_errno(first.get()), 1235u);
  EXPECT_STREQ(mysql_sqlstate(first.get()), "42000");
  EXPECT_EQ(mysql_ping(first.get()), 0) << "the connection survives the refused statement";

  {
    Connection second;
    ASSERT_TRUE(second.Open("127.0.0.1", server.port())) << mysql_error(second.get());
    EXPECT_EQ(ThreadsOf(first.get()), 2);
  }  // COM_QUIT
  int threads = -1;
  // Up to a minute: the count, not the time, decides.
  for (int i = 0; i < 3000 && (threads = ThreadsOf(first.get())) != 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(threads, 1) << "the closed connection's session ended";
}

TEST(DispatcherClients, SchemaTrackingFieldListAndReset) {
  StandInServer server = DispatcherServer();
  ASSERT_NE(server.port(), 0);
  Connection connection;
  ASSERT_TRUE(connection.Open("127.0.0.1", server.port())) << mysql_error(connection.get());
  MYSQL* mysql = connection.get();

  // The library reads the session state of a change of user's OK (see
  // ChangeUser) but takes the OK of COM_INIT_DB without reading it, so here
  // the new schema shows in the texts that name it (and in the OK's bytes,
  // which the protocol tests check).
  ASSERT_EQ(mysql_select_db(mysql, "testdb"), 0) << mysql_error(mysql);

  EXPECT_EQ(mysql_select_db(mysql, "nosuch"), 1);
  EXPECT_EQ(mysql_errno(mysql), 1049u);
  EXPECT_STREQ(mysql_sqlstate(mysql), "42000");

  // Databases are numbered from 6 in the order the server adds them.
  EXPECT_EQ(mysql_list_fields(mysql, "missing_t1", nullptr), nullptr);
  EXPECT_EQ(mysql_errno(mysql), 1146u);
  EXPECT_STREQ(mysql_sqlstate(mysql), "42S02");
  EXPECT_NE(std::string(mysql_error(mysql)).find("Table 'MISSING_T1' doesn't exist,Schema: (7)testdb"),
            std::string::npos)
      << mysql_error(mysql);

  ASSERT_EQ(mysql_reset_connection(mysql), 0) << mysql_error(mysql);
  EXPECT_EQ(mysql_list_fields(mysql, "t", nullptr), nullptr);
  EXPECT_NE(std::string(mysql_error(mysql)).find(",Schema: (7)testdb"), std::string::npos)
      << "the reset keeps the schema: " << mysql_error(mysql);
  EXPECT_EQ(mysql_ping(mysql), 0);
}

TEST(DispatcherClients, ChangeUser) {
  StandInServer server = DispatcherServer();
  ASSERT_NE(server.port(), 0);
  Connection connection;
  ASSERT_TRUE(connection.Open("127.0.0.1", server.port())) << mysql_error(connection.get());
  MYSQL* mysql = connection.get();
  EXPECT_EQ(mysql_change_user(mysql, "plain", kRootPassword, "testdb"), 0) << mysql_error(mysql);
  const char* data = nullptr;
  size_t length = 0;
  ASSERT_EQ(mysql_session_track_get_first(mysql, SESSION_TRACK_SCHEMA, &data, &length), 0);
  EXPECT_EQ(std::string(data, length), "testdb");
  EXPECT_EQ(mysql_ping(mysql), 0);
  // The plain account holds no rights.
  EXPECT_NE(mysql_shutdown(mysql, SHUTDOWN_DEFAULT), 0);
  EXPECT_EQ(mysql_errno(mysql), 1227u);
  EXPECT_STREQ(mysql_sqlstate(mysql), "42000");

  EXPECT_NE(mysql_change_user(mysql, "root", "wrong", nullptr), 0);
  EXPECT_EQ(mysql_errno(mysql), 1045u);
  EXPECT_STREQ(mysql_sqlstate(mysql), "28000");
  EXPECT_NE(mysql_ping(mysql), 0) << "a failed change of user closes the connection";
}

TEST(DispatcherClients, ShutdownWithTheRightStopsTheServer) {
  StandInServer server = DispatcherServer();
  ASSERT_NE(server.port(), 0);
  Connection connection;
  ASSERT_TRUE(connection.Open("127.0.0.1", server.port())) << mysql_error(connection.get());
  EXPECT_EQ(mysql_shutdown(connection.get(), SHUTDOWN_DEFAULT), 0) << mysql_error(connection.get());
  EXPECT_TRUE(server.ExitsWithin(10000));
  Connection later;
  EXPECT_FALSE(later.Open("127.0.0.1", server.port()));
}

TEST(DispatcherClients, RawCommandPackets) {
  using mysql::testing::Bytes;
  StandInServer server = DispatcherServer();
  ASSERT_NE(server.port(), 0);
  mysql::testing::RawClient client;
  Bytes answer;
  uint8_t sequence = 0;
  ASSERT_TRUE(client.Connect(server.port()));
  ASSERT_TRUE(client.Login("root", kRootPassword, &answer));
  ASSERT_EQ(answer.at(0), mysql::kOkHead);

  ASSERT_TRUE(client.Write({mysql::kComCreateDb, 'd', 'b'}, 0));
  ASSERT_TRUE(client.Read(&answer, &sequence));
  EXPECT_EQ(mysql::testing::ErrorNumber(answer), 1047u);
  EXPECT_EQ(std::string(answer.begin() + 4, answer.begin() + 9), "08S01");

  ASSERT_TRUE(client.Write({mysql::kComSetOption, 1, 0}, 0));
  ASSERT_TRUE(client.Read(&answer, &sequence));
  EXPECT_EQ(answer.at(0), mysql::kEofHead);
  EXPECT_EQ(sequence, 1);

  Bytes field_list(1 + 193 + 1, 'a');
  field_list[0] = mysql::kComFieldList;
  field_list.back() = 0;
  ASSERT_TRUE(client.Write(field_list, 0));
  EXPECT_FALSE(client.Read(&answer, &sequence)) << "closed without a reply";
}

}  // namespace
}  // namespace trelun::e2e
