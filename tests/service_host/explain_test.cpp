// EXPLAIN SELECT through libmariadb: MySQL's twelve traditional columns, one
// row per table in join order, telling the access the planner chose (a
// point lookup, a key prefix, a range, a full scan) and its row estimate.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/service_host/client_statements.h"

namespace trelun::e2e {
namespace {

using Rows = std::vector<std::vector<std::string>>;

class Explain : public ClientStatements {
 protected:
  void SetUp() override {
    ClientStatements::SetUp();
    if (HasFatalFailure()) return;
    for (const char* statement :
         {"CREATE TABLE item (id int primary key, kind int, name varchar(10), KEY by_kind (kind))",
          "CREATE TABLE stock (item_id int primary key, count int)",
          "INSERT INTO item VALUES (1, 10, 'a'), (2, 20, 'b'), (3, 30, 'c'), (4, 40, 'd'), (5, 50, 'e')",
          "INSERT INTO stock VALUES (1, 7), (2, 8), (3, 9)"}) {
      const ClientReply reply = Run(statement);
      ASSERT_EQ(reply.error, 0u) << statement << ": " << reply.message;
    }
  }

  // The column names, then the rows.
  Rows Query(const std::string& statement) {
    const ClientReply reply = Run(statement);
    EXPECT_EQ(reply.error, 0u) << statement << ": " << reply.message;
    Rows rows{reply.columns};
    rows.insert(rows.end(), reply.rows.begin(), reply.rows.end());
    return rows;
  }
};

TEST_F(Explain, EachTableShowsTheAccessThePlannerChose) {
  const std::vector<std::string> columns = {"id",  "select_type", "table",   "partitions", "type",     "possible_keys",
                                            "key", "key_len",     "ref",     "rows",       "filtered", "Extra"};
  struct Case {
    const char* statement;
    Rows rows;  // without the column names
  };
  const Case cases[] = {
      // The whole primary key by a constant: one row at most.
      {"EXPLAIN SELECT * FROM item WHERE id = 3",
       {{"1", "SIMPLE", "item", "NULL", "const", "PRIMARY", "PRIMARY", "4", "const", "1", "100.00", "NULL"}}},
      // A key that is not unique, by a constant.
      {"EXPLAIN SELECT name FROM item WHERE kind = 20",
       {{"1", "SIMPLE", "item", "NULL", "ref", "by_kind", "by_kind", "5", "const", "1", "100.00", "NULL"}}},
      {"EXPLAIN SELECT * FROM item WHERE id > 1 AND id < 4",
       {{"1", "SIMPLE", "item", "NULL", "range", "PRIMARY", "PRIMARY", "4", "NULL", "2", "100.00", "Using where"}}},
      // Nothing indexed to go by: every row is read.
      {"EXPLAIN SELECT * FROM item WHERE name = 'c'",
       {{"1", "SIMPLE", "item", "NULL", "ALL", "NULL", "NULL", "NULL", "NULL", "5", "100.00", "Using where"}}},
      {"EXPLAIN SELECT 1 + 1",
       {{"1", "SIMPLE", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "No tables used"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    Rows rows = Query(c.statement);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], columns);
    rows.erase(rows.begin());
    EXPECT_EQ(rows, c.rows);
  }
}

// key_len counts what MySQL counts for each key part: the type's width,
// the widest character of the column's set for each character of text (a
// prefix when the key has one), two bytes of length for varying text, one
// for NULL. The figures are MariaDB 10.11's for the same table.
TEST_F(Explain, KeyLengthsCountEachPartAsMySqlDoes) {
  ASSERT_EQ(Run("CREATE TABLE widths (id int primary key, v varchar(600), c char(10), "
                "u varchar(20) CHARACTER SET utf8mb4, l varchar(30) CHARACTER SET latin1 NOT NULL, "
                "b bigint, m mediumint, s smallint NOT NULL, dt datetime(3), tm time(2), dc decimal(12,3), "
                "f float, d double, tx text, KEY (v), KEY (c), KEY (u), KEY (l), KEY (b), KEY (m), KEY (s), "
                "KEY (dt), KEY (tm), KEY (dc), KEY (f), KEY (d), KEY (tx(10)), KEY vp (v(5)), KEY two (s, u)) "
                "DEFAULT CHARSET=utf8")
                .error,
            0u);
  struct Case {
    const char* key;
    const char* condition;
    const char* key_len;
  };
  const Case cases[] = {
      {"v", "v = 'a'", "1803"},   {"c", "c = 'a'", "31"},       {"u", "u = 'a'", "83"},
      {"l", "l = 'a'", "32"},     {"b", "b = 1", "9"},          {"m", "m = 1", "4"},
      {"s", "s = 1", "2"},        {"dt", "dt = '2020-01-01 00:00:00'", "8"},
      {"tm", "tm = '10:00:00'", "5"}, {"dc", "dc = 1.5", "7"},  {"f", "f = 1", "5"},
      {"d", "d = 1", "9"},        {"tx", "tx = 'a'", "33"},     {"vp", "v = 'a'", "18"},
      {"two", "s = 1 AND u = 'a'", "85"}, {"two", "s = 1", "2"},
  };
  for (const Case& c : cases) {
    const std::string statement =
        std::string("EXPLAIN SELECT id FROM widths FORCE INDEX (") + c.key + ") WHERE " + c.condition;
    SCOPED_TRACE(statement);
    const Rows rows = Query(statement);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][6], c.key);
    EXPECT_EQ(rows[1][7], c.key_len);
  }
}

TEST_F(Explain, AJoinShowsOneRowPerTableWithTheEstimateOfEach) {
  const Rows rows = Query("EXPLAIN SELECT item.name, stock.count FROM item JOIN stock ON stock.item_id = item.id");
  ASSERT_EQ(rows.size(), 3u);
  // Both tables, whatever order the planner chose, each with a type and
  // the rows its access reads: every row of a scanned table, one of a
  // table reached by its whole unique key.
  std::vector<std::string> tables = {rows[1][2], rows[2][2]};
  std::sort(tables.begin(), tables.end());
  EXPECT_EQ(tables, (std::vector<std::string>{"item", "stock"}));
  for (size_t i = 1; i < rows.size(); ++i) {
    const std::vector<std::string>& row = rows[i];
    EXPECT_EQ(row[0], "1");
    const std::string& type = row[4];
    if (type == "ALL") {
      EXPECT_EQ(row[9], row[2] == "item" ? "5" : "3");
      EXPECT_EQ(row[6], "NULL");
    } else {
      EXPECT_TRUE(type == "eq_ref" || type == "ref") << type;
      EXPECT_EQ(row[6], "PRIMARY");
    }
  }
}

// A table a nested loop reads by a key its outer rows bind shows that key:
// eq_ref for a whole unique key, ref for another, and in ref what each key
// part is compared with (an outer column as database.table.column, "func"
// for a value computed from the outer row, which the rows are then checked
// against).
TEST_F(Explain, AJoinsInnerTableShowsTheKeyItsOuterRowsBind) {
  const ClientReply database = Run("SELECT DATABASE()");
  ASSERT_EQ(database.error, 0u) << database.message;
  ASSERT_EQ(database.rows.size(), 1u);
  const std::string db = database.rows[0][0];
  struct Case {
    const char* statement;
    std::vector<std::string> inner;  // the second row
  };
  const Case cases[] = {
      {"EXPLAIN SELECT item.name, stock.count FROM stock STRAIGHT_JOIN item ON item.id = stock.item_id",
       {"1", "SIMPLE", "item", "NULL", "eq_ref", "PRIMARY", "PRIMARY", "4", db + ".stock.item_id", "1", "100.00",
        "NULL"}},
      {"EXPLAIN SELECT i.name FROM stock s STRAIGHT_JOIN item i ON s.item_id = i.id",
       {"1", "SIMPLE", "i", "NULL", "eq_ref", "PRIMARY", "PRIMARY", "4", db + ".s.item_id", "1", "100.00", "NULL"}},
      {"EXPLAIN SELECT i.name FROM stock s STRAIGHT_JOIN item i ON i.id = s.count + 1",
       {"1", "SIMPLE", "i", "NULL", "eq_ref", "PRIMARY", "PRIMARY", "4", "func", "1", "100.00", "Using where"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    const Rows rows = Query(c.statement);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1][4], "ALL");
    EXPECT_EQ(rows[2], c.inner);
  }
  // A key that is not unique: ref, its rows the estimate of equal keys.
  const Rows by_kind = Query("EXPLAIN SELECT i.name FROM stock s STRAIGHT_JOIN item i ON i.kind = s.count");
  ASSERT_EQ(by_kind.size(), 3u);
  EXPECT_EQ((std::vector<std::string>{by_kind[2][4], by_kind[2][6], by_kind[2][7], by_kind[2][8], by_kind[2][11]}),
            (std::vector<std::string>{"ref", "by_kind", "5", db + ".s.count", "NULL"}));
}

// A derived table that merges is no table of its own: its row is the base
// table's, as the same query over the table shows it. One read whole
// first shows as <derivedN>, the rows of its block following under id N.
TEST_F(Explain, DerivedTablesShowMergedOrAsTheirOwnBlock) {
  const Rows merged = Query("EXPLAIN SELECT * FROM (SELECT id, name FROM item) d WHERE d.id = 3");
  EXPECT_EQ(merged, Query("EXPLAIN SELECT id, name FROM item WHERE id = 3"));
  const Rows whole = Query("EXPLAIN SELECT * FROM (SELECT kind, COUNT(*) AS n FROM item GROUP BY kind) d WHERE n > 1");
  ASSERT_EQ(whole.size(), 3u);
  EXPECT_EQ((std::vector<std::string>{whole[1][0], whole[1][1], whole[1][2], whole[1][4]}),
            (std::vector<std::string>{"1", "PRIMARY", "<derived2>", "ALL"}));
  EXPECT_EQ((std::vector<std::string>{whole[2][0], whole[2][1], whole[2][2]}),
            (std::vector<std::string>{"2", "DERIVED", "item"}));
  const Rows chain = Query("EXPLAIN SELECT * FROM (SELECT id FROM item UNION ALL SELECT item_id FROM stock) d");
  ASSERT_EQ(chain.size(), 4u);
  EXPECT_EQ((std::vector<std::string>{chain[3][0], chain[3][1], chain[3][2]}),
            (std::vector<std::string>{"3", "UNION", "stock"}));
}

// The blocks of a UNION and the sub-queries of a block's expressions each
// show under an id of their own, after the rows of the block that reads
// them: UNION for a later operand and a UNION RESULT row where duplicates
// are dropped; SUBQUERY for one run once, DEPENDENT SUBQUERY for one run
// again for each outer row, its key bound to the outer row's column.
TEST_F(Explain, UnionsAndSubqueriesShowEachBlock) {
  struct Case {
    const char* statement;
    Rows rows;  // id, select_type, table, type, ref, Extra
  };
  const Case cases[] = {
      {"EXPLAIN SELECT id FROM item UNION SELECT item_id FROM stock",
       {{"1", "PRIMARY", "item", "ALL", "NULL", "NULL"},
        {"2", "UNION", "stock", "ALL", "NULL", "NULL"},
        {"NULL", "UNION RESULT", "<union1,2>", "ALL", "NULL", "Using temporary"}}},
      {"EXPLAIN SELECT id FROM item UNION ALL SELECT item_id FROM stock UNION ALL SELECT 7",
       {{"1", "PRIMARY", "item", "ALL", "NULL", "NULL"},
        {"2", "UNION", "stock", "ALL", "NULL", "NULL"},
        {"3", "UNION", "NULL", "NULL", "NULL", "No tables used"}}},
      {"EXPLAIN SELECT * FROM item WHERE kind = (SELECT MAX(count) FROM stock)",
       {{"1", "PRIMARY", "item", "ALL", "NULL", "Using where"}, {"2", "SUBQUERY", "stock", "ALL", "NULL", "NULL"}}},
      {"EXPLAIN SELECT i.id, (SELECT s.count FROM stock s WHERE s.item_id = i.id) FROM item i",
       {{"1", "PRIMARY", "i", "ALL", "NULL", "NULL"},
        {"2", "DEPENDENT SUBQUERY", "s", "eq_ref", "shop.i.id", "NULL"}}},
      {"EXPLAIN SELECT * FROM item i WHERE EXISTS (SELECT 1 FROM stock s WHERE s.item_id = i.id AND s.count > 7)",
       {{"1", "PRIMARY", "i", "ALL", "NULL", "Using where"},
        {"2", "DEPENDENT SUBQUERY", "s", "eq_ref", "shop.i.id", "Using where"}}},
      {"EXPLAIN SELECT * FROM item WHERE id IN (SELECT item_id FROM stock UNION SELECT 5)",
       {{"1", "PRIMARY", "item", "ALL", "NULL", "Using where"},
        {"2", "SUBQUERY", "stock", "ALL", "NULL", "NULL"},
        {"3", "UNION", "NULL", "NULL", "NULL", "No tables used"},
        {"NULL", "UNION RESULT", "<union2,3>", "ALL", "NULL", "Using temporary"}}},
      {"EXPLAIN SELECT kind, COUNT(*) FROM item GROUP BY kind HAVING COUNT(*) > (SELECT COUNT(*) FROM stock)",
       {{"1", "PRIMARY", "item", "ALL", "NULL", "Using temporary; Using filesort"},
        {"2", "SUBQUERY", "stock", "index", "NULL", "Using index"}}},
      // The key does not hold name: the rows are read for the WHERE.
      {"EXPLAIN SELECT kind FROM item WHERE kind = 20 AND name = 'b'",
       {{"1", "SIMPLE", "item", "ref", "const", "Using where"}}},
  };
  for (const Case& c : cases) {
    const Rows got = Query(c.statement);
    Rows shown;
    for (size_t r = 1; r < got.size(); ++r) {
      const std::vector<std::string>& row = got[r];
      shown.push_back({row[0], row[1], row[2], row[4], row[8], row[11]});
    }
    EXPECT_EQ(shown, c.rows) << c.statement;
  }
}

// Where a block gathers its rows before it answers, its first table's row
// says so: a GROUP BY gathers its groups and gives them sorted, a DISTINCT
// gathers the rows it keeps, and sorts them too under an ORDER BY; an
// aggregate without GROUP BY, or one row read by its key, gathers nothing.
TEST_F(Explain, GroupingAndDistinctShowTheirGathering) {
  const struct {
    const char* statement;
    const char* extra;
  } cases[] = {
      {"EXPLAIN SELECT count % 2, COUNT(*) FROM stock GROUP BY count % 2", "Using temporary; Using filesort"},
      {"EXPLAIN SELECT i.kind, SUM(s.count) FROM item i JOIN stock s ON s.item_id = i.id GROUP BY i.kind",
       "Using temporary; Using filesort"},
      {"EXPLAIN SELECT DISTINCT count FROM stock", "Using temporary"},
      {"EXPLAIN SELECT DISTINCT count FROM stock ORDER BY count", "Using temporary; Using filesort"},
      {"EXPLAIN SELECT SUM(count) FROM stock", "NULL"},
      {"EXPLAIN SELECT DISTINCT count FROM stock WHERE item_id = 2", "NULL"},
  };
  for (const auto& c : cases) {
    const Rows got = Query(c.statement);
    ASSERT_GE(got.size(), 2u) << c.statement;
    // What it gathers comes last, after what it reads ("Using where").
    const std::string& extra = got[1][11];
    const std::string wanted = c.extra;
    EXPECT_TRUE(extra == wanted || (wanted != "NULL" && extra.ends_with("; " + wanted))) << c.statement << ": " << extra;
  }
}

}  // namespace
}  // namespace trelun::e2e
