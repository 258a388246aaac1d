// The plans of queries over memory tables: a memory B-tree key's range is
// counted by its tree, as a cached key's is, so EXPLAIN shows the rows the
// range holds and the planner takes the key that reaches the fewest rows.
// Each query runs over a memory table and over a cached table with the
// same rows and keys, and both plan alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/service_host/memory_tables.h"

namespace trelun::e2e {
namespace {

class MemoryTablePlans : public MemoryTables {
 protected:
  void SetUp() override {
    MemoryTables::SetUp();
    if (HasFatalFailure()) return;
    // a runs 1..3000; b is 0 but for rows 1 to 3, which hold 1, 2 and 3.
    std::string values;
    for (int i = 1; i <= 3000; ++i) {
      values += (values.empty() ? "(" : ",(") + std::to_string(i) + ", " + std::to_string(i) + ", " +
                std::to_string(i <= 3 ? i : 0) + ")";
    }
    for (const std::string& statement :
         {std::string("CREATE TABLE m (id INT PRIMARY KEY, a INT, b INT, KEY ka (a), KEY kb (b)) DATAFILE 'Mem'"),
          std::string("CREATE TABLE c (id INT PRIMARY KEY, a INT, b INT, KEY ka (a), KEY kb (b))"),
          "INSERT INTO m VALUES " + values, "INSERT INTO c VALUES " + values}) {
      const ClientReply reply = Run(statement);
      ASSERT_EQ(reply.error, 0u) << statement.substr(0, 80) << ": " << reply.message;
    }
  }
  // EXPLAIN's type, key and rows for the query over `table`.
  std::string Plan(const std::string& table, const std::string& where) {
    const ClientReply reply = Run("EXPLAIN SELECT id FROM " + table + " WHERE " + where);
    EXPECT_EQ(reply.error, 0u) << where << ": " << reply.message;
    if (reply.rows.size() != 1 || reply.rows[0].size() < 10) return "no plan";
    const std::vector<std::string>& row = reply.rows[0];
    return row[4] + " " + row[6] + " " + row[9];
  }
};

TEST_F(MemoryTablePlans, AKeysRangeIsCountedByItsTreeAndTheNarrowerKeyIsTaken) {
  struct Case {
    const char* where;
    const char* plan;  // type, key, rows
  };
  const Case cases[] = {
      // Three rows by a's range against 2997 with b = 0.
      {"a BETWEEN 10 AND 12 AND b = 0", "range ka 3"},
      // One row with b = 2 against 2990 above 10.
      {"a > 10 AND b = 2", "ref kb 1"},
      {"a < 2000 AND b = 0", "range ka 1999"},
      {"a > 2900", "range ka 100"},
      {"b = 0 AND a >= 2990", "range ka 11"},
      {"b IN (1, 3) AND a > 100", "range kb 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    EXPECT_EQ(Plan("m", c.where), c.plan);
    EXPECT_EQ(Plan("c", c.where), c.plan);
    // The plan answers as a full scan does.
    const std::string where(c.where);
    EXPECT_EQ(Answer(Run("SELECT id FROM m WHERE " + where + " ORDER BY id")),
              Answer(Run("SELECT id FROM m IGNORE INDEX (ka, kb) WHERE " + where + " ORDER BY id")));
  }
  // Rows deleted leave the count; rows added join it.
  for (const char* change : {"DELETE FROM m WHERE a BETWEEN 11 AND 12", "INSERT INTO m VALUES (5001, 2950, 0)"}) {
    ASSERT_EQ(Run(change).error, 0u) << change;
  }
  EXPECT_EQ(Plan("m", "a BETWEEN 10 AND 12 AND b = 0"), "range ka 1");
  EXPECT_EQ(Plan("m", "a > 2900"), "range ka 101");
}

}  // namespace
}  // namespace trelun::e2e
