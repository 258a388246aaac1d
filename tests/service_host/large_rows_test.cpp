// Rows that need a table block larger than one 16 KiB cache block (their
// blocks are pieces of the cache's FIFO area): inserted, read back
// byte-equal, updated larger and smaller, deleted, and every acknowledged
// row found again after a clean restart and after both services are killed.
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

class LargeRows : public ClientStatements {
 protected:
  // Filling the block cache to its end needs a cache no earlier test used.
  bool SharesInstance() const override {
    return !CurrentTestIs({"ARowRefusedForWantOfLargeBlockRoomLeavesSmallerRowsTheirRoom"});
  }
  // id -> (fill character, length) of every acknowledged row.
  void ExpectRows(const std::vector<std::pair<int, std::pair<char, int>>>& rows) {
    const ClientReply all = Run("SELECT COUNT(*) FROM big");
    ASSERT_EQ(all.error, 0u) << all.message;
    EXPECT_EQ(all.rows.at(0).at(0), std::to_string(rows.size()));
    for (const auto& [id, fill] : rows) {
      const std::string check = "SELECT LENGTH(t), MD5(t) = MD5(REPEAT('" + std::string(1, fill.first) + "', " +
                                std::to_string(fill.second) + ")) FROM big WHERE id = " + std::to_string(id);
      const ClientReply reply = Run(check);
      ASSERT_EQ(reply.error, 0u) << check << ": " << reply.message;
      ASSERT_EQ(reply.rows.size(), 1u) << check;
      EXPECT_EQ(reply.rows[0][0], std::to_string(fill.second)) << id;
      EXPECT_EQ(reply.rows[0][1], "1") << id;
    }
  }
  virtual void Reconnect() {
    ASSERT_TRUE(WaitUntil([&] { return (client_ = Connect()) != nullptr; }));
    ASSERT_TRUE(WaitUntil([&] { return Run("SELECT COUNT(*) FROM big").error == 0; }));
  }
  // A transaction left open on another client keeps the saved points
  // behind, so that a start after a kill replays the log from there.
  void LeaveATransactionOpen() {
    MYSQL* open = OtherClient();
    ASSERT_NE(open, nullptr);
    ASSERT_EQ(Run(open, "BEGIN").error, 0u);
    ASSERT_EQ(Run(open, "INSERT INTO big VALUES (9, 'open')").error, 0u);
  }
  // A clean stop and start of both services, or a kill of both and a start.
  void StopAndStart() {
    mysql_close(client_);
    client_ = nullptr;
    ASSERT_EQ(Config("stop").exit_code, 0);
    const CommandResult start = Config("start");
    ASSERT_EQ(start.exit_code, 0) << start.output;
    Reconnect();
  }
  // TrelunService killed alone: the persistence service keeps the cache,
  // and the new server finds its large-block area as it was left.
  void KillServerAndStart() {
    mysql_close(client_);
    client_ = nullptr;
    platform::testing::KillServiceProcesses({"TrelunService"});
    const CommandResult again = Config("start");
    ASSERT_EQ(again.exit_code, 0) << again.output;
    Reconnect();
  }
  void KillAndStart() {
    mysql_close(client_);
    client_ = nullptr;
    platform::testing::KillServiceProcesses({"TrelunService", "TrelunStorage"});
    const CommandResult again = Config("start");
    ASSERT_EQ(again.exit_code, 0) << again.output;
    Reconnect();
  }
};

