// Golden bound documents: statements parsed and bound on the fixture
// catalogue, dumped by the statement printer (FROM items with their
// objects, the rebuilt slot array, the expanded select lists, bound
// columns and types, conditions ordered and folded, GROUP BY, ORDER BY and
// LIMIT; the values, added items and targets of writes), against the
// dumps committed under tests/data/bound_documents. Run with
// TRELUN_UPDATE_GOLDEN=1 to write them after a deliberate change, and read
// the difference.
#include <gtest/gtest.h>

#include <string>

#include "core/common/result_codes.h"
#include "server/sql/tests/binder/binder_fixture.h"
#include "server/sql/tests/support/golden_file.h"

namespace trelun::testing {
namespace {

struct BoundCase {
  const char* name;
  const char* sql;
  bool json;  // the session shows the JSON document column
};

constexpr BoundCase kCases[] = {
    {"star_one_table", "SELECT * FROM t", false},
    {"star_two_tables", "SELECT * FROM t, u", false},
    {"star_with_json_column", "SELECT * FROM t", true},
    {"qualified_star", "SELECT t.*, u.x FROM t, u", false},
    {"derived_star", "SELECT * FROM (SELECT a, b AS bee FROM t) d", false},
    {"other_schema", "SELECT p FROM other.w", false},
    {"same_table_twice", "SELECT t.a, t2.b FROM t, t AS t2", false},
    {"mixed_aggregate", "SELECT a + SUM(b) FROM t", false},
    {"union", "SELECT a, b FROM t UNION SELECT * FROM u", false},
    {"without_table", "SELECT 1", false},
    {"left_join_where", "SELECT t.a, u.y FROM t LEFT JOIN u ON t.a = u.x WHERE t.b = 1", false},
    {"group_having", "SELECT a, COUNT(*) FROM t GROUP BY a HAVING SUM(b) > 2", false},
    {"group_takes_order", "SELECT a FROM t GROUP BY a, b ORDER BY b DESC", false},
    {"order_limit", "SELECT a, b FROM t ORDER BY 2 DESC, a LIMIT 5, 10", false},
    {"union_where", "SELECT a FROM t WHERE c = 2 UNION ALL SELECT x FROM u WHERE y > 1", false},
    {"in_list_and_fold", "SELECT x FROM u WHERE x IN (1, 2, 3) AND y + 1 = 2 * 3 AND ROWNUM <= 3", false},
    {"correlated_subquery", "SELECT a FROM t WHERE b IN (SELECT x FROM u WHERE y = t.c)", false},
    {"insert_rows", "INSERT INTO t (c, a) VALUES (1, 2 + 3), (4, DEFAULT)", false},
    {"insert_json_column", "INSERT INTO t VALUES (1, 2, 3, '{\"k\": [1, 2]}')", false},
    {"insert_select", "INSERT INTO t (b, a) SELECT y, x FROM u WHERE x > 1", false},
    {"replace_set", "REPLACE INTO k SET id = 1, price = 2 * 3", false},
    {"insert_duplicate_update", "INSERT INTO k (id, price) VALUES (1, 2) ON DUPLICATE KEY UPDATE price = price + 1", false},
    {"update_one_table", "UPDATE t SET a = b + 1, $ = '{}', c = 2 WHERE b = 3", false},
    {"update_joined", "UPDATE t JOIN u ON t.a = u.x SET t.a = u.y + 1, t.c = u.Y", false},
    {"delete_graph_node", "DELETE FROM g WHERE n = 1", false},
};

std::string GoldenPath(const char* name) {
  return std::string(TRELUN_TEST_DATA_DIR) + "/bound_documents/" + name + ".txt";
}

using GoldenBoundDocuments = BinderFixture;

TEST_F(GoldenBoundDocuments, EachStatementDumpsAsCommitted) {
  for (const BoundCase& c : kCases) {
    BinderSession session = Session(0, true);
    session.show_json_column = c.json;
    ASSERT_EQ(Bind(c.sql, session), kOk) << c.sql;
    ExpectGoldenFile(GoldenPath(c.name),
                     "-- " + std::string(c.sql) + (c.json ? " (JSON column shown)" : "") + "\n" + Dump());
  }
}

}  // namespace
}  // namespace trelun::testing
