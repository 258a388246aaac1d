// Index hints after a table name, through a stock client, as MySQL 5.7
// reads them: USE INDEX / USE KEY name the only keys the choice may take
// (USE INDEX (): none), IGNORE INDEX takes keys away, FORCE INDEX names
// the keys like USE and reads through one of them rather than scanning;
// FOR JOIN, FOR ORDER BY and FOR GROUP BY bind a hint to finding rows
// (a join's key lookups too), to reading in ORDER BY's order or to
// grouping. A hint never changes an answer. Malformed hints (1064), USE
// beside FORCE (1221) and a name that is no key of the table (1176) are
// refused, and so is a hint of a one-table DELETE.
#include <gtest/gtest.h>

#include <string>

#include "tests/service_host/memory_tables.h"

namespace trelun::e2e {
namespace {

constexpr int kRows = 700;
constexpr int kKeyColumn = 6;    // "key" of an EXPLAIN row
constexpr int kExtraColumn = 11;  // "Extra"

class IndexHints : public MemoryTables {
 protected:
  void Exec(const std::string& statement) {
    const ClientReply reply = Run(statement);
    ASSERT_EQ(reply.error, 0u) << statement << ": " << reply.message;
  }
  // A memory table m with a B-tree and a hash key over n, and a cached
  // table c of the same rows with a B-tree key over n.
  void MakeTables() {
    ASSERT_NO_FATAL_FAILURE(
        Exec("CREATE TABLE m (id INT PRIMARY KEY, n INT, KEY kn (n), KEY hn (n) USING HASH) DATAFILE 'Mem'"));
    ASSERT_NO_FATAL_FAILURE(Exec("CREATE TABLE c (id INT PRIMARY KEY, n INT, KEY kn (n))"));
    std::string values;
    for (int i = 1; i <= kRows; ++i) values += (i > 1 ? ",(" : "(") + std::to_string(i) + "," + std::to_string(i % 7) + ")";
    ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO m VALUES " + values));
    ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO c VALUES " + values));
  }
  // Column `column` of EXPLAIN's row `row` for the statement.
  std::string Explained(const std::string& statement, size_t row, int column) {
    const ClientReply reply = Run("EXPLAIN " + statement);
    if (reply.error != 0) return "error " + std::to_string(reply.error) + " " + reply.message;
    if (reply.rows.size() <= row || reply.rows[row].size() <= static_cast<size_t>(column)) return "no row";
    return reply.rows[row][column];
  }
};

TEST_F(IndexHints, UseIgnoreAndForceChooseTheKeyOfEachScope) {
  ASSERT_NO_FATAL_FAILURE(MakeTables());
  struct Case {
    const char* table;
    const char* hints;
    const char* rest;
    const char* key;  // "NULL": a table scan
  };
  const Case cases[] = {
      {"m", "USE INDEX (kn)", "WHERE n = 3", "kn"},
      {"m", "USE INDEX (hn)", "WHERE n = 3", "hn"},
      {"m", "USE KEY (kn, hn) IGNORE KEY (kn)", "WHERE n = 3", "hn"},
      {"m", "FORCE INDEX (hn)", "WHERE n = 3", "hn"},
      {"m", "FORCE KEY (kn)", "WHERE n = 3", "kn"},
      {"m", "IGNORE INDEX (kn)", "WHERE n = 3", "hn"},
      {"m", "IGNORE INDEX (kn, hn)", "WHERE n = 3", "NULL"},
      {"m", "USE INDEX ()", "WHERE n = 3", "NULL"},
      {"m", "USE INDEX () USE INDEX (kn)", "WHERE n = 3", "kn"},
      {"m", "IGNORE INDEX (hn) USE INDEX (hn, kn)", "WHERE n = 3", "kn"},
      {"m AS x", "USE INDEX (kn)", "WHERE n = 3", "kn"},
      // FOR binds a hint to one scope only.
      {"m", "IGNORE INDEX FOR JOIN (kn, hn)", "WHERE n = 3", "NULL"},
      {"m", "IGNORE INDEX FOR ORDER BY (kn) IGNORE INDEX FOR JOIN (hn)", "WHERE n = 3", "kn"},
      {"m", "USE INDEX FOR GROUP BY () USE INDEX FOR JOIN (hn)", "WHERE n = 3", "hn"},
      {"m", "", "ORDER BY id LIMIT 5", "PRIMARY"},
      {"m", "IGNORE INDEX FOR ORDER BY (PRIMARY)", "ORDER BY id LIMIT 5", "NULL"},
      {"m", "USE INDEX FOR ORDER BY ()", "ORDER BY id LIMIT 5", "NULL"},
      {"m", "IGNORE INDEX FOR JOIN (PRIMARY)", "ORDER BY id LIMIT 5", "PRIMARY"},
      {"m", "IGNORE INDEX (PRIMARY)", "ORDER BY id LIMIT 5", "NULL"},
      // FORCE reads a range of every row through its key.
      {"m", "FORCE INDEX (PRIMARY)", "WHERE id > 0", "PRIMARY"},
      {"c", "USE INDEX (kn)", "WHERE n = 3 AND id > 10", "kn"},
      {"c", "USE INDEX ()", "WHERE n = 3 AND id > 10", "NULL"},
      {"c", "IGNORE INDEX FOR JOIN (kn)", "WHERE n = 3 AND id > 10", "PRIMARY"},
      {"c", "FORCE INDEX (PRIMARY)", "WHERE n = 3 AND id > 10", "PRIMARY"},
      {"c", "IGNORE KEY FOR ORDER BY (PRIMARY)", "ORDER BY id LIMIT 5", "NULL"},
  };
  for (const Case& c : cases) {
    const std::string hinted = std::string("SELECT id FROM ") + c.table + " " + c.hints + " " + c.rest;
    EXPECT_EQ(Explained(hinted, 0, kKeyColumn), c.key) << hinted;
    const std::string plain = std::string("SELECT id FROM ") + c.table + " " + c.rest;
    const std::string order = std::string(c.rest).find("ORDER") == std::string::npos ? " ORDER BY id" : "";
    EXPECT_EQ(Answer(Run(hinted + order)), Answer(Run(plain + order))) << hinted;
  }
}

// A join's key lookups into the inner table follow its hints: ignoring
// its primary key leaves a hash join, naming another key makes the
// lookups go through that key.
TEST_F(IndexHints, AJoinsKeyLookupsFollowTheInnerTablesHints) {
  ASSERT_NO_FATAL_FAILURE(MakeTables());
  const std::string join = "SELECT a.id, b.id FROM c a STRAIGHT_JOIN c b ";
  const std::string on = " ON b.id = a.n WHERE a.id < 20 ORDER BY a.id";
  const std::string expected = Answer(Run(join + on));
  ASSERT_EQ(expected.rfind("error", 0), std::string::npos) << expected;
  for (const char* hints : {"IGNORE INDEX (PRIMARY)", "IGNORE INDEX FOR JOIN (PRIMARY)", "USE INDEX (kn)", "USE INDEX ()"}) {
    EXPECT_NE(Explained(join + hints + on, 1, kExtraColumn).find("hash join"), std::string::npos) << hints;
    EXPECT_EQ(Answer(Run(join + hints + on)), expected) << hints;
  }
  for (const char* hints : {"", "FORCE INDEX (PRIMARY)", "IGNORE INDEX FOR ORDER BY (PRIMARY)", "IGNORE INDEX (kn)"}) {
    EXPECT_EQ(Explained(join + hints + on, 1, kExtraColumn).find("hash join"), std::string::npos) << hints;
    EXPECT_EQ(Answer(Run(join + hints + on)), expected) << hints;
  }
}

TEST_F(IndexHints, UpdatesReadThroughTheKeysTheirHintsName) {
  ASSERT_NO_FATAL_FAILURE(MakeTables());
  ASSERT_NO_FATAL_FAILURE(Exec("UPDATE m USE INDEX (hn) SET n = 10 WHERE n = 3"));
  ASSERT_NO_FATAL_FAILURE(Exec("UPDATE c IGNORE INDEX FOR ORDER BY (PRIMARY) SET n = 10 WHERE n = 3 ORDER BY id LIMIT 5"));
  EXPECT_EQ(Answer(Run("SELECT COUNT(*) FROM m WHERE n = 10")), std::to_string(kRows / 7));
  EXPECT_EQ(Answer(Run("SELECT COUNT(*) FROM c USE INDEX () WHERE n = 10")), "5");
}

TEST_F(IndexHints, MalformedContradictoryAndUnknownHintsAreRefused) {
  ASSERT_NO_FATAL_FAILURE(MakeTables());
  struct Case {
    const char* hints;
    unsigned error;
    const char* message;
  };
  const Case cases[] = {
      {"IGNORE INDEX ()", 1064, nullptr},
      {"FORCE INDEX ()", 1064, nullptr},
      {"USE INDEX (kn,)", 1064, nullptr},
      {"USE INDEX (kn) AS x", 1064, nullptr},
      // Found by the grammar around the hint (FOR UPDATE ends the FROM
      // list, a comma opens another table): the server's SELECT syntax error.
      {"USE INDEX FOR UPDATE (kn)", 1064, nullptr},
      {"USE INDEX (kn), IGNORE INDEX (hn)", 1064, nullptr},
      {"USE INDEX (kn) FORCE INDEX (hn)", 1221, "Incorrect usage of USE INDEX and FORCE INDEX"},
      {"FORCE INDEX FOR ORDER BY (kn) USE INDEX FOR JOIN ()", 1221, "Incorrect usage of USE INDEX and FORCE INDEX"},
      {"USE INDEX (nosuch)", 1176, "Key 'nosuch' doesn't exist in table 'm'"},
      {"USE KEY FOR GROUP BY (kn, Other)", 1176, "Key 'Other' doesn't exist in table 'm'"},
      {"IGNORE INDEX FOR ORDER BY (zz)", 1176, "Key 'zz' doesn't exist in table 'm'"},
  };
  for (const Case& c : cases) {
    const std::string statement = std::string("SELECT id FROM m ") + c.hints + " WHERE n = 3";
    const ClientReply reply = Run(statement);
    EXPECT_EQ(reply.error, c.error) << statement << ": " << reply.message;
    if (c.message != nullptr) {
      EXPECT_NE(reply.message.find(c.message), std::string::npos) << statement << ": " << reply.message;
    }
  }
  // A DELETE of one table takes no hints, as in MySQL's grammar, and
  // deletes nothing; its multi-table form takes them.
  EXPECT_EQ(Run("DELETE FROM m USE INDEX (hn) WHERE n = 3").error, 1064u);
  EXPECT_EQ(Run("DELETE FROM m IGNORE INDEX (kn) WHERE n = 3 ORDER BY id LIMIT 1").error, 1064u);
  EXPECT_EQ(Answer(Run("SELECT COUNT(*) FROM m WHERE n = 3")), std::to_string(kRows / 7));
  ASSERT_NO_FATAL_FAILURE(Exec("DELETE m FROM m USE INDEX (hn) WHERE n = 3"));
  EXPECT_EQ(Answer(Run("SELECT COUNT(*) FROM m WHERE n = 3")), "0");
}

}  // namespace
}  // namespace trelun::e2e
