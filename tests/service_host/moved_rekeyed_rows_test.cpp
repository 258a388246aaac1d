// Rows that an open transaction grows past their place (so they move to
// other blocks) while it also changes, or keeps, their key values, read by
// another session and by the transaction itself through every way to the
// rows: a full scan, COUNT(*) over a key, ranges and point lookups through
// the secondary key and the primary key. Each reader finds every row once,
// with the values its snapshot holds, on a cached table and on a memory
// table; after COMMIT and after ROLLBACK every reader finds the rows as the
// transaction left them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/service_host/memory_tables.h"

namespace trelun::e2e {
namespace {

constexpr int kRows = 2000;
constexpr int kShift = 50000;  // what the re-keying UPDATE adds to v

struct Query {
  const char* text;
  std::string before;  // the answer on the rows as inserted
  std::string after;   // the answer once every v is shifted by kShift
};

std::string Sum(long long first, long long last) { return std::to_string((first + last) * (last - first + 1) / 2); }

// Every query is answered from the rows v = id (1..kRows) before the
// change, and v = id + kShift after it.
std::vector<Query> Queries() {
  const std::string all = std::to_string(kRows);
  return {
      {"SELECT COUNT(*) FROM s5", all, all},
      {"SELECT COUNT(*) FROM s5 FORCE INDEX (v)", all, all},
      {"SELECT COUNT(*) FROM s5 FORCE INDEX (v) WHERE v > 0", all, all},
      {"SELECT COUNT(*) FROM s5 FORCE INDEX (v) WHERE v > 50000", "0", all},
      {"SELECT COUNT(*) FROM s5 FORCE INDEX (v) WHERE v <= 50000", all, "0"},
      {"SELECT COUNT(*) FROM s5 FORCE INDEX (v) WHERE v BETWEEN 100 AND 199", "100", "0"},
      {"SELECT COUNT(*) FROM s5 FORCE INDEX (v) WHERE v BETWEEN 50100 AND 50199", "0", "100"},
      {"SELECT SUM(v) FROM s5 FORCE INDEX (v) WHERE v > 0", Sum(1, kRows), Sum(1 + kShift, kRows + kShift)},
      {"SELECT id FROM s5 FORCE INDEX (v) WHERE v = 7", "7", ""},
      {"SELECT id FROM s5 FORCE INDEX (v) WHERE v = 50007", "", "7"},
      {"SELECT COUNT(*) FROM s5 FORCE INDEX (PRIMARY) WHERE id > 0", all, all},
      {"SELECT v FROM s5 FORCE INDEX (PRIMARY) WHERE id = 7", "7", "50007"},
      {"SELECT SUM(v) FROM s5 IGNORE INDEX (PRIMARY, v) WHERE id > 0", Sum(1, kRows),
       Sum(1 + kShift, kRows + kShift)},
  };
}

class MovedRekeyedRows : public MemoryTables, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    MemoryTables::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(MakeTable());
    other_ = OtherClient();
    ASSERT_NE(other_, nullptr);
  }

  // s5 anew, rows v = id with short texts.
  void MakeTable() {
    ASSERT_NO_FATAL_FAILURE(Ok("DROP TABLE IF EXISTS s5"));
    ASSERT_NO_FATAL_FAILURE(Ok(std::string("CREATE TABLE s5 (id INT PRIMARY KEY, v INT, t VARCHAR(200), KEY v (v))") +
                               GetParam()));
    for (int from = 1; from <= kRows; from += 500) {
      std::string insert = "INSERT INTO s5 VALUES ";
      for (int id = from; id < from + 500 && id <= kRows; ++id) {
        insert += (id > from ? ",(" : "(") + std::to_string(id) + "," + std::to_string(id) + ",'x')";
      }
      ASSERT_NO_FATAL_FAILURE(Ok(insert));
    }
  }

  std::string Cell(MYSQL* client, const std::string& query) {
    const ClientReply reply = Run(client, query);
    EXPECT_EQ(reply.error, 0u) << query << ": " << reply.message;
    return reply.rows.empty() || reply.rows[0].empty() ? std::string() : reply.rows[0][0];
  }

  // Every query through `client`, answered as before or after the shift.
  void ExpectAnswers(MYSQL* client, bool shifted, const std::string& when) {
    for (const Query& q : Queries()) {
      EXPECT_EQ(Cell(client, q.text), shifted ? q.after : q.before) << when << ": " << q.text;
    }
  }

