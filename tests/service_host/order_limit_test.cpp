// ORDER BY with LIMIT keeps only the rows the LIMIT may send while the
// rows arrive: whatever it keeps, the answer must be the first rows of the
// whole sort, equal rows in the order the whole sort gives them, for both
// directions, NULLs, texts, offsets, joins and a LIMIT larger than the rows.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/service_host/client_statements.h"

namespace trelun::e2e {
namespace {

class OrderLimit : public ClientStatements {};

std::vector<std::vector<std::string>> FirstRows(const ClientReply& whole, size_t offset, size_t count) {
  std::vector<std::vector<std::string>> rows;
  for (size_t r = offset; r < whole.rows.size() && rows.size() < count; ++r) rows.push_back(whole.rows[r]);
  return rows;
}

TEST_F(OrderLimit, TheFirstRowsOfTheWholeSort) {
  ASSERT_EQ(Run("CREATE TABLE t (id INT PRIMARY KEY, a INT, b VARCHAR(8), c DECIMAL(6,2))").error, 0u);
  std::mt19937 random(11);
  for (int chunk = 0; chunk < 4; ++chunk) {
    std::string insert = "INSERT INTO t VALUES ";
    for (int k = 0; k < 500; ++k) {
      const int id = chunk * 500 + k + 1;
      const std::string a = random() % 10 == 0 ? "NULL" : std::to_string(random() % 50);
      const std::string b = random() % 10 == 0 ? "NULL" : "'" + std::string(1, static_cast<char>('a' + random() % 6)) + "'";
      insert += (k > 0 ? "," : "") + ("(" + std::to_string(id) + "," + a + "," + b + "," +
                                      std::to_string(random() % 1000) + "." + std::to_string(random() % 100) + ")");
    }
    ASSERT_EQ(Run(insert).error, 0u);
  }
  ASSERT_EQ(Run("CREATE TABLE u (id INT PRIMARY KEY, a INT)").error, 0u);
  ASSERT_EQ(Run("INSERT INTO u SELECT id, a FROM t WHERE id <= 300").error, 0u);
  struct Case {
    const char* query;  // without its LIMIT
    size_t offset;
    size_t count;
  };
  const Case cases[] = {
      {"SELECT id, a FROM t ORDER BY a", 0, 10},  // ties among equal a: as the whole sort has them
      {"SELECT id, a FROM t ORDER BY a DESC", 0, 25},
      {"SELECT id, b, a FROM t ORDER BY b, a DESC, id", 7, 13},
      {"SELECT id, c FROM t ORDER BY c DESC, id", 0, 1},
      {"SELECT id FROM t WHERE a > 40 ORDER BY c", 3, 500},
      {"SELECT id, a FROM t ORDER BY a, id", 1990, 50},  // past the end
      {"SELECT id, a + 1 x FROM t ORDER BY x DESC, id", 0, 3000},
      {"SELECT t.id, u.id FROM t JOIN u ON u.a = t.a ORDER BY t.c, t.id, u.id", 5, 20},
      {"SELECT id FROM t ORDER BY b DESC", 0, 0},
      // Columns that are no sort key, texts and NULLs among them, beside
      // the keys: a row the keys refuse is never read for them.
      {"SELECT * FROM t ORDER BY c DESC, id", 0, 10},
      {"SELECT b, id, a FROM t ORDER BY a DESC", 2, 15},
      {"SELECT t.a, u.id, t.b FROM t JOIN u ON u.a = t.a ORDER BY u.id DESC", 0, 12},
      {"SELECT a * 2, b, id FROM t ORDER BY id DESC", 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const ClientReply whole = Run(c.query);
    ASSERT_EQ(whole.error, 0u) << whole.message;
    const ClientReply limited =
        Run(std::string(c.query) + " LIMIT " + std::to_string(c.offset) + ", " + std::to_string(c.count));
    ASSERT_EQ(limited.error, 0u) << limited.message;
    EXPECT_EQ(limited.rows, FirstRows(whole, c.offset, c.count));
  }
  // A sub-query's and a derived table's LIMIT, and UPDATE ... ORDER BY ... LIMIT.
  const ClientReply first = Run("SELECT id FROM t ORDER BY c DESC, id LIMIT 3");
  ASSERT_EQ(first.rows.size(), 3u);
  const std::string ids = first.rows[0][0] + "," + first.rows[1][0] + "," + first.rows[2][0];
  EXPECT_EQ(Answer(Run("SELECT COUNT(*) FROM (SELECT id FROM t ORDER BY c DESC, id LIMIT 3) d WHERE id IN (" + ids +
                       ")")),
            "3");
  ASSERT_EQ(Run("UPDATE t SET a = -1 ORDER BY c DESC, id LIMIT 3").error, 0u);
  EXPECT_EQ(Answer(Run("SELECT COUNT(*) FROM t WHERE a = -1 AND id IN (" + ids + ")")), "3");
}

}  // namespace
}  // namespace trelun::e2e
