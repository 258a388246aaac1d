#include <gtest/gtest.h>

#include <string>

#include "platform/socket.h"
#include "tests/mysql_clients/client_connection.h"
#include "tests/mysql_clients/stand_in_server.h"

namespace trelun::e2e {
namespace {


TEST(StockClients, CommandLineClientsLogInAndAreAnswered) {
  StandInServer server({"--compress", "--disabled-user", "bob"});
  ASSERT_NE(server.port(), 0);
  const std::string root = std::string("-uroot -p") + kRootPassword;
  const std::string bob = std::string("-ubob -p") + kRootPassword;
  struct Case {
    std::string command;
    int exit_code;
    // An empty string is found at position 0 of every output, so those cases rest on the exit code
    // alone.
    const char* output;  // a part of the output, or ""
  };
  // A wrong password and an unknown user get the same 1045. The disabled account bob also gets
  // 1045 with a wrong password; its own error 1562 appears only with the right one.
  const Case cases[] = {
      {Cli("mariadb", server.port(), root + " -e 'select 1'"), 0, ""},
      {Cli("mariadb-admin", server.port(), root + " ping"), 0, "mysqld is alive"},
      {Cli("mariadb", server.port(), root + " --default-auth=caching_sha2_password -e 'select 1'"), 0, ""},
      {Cli("mariadb-admin", server.port(), root + " --default-auth=caching_sha2_password ping"), 0, "mysqld is alive"},
      {Cli("mariadb", server.port(), root + " --compress -e 'select 1'"), 0, ""},
      {Cli("mariadb-admin", server.port(), root + " --compress ping"), 0, "mysqld is alive"},
      {Cli("mariadb", server.port(), root + " -D testdb -e 'select 1'"), 0, ""},
      {Cli("mariadb", server.port(), "-uroot -pwrong -e 'select 1'"), 1, "ERROR 1045 (28000)"},
      {Cli("mariadb", server.port(), "-unobody -pwrong -e 'select 1'"), 1, "ERROR 1045 (28000)"},
      {Cli("mariadb", server.port(), root + " -D nodb -e 'select 1'"), 1, "ERROR 1049 (42000)"},
      {Cli("mariadb", server.port(), "-ubob -pwrong -e 'select 1'"), 1, "ERROR 1045 (28000)"},
      {Cli("mariadb", server.port(), bob + " -e 'select 1'"), 1, "Trelun error:1562"},
  };
  for (const Case& c : cases) {
    const CommandResult result = RunCommand(c.command);
    EXPECT_EQ(result.exit_code, c.exit_code) << c.command << "\n" << result.output;
    EXPECT_NE(result.output.find(c.output), std::string::npos) << c.command << "\n" << result.output;
  }
}


// Reads the connection id from the first packet the server sends, without logging in. A failed
// connection or read returns 0, which the caller's lower bound of 10 turns into a test failure.
uint32_t GreetingConnectionId(uint16_t port) {
  platform::Socket socket;
  if (platform::Socket::Connect("127.0.0.1", port, 5000, &socket) != platform::SocketStatus::kOk) return 0;
  (void)socket.SetReceiveTimeout(5000);
  // Packet header, protocol version, the 13 characters of 5.7.30-Trelun, their closing zero byte
  // and the id: 23 bytes, with the id at offset 19. A version text of another length would move
  // it.
  unsigned char head[4 + 1 + 13 + 1 + 4];
  if (socket.ReceiveAll(head, sizeof head) != platform::SocketStatus::kOk) return 0;
  const unsigned char* id = head + 4 + 1 + 13 + 1;
  // Lowest byte first: 11 0 0 0 gives 11. The top byte is widened before its shift because 128 or
  // more shifted by 24 does not fit a signed int.
  return id[0] | id[1] << 8 | id[2] << 16 | static_cast<uint32_t>(id[3]) << 24;
}

TEST(ClientLibrary, ServerInfoThreadIdAndAuthentication) {
  StandInServer server({});
  ASSERT_NE(server.port(), 0);
  // No other connection may come between this one and the next, or the id below would not be
  // exactly one higher.
  const uint32_t before = GreetingConnectionId(server.port());
  ASSERT_GE(before, 10u);
  Connection plain;
  ASSERT_TRUE(plain.Open("127.0.0.1", server.port())) << mysql_error(plain.get());
  EXPECT_STREQ(mysql_get_server_info(plain.get()), "5.7.30-Trelun");
  EXPECT_EQ(mysql_thread_id(plain.get()), before + 1);  // ids are handed out in order
  EXPECT_EQ(mysql_ping(plain.get()), 0);

  Connection sha2;
  ASSERT_EQ(mysql_options(sha2.get(), MYSQL_DEFAULT_AUTH, "caching_sha2_password"), 0);
  ASSERT_TRUE(sha2.Open("127.0.0.1", server.port())) << mysql_error(sha2.get());
  EXPECT_EQ(mysql_ping(sha2.get()), 0);

  Connection wrong;
  EXPECT_FALSE(wrong.Open("127.0.0.1", server.port(), "nope"));
  EXPECT_EQ(mysql_errno(wrong.get()), 1045u);
  EXPECT_STREQ(mysql_sqlstate(wrong.get()), "28000");
}

TEST(ClientLibrary, CompressedQueriesArriveWhole) {
  StandInServer server({"--compress"});
  ASSERT_NE(server.port(), 0);
  Connection compressed;
  ASSERT_EQ(mysql_options(compressed.get(), MYSQL_OPT_COMPRESS, nullptr), 0);
  ASSERT_TRUE(compressed.Open("127.0.0.1", server.port())) << mysql_error(compressed.get());
  // Long and repetitive, so that the client deflates it; the stand-in
  // answers with the length it received as the affected rows.
  for (size_t length : {size_t{20}, size_t{5000}, size_t{300000}}) {
    // The keyword, space and quotes add 9 bytes, so the server must report 29, 5009 and 300009.
    const std::string query = "select '" + std::string(length, 'a') + "'";
    ASSERT_EQ(mysql_real_query(compressed.get(), query.data(), query.size()), 0) << mysql_error(compressed.get());
    EXPECT_EQ(mysql_affected_rows(compressed.get()), query.size());
  }
  EXPECT_EQ(mysql_ping(compressed.get()), 0);
}

TEST(ClientLibrary, AStatementOverMaxAllowedPacketGets1153) {
  StandInServer server({"--compress", "--max-allowed-packet", "1048576"});
  ASSERT_NE(server.port(), 0);
  for (const bool compressed : {false, true}) {
    // Payloads of 1 MiB (the limit: still served), 2 MiB and 16 MiB (two
    // packets on the wire); the client's own limit lets them all go out.
    for (const size_t payload : {size_t{1} << 20, size_t{2} << 20, size_t{16} << 20}) {
      Connection connection;
      const unsigned long client_limit = 64ul << 20;
      ASSERT_EQ(mysql_options(connection.get(), MYSQL_OPT_MAX_ALLOWED_PACKET, &client_limit), 0);
      if (compressed) {
        ASSERT_EQ(mysql_options(connection.get(), MYSQL_OPT_COMPRESS, nullptr), 0);
      }
      ASSERT_TRUE(connection.Open("127.0.0.1", server.port())) << mysql_error(connection.get());
      // For 1 MiB this makes 1048566 letters, a query of 1048575 bytes and, with the command byte,
      // a payload of exactly 1048576. At 16 MiB the payload is one byte over the 16777215 a single
      // packet can hold.
      const std::string query = "select '" + std::string(payload - 1 - 9, 'a') + "'";  // after the command byte
      const int result = mysql_real_query(connection.get(), query.data(), query.size());
      const std::string what = std::string(compressed ? "compressed, " : "plain, ") + std::to_string(payload) + " bytes";
      if (payload == size_t{1} << 20) {
        EXPECT_EQ(result, 0) << what << ": " << mysql_error(connection.get());
        continue;
      }
      EXPECT_NE(result, 0) << what;
      EXPECT_EQ(mysql_errno(connection.get()), 1153u) << what << ": " << mysql_error(connection.get());
      EXPECT_STREQ(mysql_sqlstate(connection.get()), "08S01") << what;
    }
  }
}

TEST(ClientLibrary, ADualStackListenerServesIpv4AndIpv6) {
  StandInServer server({"--ipv6"});
  ASSERT_NE(server.port(), 0);
  // Both addresses use the same port, so one server must accept both families.
  for (const char* host : {"127.0.0.1", "::1"}) {
    Connection connection;
    ASSERT_TRUE(connection.Open(host, server.port())) << host << ": " << mysql_error(connection.get());
    EXPECT_EQ(mysql_ping(connection.get()), 0) << host;
  }
}

}  // namespace
}  // namespace trelun::e2e
