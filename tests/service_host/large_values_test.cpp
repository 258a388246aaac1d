// Values of tens of megabytes through the MySQL protocol and the cached
// tables: text results of the string functions up to max_allowed_packet
// (NULL with warning 1301 above it), statements and long data of more than
// one 16 MiB packet, rows larger than 8 MiB stored, read back byte-equal,
// changed, deleted and found again after a clean restart and after both
// services are killed (the redo log replayed).
#include <gtest/gtest.h>
#include <mysql.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/tests/support/service_processes.h"
#include "tests/service_host/client_statements.h"

namespace trelun::e2e {
namespace {

constexpr size_t kMegabyte = 1024 * 1024;
// The instance's max_allowed_packet (what a new instance is made with).
constexpr size_t kLargestPacket = 32 * kMegabyte;

class LargeValues : public ClientStatements {
 protected:
  // A buffer cache whose large-block area (a fifth of it) holds blocks of
  // 30 MB beside each other: an UPDATE holds the row's old block while it
  // fills the new one.
  void BeforeFirstStart() override {
    const std::string path = home_ + "TrelunConfig.ini";
    std::string text;
    {
      std::ifstream in(path);
      text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const size_t at = text.find("buffercachesize=");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, text.find('\n', at) - at, "buffercachesize=512");
    std::ofstream out(path, std::ios::trunc);
    out << text;
    ASSERT_TRUE(out.good());
  }

  // A client that takes packets up to 1 GiB, in shop.
  MYSQL* LargeClient() {
    MYSQL* client = mysql_init(nullptr);
    const unsigned long largest = 1024 * kMegabyte;
    mysql_options(client, MYSQL_OPT_MAX_ALLOWED_PACKET, &largest);
    if (mysql_real_connect(client, "127.0.0.1", "root", password_.c_str(), "shop", port_, nullptr, 0) == nullptr) {
      mysql_close(client);
      return nullptr;
    }
    return client;
  }
  void Reconnect() {
    if (large_ != nullptr) mysql_close(large_);
    ASSERT_TRUE(WaitUntil([&] { return (large_ = LargeClient()) != nullptr; }));
    ASSERT_TRUE(WaitUntil([&] { return Run(large_, "SELECT 1").error == 0; }));
  }
  void TearDown() override {
    if (large_ != nullptr) mysql_close(large_);
    large_ = nullptr;
    ClientStatements::TearDown();
  }

  // The one value of a query's one row, whole (NULL: `null` set).
  std::string Value(const std::string& query, bool* null = nullptr) {
    std::string value;
    if (null != nullptr) *null = false;
    EXPECT_EQ(mysql_real_query(large_, query.data(), query.size()), 0) << query << ": " << mysql_error(large_);
    MYSQL_RES* result = mysql_store_result(large_);
    if (result == nullptr) {
      ADD_FAILURE() << query << ": no result: " << mysql_error(large_);
      return value;
    }
    MYSQL_ROW row = mysql_fetch_row(result);
    const unsigned long* lengths = mysql_fetch_lengths(result);
    if (row != nullptr && row[0] != nullptr) {
      value.assign(row[0], lengths[0]);
    } else if (null != nullptr) {
      *null = true;
    }
    mysql_free_result(result);
    return value;
  }
  unsigned Execute(const std::string& statement) {
    if (mysql_real_query(large_, statement.data(), statement.size()) == 0) return 0;
    return mysql_errno(large_);
  }
  // SHOW WARNINGS of the large client, one line a condition.
  std::vector<std::string> Warnings() {
    std::vector<std::string> lines;
    const ClientReply reply = Run(large_, "SHOW WARNINGS");
    EXPECT_EQ(reply.error, 0u) << reply.message;
    for (const auto& row : reply.rows) {
      std::string line;
      for (const std::string& value : row) line += (line.empty() ? "" : " ") + value;
      lines.push_back(line);
    }
    return lines;
  }
  // A value of n bytes that is not one byte repeated: a piece shifted or
  // lost shows.
  static std::string Pattern(size_t n, char seed) {
    std::string value(n, ' ');
    for (size_t i = 0; i < n; ++i) value[i] = static_cast<char>('a' + (i * 7 + static_cast<size_t>(seed)) % 26);
    return value;
  }
  // id -> the value each row holds.
  void ExpectRows(const std::vector<std::pair<int, std::string>>& rows) {
    EXPECT_EQ(Value("SELECT COUNT(*) FROM big"), std::to_string(rows.size()));
    for (const auto& [id, value] : rows) {
      const std::string stored = Value("SELECT v FROM big WHERE id = " + std::to_string(id));
      EXPECT_EQ(stored.size(), value.size()) << id;
      EXPECT_TRUE(stored == value) << "row " << id << " differs";
    }
  }
  void StopAndStart() {
    mysql_close(large_);
    large_ = nullptr;
    ASSERT_EQ(Config("stop").exit_code, 0);
    const CommandResult start = Config("start");
    ASSERT_EQ(start.exit_code, 0) << start.output;
    Reconnect();
  }
  void KillAndStart() {
    mysql_close(large_);
    large_ = nullptr;
    platform::testing::KillServiceProcesses({"TrelunService", "TrelunStorage"});
    const CommandResult again = Config("start");
    ASSERT_EQ(again.exit_code, 0) << again.output;
    Reconnect();
  }