TEST_F(LargeRows, StoredReadChangedAndFoundAgainAfterARestart) {
  ASSERT_EQ(Run("CREATE TABLE big (id INT PRIMARY KEY, t LONGBLOB)").error, 0u);
  std::vector<std::pair<int, std::pair<char, int>>> rows = {
      {1, {'a', 20000}}, {2, {'b', 40000}}, {3, {'c', 60000}}, {4, {'d', 20000}}};
  for (const auto& [id, fill] : rows) {
    const std::string insert = "INSERT INTO big VALUES (" + std::to_string(id) + ", REPEAT('" +
                               std::string(1, fill.first) + "', " + std::to_string(fill.second) + "))";
    const ClientReply reply = Run(insert);
    ASSERT_EQ(reply.error, 0u) << insert << ": " << reply.message;
  }
  ExpectRows(rows);
  ASSERT_EQ(Run("UPDATE big SET t = REPEAT('e', 60000) WHERE id = 1").error, 0u);
  ASSERT_EQ(Run("UPDATE big SET t = REPEAT('f', 17000) WHERE id = 3").error, 0u);
  ASSERT_EQ(Run("DELETE FROM big WHERE id = 4").error, 0u);
  rows = {{1, {'e', 60000}}, {2, {'b', 40000}}, {3, {'f', 17000}}};
  ExpectRows(rows);

  StopAndStart();
  ExpectRows(rows);
}

// After the clean restart the recovery takes back every statement of the
// online log and applies them again, the UPDATE that moved row 1 to a
// larger block among them, whose moved-to block still holds the bytes of
// the first application.
TEST_F(LargeRows, AcknowledgedRowsSurviveAKillAfterARestart) {
  ASSERT_EQ(Run("CREATE TABLE big (id INT PRIMARY KEY, t LONGBLOB)").error, 0u);
  ASSERT_EQ(Run("INSERT INTO big VALUES (1, REPEAT('a', 20000)), (2, REPEAT('b', 40000))").error, 0u);
  ASSERT_EQ(Run("UPDATE big SET t = REPEAT('e', 60000) WHERE id = 1").error, 0u);
  StopAndStart();
  ASSERT_EQ(Run("INSERT INTO big VALUES (5, REPEAT('g', 50000))").error, 0u);
  ASSERT_EQ(Run("UPDATE big SET t = REPEAT('h', 30000) WHERE id = 2").error, 0u);
  KillAndStart();
  ExpectRows({{1, {'e', 60000}}, {2, {'h', 30000}}, {5, {'g', 50000}}});
}

// Values far above 64 KiB, up to megabytes: given as a literal and as a
// function result, read back byte-equal, moved between sizes, refused with
// an error beyond the largest block, and found again after a clean restart
// and after both services are killed.
TEST_F(LargeRows, ValuesOfMegabytesAreStoredChangedAndSurviveARestartAndAKill) {
  // The default split of the 32 MiB cache leaves 6 MiB for large blocks:
  // a 3 MB row finds room beside the others once the copies read ahead are
  // taken back.
  ASSERT_EQ(Run("CREATE TABLE big (id INT PRIMARY KEY, t LONGBLOB)").error, 0u);
  const ClientReply literal = Run("INSERT INTO big VALUES (1, '" + std::string(66000, 'k') + "')");
  ASSERT_EQ(literal.error, 0u) << literal.message;
  const ClientReply made = Run("INSERT INTO big VALUES (2, REPEAT('m', 200000)), (3, REPEAT('n', 3000000))");
  ASSERT_EQ(made.error, 0u) << made.message;
  ExpectRows({{1, {'k', 66000}}, {2, {'m', 200000}}, {3, {'n', 3000000}}});
  ASSERT_EQ(Run("UPDATE big SET t = REPEAT('p', 3000000) WHERE id = 2").error, 0u);
  ASSERT_EQ(Run("UPDATE big SET t = REPEAT('q', 200000) WHERE id = 3").error, 0u);
  // A row above the largest block the cache has is refused as a row too
  // large, and nothing of it is kept.
  const ClientReply too_long = Run("INSERT INTO big VALUES (4, '" + std::string(9000000, 'x') + "')");
  EXPECT_EQ(too_long.error, 1118u) << too_long.message;
  EXPECT_NE(too_long.message.find("Row size too large"), std::string::npos) << too_long.message;
  ASSERT_EQ(Run("DELETE FROM big WHERE id = 1").error, 0u);
  std::vector<std::pair<int, std::pair<char, int>>> rows = {{2, {'p', 3000000}}, {3, {'q', 200000}}};
  ExpectRows(rows);

  StopAndStart();
  ExpectRows(rows);
  // A transaction left open keeps the saved points behind, so the start
  // after the kill replays the log: every statement since the clean start
  // taken back and applied again, each with the blocks of megabytes it
  // changed, more of them than the large-block area holds at once.
  ASSERT_NO_FATAL_FAILURE(LeaveATransactionOpen());
  ASSERT_EQ(Run("INSERT INTO big VALUES (5, REPEAT('r', 1000000))").error, 0u);
  ASSERT_EQ(Run("UPDATE big SET t = REPEAT('s', 250000) WHERE id = 2").error, 0u);
  ASSERT_EQ(Run("UPDATE big SET t = REPEAT('u', 3000000) WHERE id = 3").error, 0u);
  ASSERT_EQ(Run("UPDATE big SET t = REPEAT('v', 2000000) WHERE id = 5").error, 0u);
  rows = {{2, {'s', 250000}}, {3, {'u', 3000000}}, {5, {'v', 2000000}}};
  KillAndStart();
  ExpectRows(rows);
  // The log's lines reach its file a moment after they are written.
  EXPECT_TRUE(WaitUntil([&] {
    return FilesText(LogFolder(), "TrelunService").find("Recovered data by redoing the log") != std::string::npos;
  })) << "the start after the kill did not replay the log";
}

