// Rows a transaction shortens while other sessions go on writing into the
// same blocks, with both real services of a new instance and libmariadb:
// the other session moves its own rows out of those blocks (they grow past
// their place) and fills the blocks with new rows, so the blocks are
// compacted and taken up while the shortened rows are still uncommitted.
// The transaction's ROLLBACK, or its ROLLBACK TO SAVEPOINT, gives every row
// its long value back (rows it moved away come home), by a full scan and through each key, and logs no
// undo that failed.
#include <gtest/gtest.h>

#include <string>

#include "tests/service_host/client_statements.h"

namespace trelun::e2e {
namespace {

constexpr int kRows = 2000;
constexpr int kLength = 200;
constexpr const char* kUndoFailedLine = "105000002";
constexpr const char* kRevertFailedLine = "104020001";

class ShortenedRowsRollback : public ClientStatements {
 protected:
  void SetUp() override {
    ClientStatements::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(Ok("CREATE TABLE r (id INT PRIMARY KEY, s VARCHAR(500) NOT NULL, KEY ks (s(20)))"));
    ASSERT_NO_FATAL_FAILURE(InsertRows(1, kRows, 'l'));
    other_ = OtherClient();
    ASSERT_NE(other_, nullptr);
  }

  // Rows [first, last] with texts of kLength times `fill`, 250 a statement.
  void InsertRows(int first, int last, char fill, MYSQL* client = nullptr) {
    for (int from = first; from <= last; from += 250) {
      std::string insert = "INSERT INTO r VALUES ";
      for (int id = from; id <= last && id < from + 250; ++id) {
        insert += (id > from ? ",(" : "(") + std::to_string(id) + ",REPEAT('" + fill + "'," +
                  std::to_string(kLength) + "))";
      }
      const ClientReply reply = Run(client != nullptr ? client : client_, insert);
      ASSERT_EQ(reply.error, 0u) << reply.message;
    }
  }

  // The other session's committed work in the shortened rows' blocks: its
  // even rows grow and move away, then new rows take the room.
  void FillTheBlocksElsewhere() {
    const ClientReply grown =
        Run(other_, "UPDATE r SET s = CONCAT(s, REPEAT('g', 250)) WHERE id <= " + std::to_string(kRows) +
                        " AND id % 2 = 0");
    ASSERT_EQ(grown.error, 0u) << grown.message;
    ASSERT_NO_FATAL_FAILURE(InsertRows(kRows + 1, 3 * kRows, 'n', other_));
  }

  // Every first row is back as inserted (odd ones) or as the other session
  // grew it (even ones), by a full scan, by the primary key and by ks.
  void ExpectRowsBack() {
    const std::string odd = "id <= " + std::to_string(kRows) + " AND id % 2 = 1";
    const std::string even = "id <= " + std::to_string(kRows) + " AND id % 2 = 0";
    const std::string long_text = "REPEAT('l', " + std::to_string(kLength) + ")";
    const std::string half = std::to_string(kRows / 2);
    for (const char* use : {"IGNORE INDEX (PRIMARY, ks)", "FORCE INDEX (PRIMARY)"}) {
      EXPECT_EQ(One(std::string("SELECT COUNT(*) FROM r ") + use + " WHERE " + odd + " AND s = " + long_text),
                half)
          << use;
      EXPECT_EQ(One(std::string("SELECT COUNT(*) FROM r ") + use + " WHERE " + even + " AND s = CONCAT(" +
                    long_text + ", REPEAT('g', 250))"),
                half)
          << use;
      EXPECT_EQ(One(std::string("SELECT COUNT(*) FROM r ") + use + " WHERE id > " + std::to_string(kRows)),
                std::to_string(2 * kRows))
          << use;
    }
    EXPECT_EQ(One("SELECT COUNT(*) FROM r FORCE INDEX (ks) WHERE s LIKE 'llll%' AND " + odd), half);
    EXPECT_EQ(One("SELECT COUNT(*) FROM r FORCE INDEX (ks) WHERE s LIKE 'a%'"), "0");
    const std::string log = FilesText(LogFolder(), "");
    EXPECT_EQ(log.find(kUndoFailedLine), std::string::npos) << log;
    EXPECT_EQ(log.find(kRevertFailedLine), std::string::npos) << log;
  }

