// Golden bound documents: statements parsed and bound on the fixture
// catalogue, dumped by the statement printer (FROM items with their
// objects, the rebuilt slot array, the expanded select lists), against the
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