// Tables of large rows larger than the cache's large-block area (6 MiB of
// the 32 MiB cache): scans and copies keep finding room, since copies read
// ahead and never asked for again are taken back; a statement whose own new
// rows can never fit beside each other is refused at once, leaving the table
// as it was, and a smaller one then runs.
TEST_F(LargeRows, TablesLargerThanTheLargeBlockAreaAreReadAndCopied) {
  ASSERT_EQ(Run("CREATE TABLE big (id INT PRIMARY KEY, t LONGBLOB)").error, 0u);
  std::vector<std::pair<int, std::pair<char, int>>> rows;
  for (int id = 1; id <= 10; ++id) {
    const char fill = static_cast<char>('a' + id);
    const std::string insert = "INSERT INTO big VALUES (" + std::to_string(id) + ", REPEAT('" +
                               std::string(1, fill) + "', 1000000))";
    ASSERT_EQ(Run(insert).error, 0u) << insert;
    rows.push_back({id, {fill, 1000000}});
  }
  for (int round = 0; round < 3; ++round) {
    const ClientReply sum = Run("SELECT COUNT(*), SUM(LENGTH(t)) FROM big");
    ASSERT_EQ(sum.error, 0u) << sum.message;
    EXPECT_EQ(sum.rows.at(0), (std::vector<std::string>{"10", "10000000"}));
  }
  const ClientReply too_many = Run("INSERT INTO big SELECT id + 100, t FROM big");
  EXPECT_NE(too_many.error, 0u);
  ExpectRows(rows);
  for (int id = 1; id <= 3; ++id) {
    const std::string copy = "INSERT INTO big SELECT id + 100, t FROM big WHERE id = " + std::to_string(id);
    const ClientReply reply = Run(copy);
    ASSERT_EQ(reply.error, 0u) << copy << ": " << reply.message;
    rows.push_back({id + 100, rows[static_cast<size_t>(id - 1)].second});
  }
  ExpectRows(rows);
}