  // The first cell of a query of the other session that must succeed.
  std::string OtherOne(const std::string& query) {
    const ClientReply reply = Run(other_, query);
    EXPECT_EQ(reply.error, 0u) << query << ": " << reply.message;
    return reply.rows.empty() || reply.rows[0].empty() ? std::string() : reply.rows[0][0];
  }

  MYSQL* other_ = nullptr;
};

// One transaction shortens the odd rows, then grows the even ones past
// their place so they move to other blocks. Its ROLLBACK brings the even
// rows home first, compacting their blocks to make room for them: the odd
// rows, still shortened then, must keep the room their long values need.
TEST_F(ShortenedRowsRollback, ARollbackMovingRowsHomeLeavesTheRoomOfRowsItGivesBackLater) {
  Ok("BEGIN");
  Ok("UPDATE r SET s = 'a' WHERE id % 2 = 1");
  Ok("UPDATE r SET s = CONCAT(s, REPEAT('g', 250)) WHERE id % 2 = 0");
  Ok("ROLLBACK");
  const std::string long_text = "REPEAT('l', " + std::to_string(kLength) + ")";
  for (const char* use : {"IGNORE INDEX (PRIMARY, ks)", "FORCE INDEX (PRIMARY)"}) {
    EXPECT_EQ(One(std::string("SELECT COUNT(*) FROM r ") + use + " WHERE id > 0 AND s = " + long_text),
              std::to_string(kRows))
        << use;
  }
  EXPECT_EQ(One("SELECT COUNT(*) FROM r FORCE INDEX (ks) WHERE s LIKE 'llll%'"), std::to_string(kRows));
  const std::string log = FilesText(LogFolder(), "");
  EXPECT_EQ(log.find(kUndoFailedLine), std::string::npos) << log;
}

TEST_F(ShortenedRowsRollback, ARollbackGivesBackRowsWhoseBlocksOthersFilledMeanwhile) {
  Ok("BEGIN");
  Ok("UPDATE r SET s = 'a' WHERE id <= " + std::to_string(kRows) + " AND id % 2 = 1");
  ASSERT_NO_FATAL_FAILURE(FillTheBlocksElsewhere());
  Ok("ROLLBACK");
  ExpectRowsBack();
  // The rows take changes again.
  Ok("UPDATE r SET s = 'b' WHERE id = 1");
  EXPECT_EQ(One("SELECT s FROM r WHERE id = 1"), "b");
}

// The transaction grows the odd rows past their place, so they move to
// other blocks; meanwhile the other session moves the even rows away too
// and fills the blocks, which compacts them. The ROLLBACK brings the odd
// rows home into the bytes they left.
TEST_F(ShortenedRowsRollback, ARollbackBringsHomeRowsItMovedAwayWhileOthersFilledTheirBlocks) {
  Ok("BEGIN");
  Ok("UPDATE r SET s = CONCAT(s, REPEAT('m', 250)) WHERE id <= " + std::to_string(kRows) + " AND id % 2 = 1");
  ASSERT_NO_FATAL_FAILURE(FillTheBlocksElsewhere());
  Ok("ROLLBACK");
  ExpectRowsBack();
}

// Rows an open transaction grew past their place moved to other blocks,
// their older versions with them: another session reads them as they were,
// by a scan and through each key, and once the transaction commits, as it
// left them.
TEST_F(ShortenedRowsRollback, OtherSessionsReadRowsAnOpenTransactionMovedAsTheyWere) {
  Ok("BEGIN");
  Ok("UPDATE r SET s = CONCAT(s, REPEAT('m', 250)) WHERE id % 2 = 1");
  const std::string all = std::to_string(kRows);
  const std::string long_text = "REPEAT('l', " + std::to_string(kLength) + ")";
  for (const char* use : {"IGNORE INDEX (PRIMARY, ks)", "FORCE INDEX (PRIMARY)"}) {
    EXPECT_EQ(OtherOne(std::string("SELECT COUNT(*) FROM r ") + use + " WHERE id > 0 AND s = " + long_text), all)
        << use;
  }
  EXPECT_EQ(OtherOne("SELECT COUNT(*) FROM r FORCE INDEX (ks) WHERE s LIKE 'llll%'"), all);
  Ok("COMMIT");
  EXPECT_EQ(OtherOne("SELECT COUNT(*) FROM r IGNORE INDEX (PRIMARY, ks) WHERE s LIKE '%m'"),
            std::to_string(kRows / 2));
}

// Rows an open transaction both moves (they grow past their place) and
// gives another key value: other sessions still find every row through
// the key by the value they see, through the old entry the move left
// under the place their version of the row was written in.
TEST_F(ShortenedRowsRollback, OtherSessionsFindRowsAnOpenTransactionMovedAndRekeyedThroughTheKey) {
  Ok("BEGIN");
  Ok("UPDATE r SET s = CONCAT('n', s, REPEAT('m', 250)) WHERE id % 2 = 1");
  const std::string all = std::to_string(kRows);
  EXPECT_EQ(OtherOne("SELECT COUNT(*) FROM r FORCE INDEX (ks) WHERE s LIKE 'llll%'"), all);
  EXPECT_EQ(OtherOne("SELECT COUNT(*) FROM r FORCE INDEX (ks) WHERE s >= ''"), all);
  EXPECT_EQ(OtherOne("SELECT COUNT(*) FROM r IGNORE INDEX (PRIMARY, ks) WHERE s LIKE 'llll%'"), all);
  Ok("ROLLBACK");
}

// A later statement of the transaction changes rows it moved before, where
// they now are: ROLLBACK TO SAVEPOINT gives them back as the move left them,
// and the ROLLBACK brings them home as they were.
TEST_F(ShortenedRowsRollback, ARollbackToASavepointTakesBackALaterChangeOfRowsTheTransactionMoved) {
  Ok("BEGIN");
  Ok("UPDATE r SET s = CONCAT(s, REPEAT('m', 250)) WHERE id % 2 = 1");
  Ok("SAVEPOINT p");
  Ok("UPDATE r SET s = 'x' WHERE id % 2 = 1");
  EXPECT_EQ(One("SELECT COUNT(*) FROM r WHERE s = 'x'"), std::to_string(kRows / 2));
  Ok("ROLLBACK TO SAVEPOINT p");
  const std::string grown = "CONCAT(REPEAT('l', " + std::to_string(kLength) + "), REPEAT('m', 250))";
  EXPECT_EQ(One("SELECT COUNT(*) FROM r IGNORE INDEX (PRIMARY, ks) WHERE s = " + grown), std::to_string(kRows / 2));
  EXPECT_EQ(One("SELECT COUNT(*) FROM r FORCE INDEX (ks) WHERE s = 'x'"), "0");
  Ok("ROLLBACK");
  const std::string long_text = "REPEAT('l', " + std::to_string(kLength) + ")";
  for (const char* use : {"IGNORE INDEX (PRIMARY, ks)", "FORCE INDEX (PRIMARY)"}) {
    EXPECT_EQ(One(std::string("SELECT COUNT(*) FROM r ") + use + " WHERE id > 0 AND s = " + long_text),
              std::to_string(kRows))
        << use;
  }
  EXPECT_EQ(One("SELECT COUNT(*) FROM r FORCE INDEX (ks) WHERE s LIKE 'llll%'"), std::to_string(kRows));
  const std::string log = FilesText(LogFolder(), "");
  EXPECT_EQ(log.find(kUndoFailedLine), std::string::npos) << log;
  EXPECT_EQ(log.find(kRevertFailedLine), std::string::npos) << log;
}

TEST_F(ShortenedRowsRollback, ARollbackToASavepointGivesBackTheLaterStatementsRows) {
  Ok("BEGIN");
  Ok("UPDATE r SET s = 'kept' WHERE id = 1");
  Ok("SAVEPOINT p");
  Ok("UPDATE r SET s = 'a' WHERE id <= " + std::to_string(kRows) + " AND id % 2 = 1 AND id > 1");
  ASSERT_NO_FATAL_FAILURE(FillTheBlocksElsewhere());
  Ok("ROLLBACK TO SAVEPOINT p");
  EXPECT_EQ(One("SELECT s FROM r WHERE id = 1"), "kept");
  Ok("UPDATE r SET s = REPEAT('l', " + std::to_string(kLength) + ") WHERE id = 1");
  Ok("COMMIT");
  ExpectRowsBack();
}

}  // namespace
}  // namespace trelun::e2e