  struct FollowUp {
    const char* name;
    std::vector<std::string> before;  // run and ended before the open transaction
    std::vector<std::string> open;    // the open transaction's statements
  };
  static constexpr const char* kRekeyAndMove = "UPDATE s5 SET v = v + 50000, t = REPEAT('y', 150)";

  // Each case on a table of its own: read by the other session while open,
  // by both once rolled back.
  void RunFollowUps(const std::vector<FollowUp>& cases) {
    for (const FollowUp& c : cases) {
      SCOPED_TRACE(c.name);
      ASSERT_NO_FATAL_FAILURE(MakeTable());
      for (const std::string& statement : c.before) Ok(statement);
      Ok("BEGIN");
      for (const std::string& statement : c.open) Ok(statement);
      ExpectAnswers(other_, false, "other, open");
      Ok("ROLLBACK");
      ExpectAnswers(other_, false, "other, after ROLLBACK");
      ExpectAnswers(client_, false, "updater, after ROLLBACK");
    }
  }

  MYSQL* other_ = nullptr;
};

// The UPDATE that moves every row and gives it another key value, left
// open: the other session reads the rows as they were, the transaction as
// it changed them; then the end of the transaction decides for both.
TEST_P(MovedRekeyedRows, EachReaderFindsEveryRowOnceByTheKeyValueItsVersionHolds) {
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "COMMIT" : "ROLLBACK");
    ASSERT_NO_FATAL_FAILURE(MakeTable());
    Ok("BEGIN");
    Ok(kRekeyAndMove);
    ExpectAnswers(other_, false, "other, open");
    ExpectAnswers(client_, true, "the updater itself");
    Ok(commit ? "COMMIT" : "ROLLBACK");
    ExpectAnswers(other_, commit, "other, ended");
    ExpectAnswers(client_, commit, "updater, ended");
  }
}

// After a committed move the transaction moves the rows back (shorter) and
// gives them their old key values again: it finds each once by its new
// value, the other session by the value it sees.
TEST_P(MovedRekeyedRows, TheUpdaterFindsRowsItMovesBackOnce) {
  Ok(kRekeyAndMove);
  Ok("BEGIN");
  Ok("UPDATE s5 SET v = v - " + std::to_string(kShift) + ", t = 'x'");
  ExpectAnswers(other_, true, "other, moved back open");
  ExpectAnswers(client_, false, "updater, moved back open");
  Ok("COMMIT");
  ExpectAnswers(other_, false, "other, moved back");
}

// Changes of rows that moved, in one open transaction or after a committed
// one, as other sessions read them: no row is missed and none counted
// twice.
TEST_P(MovedRekeyedRows, RowsMovedAndRekeyedInTurnAreFoundOnce) {
  RunFollowUps({
      {"a DELETE of rows the transaction moved",
       {},
       {"UPDATE s5 SET t = REPEAT('y', 150)", "DELETE FROM s5 WHERE id % 7 = 0"}},
      {"a key change of rows the transaction moved",
       {},
       {"UPDATE s5 SET t = REPEAT('y', 150)", "UPDATE s5 SET v = v + 1"}},
      {"a move of rows the transaction re-keyed",
       {},
       {"UPDATE s5 SET v = v + 1", "UPDATE s5 SET t = REPEAT('y', 150)"}},
      {"a move and re-key after a committed move", {"UPDATE s5 SET t = REPEAT('y', 150)"}, {kRekeyAndMove}},
  });
}

// A move of every row rolled back (the rows come home, their keys with
// them), then an open DELETE of some: the other session counts every row
// once.
TEST_P(MovedRekeyedRows, AnOpenDeleteAfterARolledBackMoveHidesNoRowAndRepeatsNone) {
  RunFollowUps({
      {"a DELETE after a rolled-back move", {"BEGIN", kRekeyAndMove, "ROLLBACK"}, {"DELETE FROM s5 WHERE id % 7 = 0"}},
  });
}

// A move of every row rolled back leaves each row its old key twice (the
// key the move deleted and the one the rollback put back); an open move of
// them again: the other session finds each row once, also where the two
// equal keys lie on both sides of a leaf edge (it counted 2001 of 2000).
TEST_P(MovedRekeyedRows, AnOpenMoveAfterARolledBackMoveRepeatsNoRow) {
  RunFollowUps({
      {"a move after a rolled-back move", {"BEGIN", kRekeyAndMove, "ROLLBACK"}, {kRekeyAndMove}},
  });
}

INSTANTIATE_TEST_SUITE_P(Tables, MovedRekeyedRows, ::testing::Values("", " DATAFILE 'Mem'"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param[0] == '\0' ? "Cached" : "Memory");
                         });

}  // namespace
}  // namespace trelun::e2e