// A server killed alone leaves the cache's large-block area to the next
// one: it binds every piece to its table again, the changed ones queued
// for writing, and the rows read back as acknowledged, also after a clean
// restart of both services and another kill of the server alone.
TEST_F(LargeRows, RowsInLargeBlocksSurviveARestartOfTheServerAlone) {
  ASSERT_EQ(Run("CREATE TABLE big (id INT PRIMARY KEY, t LONGBLOB)").error, 0u);
  ASSERT_EQ(Run("INSERT INTO big VALUES (1, REPEAT('a', 40000)), (2, REPEAT('b', 100000))").error, 0u);
  ASSERT_EQ(Run("UPDATE big SET t = REPEAT('c', 40000) WHERE id = 1").error, 0u);
  std::vector<std::pair<int, std::pair<char, int>>> rows = {{1, {'c', 40000}}, {2, {'b', 100000}}};
  KillServerAndStart();
  ExpectRows(rows);
  ASSERT_EQ(Run("UPDATE big SET t = REPEAT('d', 30000) WHERE id = 2").error, 0u);
  ASSERT_EQ(Run("INSERT INTO big VALUES (3, REPEAT('e', 45000))").error, 0u);
  rows = {{1, {'c', 40000}}, {2, {'d', 30000}}, {3, {'e', 45000}}};
  KillServerAndStart();
  ExpectRows(rows);
  StopAndStart();
  ExpectRows(rows);
}

// A join of a table of multi-megabyte rows with itself: while the outer
// scan stands on one row, the inner scan reads every row, and two of them
// do not fit beside each other wherever the outer row's block lies in the
// 6 MiB large-block area. The outer scan keeps no piece pinned between its
// rows, so the inner one always finds room.
TEST_F(LargeRows, ASelfJoinOverRowsOfMegabytesRuns) {
  ASSERT_EQ(Run("CREATE TABLE big (id INT PRIMARY KEY, t LONGBLOB)").error, 0u);
  for (int id = 1; id <= 3; ++id) {
    const std::string insert = "INSERT INTO big VALUES (" + std::to_string(id) + ", REPEAT('" +
                               std::string(1, static_cast<char>('a' + id)) + "', 3000000))";
    ASSERT_EQ(Run(insert).error, 0u) << insert;
  }
  const ClientReply joined = Run(
      "SELECT a.id, b.id, LENGTH(a.t) + LENGTH(b.t), a.t = b.t FROM big a JOIN big b ORDER BY a.id, b.id");
  ASSERT_EQ(joined.error, 0u) << joined.message;
  ASSERT_EQ(joined.rows.size(), 9u);
  for (size_t i = 0; i < joined.rows.size(); ++i) {
    const std::string outer = std::to_string(i / 3 + 1);
    const std::string inner = std::to_string(i % 3 + 1);
    EXPECT_EQ(joined.rows[i], (std::vector<std::string>{outer, inner, "6000000", outer == inner ? "1" : "0"}));
  }
  // The same with the rows found through the primary key.
  const ClientReply keyed = Run("SELECT COUNT(*), SUM(LENGTH(b.t)) FROM big a JOIN big b ON b.id = 4 - a.id");
  ASSERT_EQ(keyed.error, 0u) << keyed.message;
  EXPECT_EQ(keyed.rows.at(0), (std::vector<std::string>{"3", "9000000"}));
}

// A statement refused because its row needs a block the 6 MiB large-block
// area can never hold (above half of it) gives that block back to the
// table file. Later rows that need less must not take it: before, every
// later statement that needed a block of megabytes took the given-back
// block and was refused the same way, even after a restart.
TEST_F(LargeRows, ARowRefusedForWantOfLargeBlockRoomLeavesSmallerRowsTheirRoom) {
  ASSERT_EQ(Run("CREATE TABLE big (id INT PRIMARY KEY, t LONGBLOB)").error, 0u);
  ASSERT_EQ(Run("INSERT INTO big VALUES (1, REPEAT('a', 1000000)), (2, REPEAT('b', 100000))").error, 0u);
  const ClientReply refused = Run("UPDATE big SET t = REPEAT('c', 3500000) WHERE id = 1");
  ASSERT_NE(refused.error, 0u) << "a 3.5 MB value fits the 6 MiB area now: make it larger";
  std::vector<std::pair<int, std::pair<char, int>>> rows = {{1, {'a', 1000000}}, {2, {'b', 100000}}};
  ExpectRows(rows);
  const ClientReply grown = Run("UPDATE big SET t = REPEAT('d', 2000000) WHERE id = 2");
  ASSERT_EQ(grown.error, 0u) << grown.message;
  const ClientReply both = Run("UPDATE big SET t = REPEAT('e', 1500000)");
  ASSERT_EQ(both.error, 0u) << both.message;
  const ClientReply copied = Run("INSERT INTO big SELECT id + 10, t FROM big");
  ASSERT_EQ(copied.error, 0u) << copied.message;
  rows = {{1, {'e', 1500000}}, {2, {'e', 1500000}}, {11, {'e', 1500000}}, {12, {'e', 1500000}}};
  ExpectRows(rows);
  StopAndStart();
  ExpectRows(rows);
  const ClientReply again = Run("UPDATE big SET t = REPEAT('f', 2000000) WHERE id = 11");
  ASSERT_EQ(again.error, 0u) << again.message;
  rows[2] = {11, {'f', 2000000}};
  ExpectRows(rows);
}