  MYSQL* large_ = nullptr;
};

// String functions make texts up to max_allowed_packet; a longer one is
// NULL with warning 1301, whose message names the function and the bound.
TEST_F(LargeValues, TextResultsFollowMaxAllowedPacket) {
  Reconnect();
  EXPECT_EQ(Value("SELECT @@max_allowed_packet"), std::to_string(kLargestPacket));
  const struct {
    std::string sql;
    std::string expected;
  } made[] = {
      {"SELECT REPEAT('x', 5 * 1024 * 1024)", std::string(5 * kMegabyte, 'x')},
      {"SELECT CONCAT(REPEAT('a', 3000000), REPEAT('b', 3000000))",
       std::string(3000000, 'a') + std::string(3000000, 'b')},
      {"SELECT LPAD('z', 6000000, 'y')", std::string(5999999, 'y') + "z"},
      // More than one 16 MiB packet on the way back.
      {"SELECT REPEAT('q', 20000000)", std::string(20000000, 'q')},
      {"SELECT REPEAT('r', 32 * 1024 * 1024)", std::string(kLargestPacket, 'r')},
  };
  for (const auto& c : made) {
    const std::string value = Value(c.sql);
    EXPECT_EQ(value.size(), c.expected.size()) << c.sql;
    EXPECT_TRUE(value == c.expected) << c.sql;
    EXPECT_EQ(mysql_warning_count(large_), 0u) << c.sql;
  }
  const struct {
    std::string sql;
    std::string name;
  } overlong[] = {
      {"SELECT REPEAT('x', 32 * 1024 * 1024 + 1)", "repeat"},
      {"SELECT CONCAT(REPEAT('a', 20000000), REPEAT('b', 20000000))", "concat"},
      {"SELECT LPAD('a', 40000000, 'b')", "lpad"},
  };
  for (const auto& c : overlong) {
    bool null = false;
    Value(c.sql, &null);
    EXPECT_TRUE(null) << c.sql;
    EXPECT_EQ(Warnings(), (std::vector<std::string>{"Warning 1301 Result of " + c.name +
                                                    "() was larger than max_allowed_packet (33554432) - truncated"}))
        << c.sql;
  }
  // GROUP_CONCAT keeps to group_concat_max_len, with its own warning.
  ASSERT_EQ(Execute("CREATE TABLE parts (id INT PRIMARY KEY, t LONGTEXT)"), 0u);
  for (int id = 1; id <= 3; ++id) {
    ASSERT_EQ(Execute("INSERT INTO parts VALUES (" + std::to_string(id) + ", REPEAT('" +
                      std::string(1, static_cast<char>('a' + id)) + "', 2000000))"),
              0u);
  }
  ASSERT_EQ(Execute("SET group_concat_max_len = 10000000"), 0u);
  EXPECT_EQ(Value("SELECT GROUP_CONCAT(t ORDER BY id SEPARATOR '') FROM parts"),
            std::string(2000000, 'b') + std::string(2000000, 'c') + std::string(2000000, 'd'));
  ASSERT_EQ(Execute("SET group_concat_max_len = 5000000"), 0u);
  EXPECT_EQ(Value("SELECT LENGTH(GROUP_CONCAT(t ORDER BY id SEPARATOR '')) FROM parts"), "5000000");
  const std::vector<std::string> cut = Warnings();
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].rfind("Warning 1260 ", 0), 0u) << cut[0];
}

