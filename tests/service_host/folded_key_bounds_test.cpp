// Key bounds the binder folds: a negative number (-5 is a minus applied to
// 5), arithmetic on literals and calls over literals are constants, so an
// index reads by them as it reads by a plain literal. Before, such a bound
// gave no range and every such query read the whole table. Each query is
// checked against the same condition no index serves.
#include <gtest/gtest.h>
#include <mysql.h>

#include <string>

#include "tests/service_host/client_statements.h"

namespace trelun::e2e {
namespace {

class FoldedKeyBounds : public ClientStatements {
 protected:
  // EXPLAIN's access type and key of the one table.
  std::string Access(const std::string& query) {
    const ClientReply plan = Run("EXPLAIN " + query);
    if (plan.error != 0 || plan.rows.empty() || plan.rows[0].size() < 7) return Answer(plan);
    return plan.rows[0][4] + " " + plan.rows[0][6];
  }
};

TEST_F(FoldedKeyBounds, NegativeAndComputedConstantsBoundTheKey) {
  ASSERT_EQ(Run("CREATE TABLE t (id INT PRIMARY KEY, k INT, b BIGINT, KEY kk (k), KEY kb (b))").error, 0u);
  std::string insert = "INSERT INTO t VALUES ";
  for (int id = 1; id <= 2000; ++id) {
    const int k = id % 2 == 0 ? id : -id;
    insert += (id > 1 ? "," : "") + ("(" + std::to_string(id) + "," + std::to_string(k) + "," +
                                     std::to_string(static_cast<long long>(k) * 3000000000LL) + ")");
  }
  ASSERT_EQ(Run(insert).error, 0u);
  ASSERT_EQ(Run("ANALYZE TABLE t").error, 0u);
  struct Case {
    const char* where;
    const char* access;
  };
  const Case cases[] = {
      {"k = -5", "ref kk"},
      {"k = 0 - 5", "ref kk"},
      {"k = 4 + 0", "ref kk"},
      {"k = -(-4)", "ref kk"},
      {"k = ABS(-4)", "ref kk"},
      {"k < -1990", "range kk"},
      {"k BETWEEN -1000 AND -990", "range kk"},
      {"k > -7 AND k < 7", "range kk"},
      {"k IN (-5, -7, 8)", "range kk"},
      {"id = -1 + 3", "const PRIMARY"},
      {"b = -5 * 3000000000", "ref kb"},
      {"b < -1990 * 3000000000", "range kb"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Access(std::string("SELECT id FROM t WHERE ") + c.where), c.access) << c.where;
    const std::string query = std::string("SELECT id FROM t WHERE ") + c.where + " ORDER BY id";
    const std::string scanned = std::string("SELECT id FROM t IGNORE INDEX (kk, kb, PRIMARY) WHERE ") + c.where +
                                " ORDER BY id";
    EXPECT_EQ(Answer(Run(query)), Answer(Run(scanned))) << c.where;
  }
  EXPECT_EQ(Answer(Run("SELECT id FROM t WHERE k = -5")), "5");
  EXPECT_EQ(Answer(Run("SELECT COUNT(*) FROM t WHERE k < -1990")), "5");
  // A folded value that is no exact key of the column reads by the row
  // filter alone, never losing a row to rounding.
  EXPECT_EQ(Answer(Run("SELECT id FROM t WHERE k = -5 + 0.5")), "");
  EXPECT_EQ(Answer(Run("SELECT id FROM t WHERE k = 8 / 2")), "4");
}

}  // namespace
}  // namespace trelun::e2e