// Values of tens of megabytes through the MySQL protocol and the cached
// tables: text results of the string functions up to max_allowed_packet
// (NULL with warning 1301 above it), statements and long data of more than
// one 16 MiB packet, rows larger than 8 MiB stored, read back byte-equal,
// changed, deleted and found again after a clean restart and after both
// services are killed (the redo log replayed).
constexpr size_t kMegabyte = 1024 * 1024;
// The instance's max_allowed_packet (what a new instance is made with).
constexpr size_t kLargestPacket = 32 * kMegabyte;

class LargeValues : public LargeRows {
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
  // Both clients again, after a restart (the table big may not exist yet).
  void Reconnect() override {
    if (large_ != nullptr) mysql_close(large_);
    large_ = nullptr;
    if (client_ != nullptr) mysql_close(client_);
    client_ = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (client_ = Connect()) != nullptr; }));
    ASSERT_TRUE(WaitUntil([&] { return (large_ = LargeClient()) != nullptr; }));
  }
  void TearDown() override {
    if (large_ != nullptr) mysql_close(large_);
    large_ = nullptr;
    LargeRows::TearDown();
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
  MYSQL* large_ = nullptr;
};

// String functions make texts up to max_allowed_packet; a longer one is
// NULL with warning 1301, whose message names the function and the bound.
TEST_F(LargeValues, TextResultsFollowMaxAllowedPacket) {
  ASSERT_TRUE(WaitUntil([&] { return (large_ = LargeClient()) != nullptr; }));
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
    const ClientReply reply = Run(c.sql);
    ASSERT_EQ(reply.error, 0u) << c.sql << ": " << reply.message;
    EXPECT_EQ(reply.rows, (std::vector<std::vector<std::string>>{{"NULL"}})) << c.sql;
    EXPECT_EQ(WarningLines(), (std::vector<std::string>{"Warning 1301 Result of " + c.name +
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
  ASSERT_NO_FATAL_FAILURE(Ok("SET group_concat_max_len = 5000000"));
  EXPECT_EQ(One("SELECT LENGTH(GROUP_CONCAT(t ORDER BY id SEPARATOR '')) FROM parts"), "5000000");
  const std::vector<std::string> cut = WarningLines();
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
  ASSERT_TRUE(WaitUntil([&] { return (large_ = LargeClient()) != nullptr; }));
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
  ASSERT_NO_FATAL_FAILURE(LeaveATransactionOpen());
  ASSERT_EQ(Execute("INSERT INTO big VALUES (5, REPEAT('n', 28000000))"), 0u) << mysql_error(large_);
  ASSERT_EQ(Execute("UPDATE big SET v = REPEAT('h', 10000000) WHERE id = 1"), 0u) << mysql_error(large_);
  ASSERT_EQ(Execute("UPDATE big SET v = REPEAT('t', 27000000) WHERE id = 2"), 0u) << mysql_error(large_);
  rows = {{1, std::string(10000000, 'h')}, {2, std::string(27000000, 't')}, {5, std::string(28000000, 'n')}};
  KillAndStart();
  ExpectRows(rows);
}

}  // namespace
}  // namespace trelun::e2e
