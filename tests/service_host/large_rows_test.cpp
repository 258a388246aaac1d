// Rows that need a table block larger than one 16 KiB cache block (their
// blocks are pieces of the cache's FIFO area): inserted, read back
// byte-equal, updated larger and smaller, deleted, and every acknowledged
// row found again after a clean restart and after both services are killed.
#include <gtest/gtest.h>
#include <mysql.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/tests/support/service_processes.h"
#include "tests/service_host/client_statements.h"

namespace trelun::e2e {
namespace {

class LargeRows : public ClientStatements {
 protected:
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
  void Reconnect() {
    ASSERT_TRUE(WaitUntil([&] { return (client_ = Connect()) != nullptr; }));
    ASSERT_TRUE(WaitUntil([&] { return Run("SELECT COUNT(*) FROM big").error == 0; }));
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
  MYSQL* open = OtherClient();
  ASSERT_NE(open, nullptr);
  ASSERT_EQ(Run(open, "BEGIN").error, 0u);
  ASSERT_EQ(Run(open, "INSERT INTO big VALUES (9, REPEAT('z', 100))").error, 0u);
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

}  // namespace
}  // namespace trelun::e2e