// Statements and parameters of more than one 16 MiB packet from the client,
// and rows above 8 MiB in a cached table: stored, read back whole, grown,
// shrunk, deleted; refused past max_allowed_packet; found again after a
// clean restart and after both services are killed with a transaction left
// open, so that the start replays the log.
TEST_F(LargeValues, RowsOfTensOfMegabytesAreStoredChangedAndSurviveARestartAndAKill) {
  ASSERT_EQ(Run("CREATE TABLE big (id INT PRIMARY KEY, v LONGBLOB)").error, 0u);
  Reconnect();
  std::vector<std::pair<int, std::string>> rows;
  // A literal in a statement of 20 MB: two packets from the client.
  const std::string twenty = Pattern(20 * kMegabyte, 'a');
  ASSERT_EQ(Execute("INSERT INTO big VALUES (1, '" + twenty + "')"), 0u) << mysql_error(large_);
  rows.push_back({1, twenty});
  // A value made by the server, 30 MB.
  ASSERT_EQ(Execute("INSERT INTO big VALUES (2, REPEAT('w', 30000000))"), 0u) << mysql_error(large_);
  rows.push_back({2, std::string(30000000, 'w')});
  // A parameter sent as long data in pieces, 12 MB.
  const std::string twelve = Pattern(12 * kMegabyte, 'k');
  {
    MYSQL_STMT* statement = mysql_stmt_init(large_);
    const std::string insert = "INSERT INTO big VALUES (3, ?)";
    ASSERT_EQ(mysql_stmt_prepare(statement, insert.data(), insert.size()), 0) << mysql_stmt_error(statement);
    // A bound buffer (empty): without one the client sends the value as
    // NULL.
    char none[1] = {};
    unsigned long empty = 0;
    MYSQL_BIND bind{};
    bind.buffer_type = MYSQL_TYPE_LONG_BLOB;
    bind.buffer = none;
    bind.length = &empty;
    ASSERT_EQ(mysql_stmt_bind_param(statement, &bind), 0);
    for (size_t at = 0; at < twelve.size(); at += 3 * kMegabyte) {
      ASSERT_EQ(mysql_stmt_send_long_data(statement, 0, twelve.data() + at, 3 * kMegabyte), 0)
          << mysql_stmt_error(statement);
    }
    ASSERT_EQ(mysql_stmt_execute(statement), 0) << mysql_stmt_error(statement);
    mysql_stmt_close(statement);
  }
  rows.push_back({3, twelve});
  ExpectRows(rows);

  // A statement longer than max_allowed_packet is refused, and nothing of
  // it is kept.
  ASSERT_EQ(Execute("INSERT INTO big VALUES (4, '" + std::string(kLargestPacket + kMegabyte, 'x') + "')"), 1153u);
  Reconnect();
  ExpectRows(rows);

  ASSERT_EQ(Execute("UPDATE big SET v = REPEAT('g', 25000000) WHERE id = 1"), 0u) << mysql_error(large_);
  ASSERT_EQ(Execute("UPDATE big SET v = REPEAT('s', 9000000) WHERE id = 2"), 0u) << mysql_error(large_);
  ASSERT_EQ(Execute("DELETE FROM big WHERE id = 3"), 0u) << mysql_error(large_);
  rows = {{1, std::string(25000000, 'g')}, {2, std::string(9000000, 's')}};
  ExpectRows(rows);

  StopAndStart();
  ExpectRows(rows);

  // A transaction left open keeps the saved points behind: the start after
  // the kill replays every statement since the clean start.
  MYSQL* open = OtherClient();
  ASSERT_NE(open, nullptr);
  ASSERT_EQ(Run(open, "BEGIN").error, 0u);
  ASSERT_EQ(Run(open, "INSERT INTO big VALUES (9, 'open')").error, 0u);
  ASSERT_EQ(Execute("INSERT INTO big VALUES (5, REPEAT('n', 28000000))"), 0u) << mysql_error(large_);
  ASSERT_EQ(Execute("UPDATE big SET v = REPEAT('h', 10000000) WHERE id = 1"), 0u) << mysql_error(large_);
  ASSERT_EQ(Execute("UPDATE big SET v = REPEAT('t', 27000000) WHERE id = 2"), 0u) << mysql_error(large_);
  rows = {{1, std::string(10000000, 'h')}, {2, std::string(27000000, 't')}, {5, std::string(28000000, 'n')}};
  KillAndStart();
  ExpectRows(rows);
}

}  // namespace
}  // namespace trelun::e2e
