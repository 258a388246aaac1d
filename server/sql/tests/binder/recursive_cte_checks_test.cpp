// The recursive part of WITH RECURSIVE refused where MySQL refuses it:
// grouping, aggregates and DISTINCT, the entry read twice or from a
// sub-query, and the entry on the NULL-extended side of an outer join.
#include <gtest/gtest.h>

#include <string>

#include "core/common/result_codes.h"
#include "server/sql/tests/binder/binder_fixture.h"

namespace trelun::testing {
namespace {

using RecursiveCteChecks = BinderFixture;

TEST_F(RecursiveCteChecks, WhatTheRecursivePartMayHold) {
  const std::string head = "WITH RECURSIVE c (n) AS (SELECT 1 UNION ALL ";
  struct Case {
    const char* recursive_part;
    int32_t rc;
  } const cases[] = {
      {"SELECT COUNT(*) FROM c WHERE n < 5", kCteRecursiveAggregate},
      {"SELECT MAX(n) + 1 FROM c WHERE n < 5", kCteRecursiveAggregate},
      {"SELECT n + 1 FROM c WHERE n < 5 GROUP BY n", kCteRecursiveAggregate},
      {"SELECT DISTINCT n + 1 FROM c WHERE n < 5", kCteRecursiveDistinct},
      {"SELECT x.n + 1 FROM c x JOIN c y ON x.n = y.n WHERE x.n < 5", kCteRecursiveReadTwice},
      {"SELECT n + 1 FROM c WHERE n < 5 AND n IN (SELECT n FROM c)", kCteRecursiveReadTwice},
      {"SELECT d.n + 1 FROM (SELECT n FROM c) d WHERE d.n < 5", kCteRecursiveReadTwice},
      {"SELECT n + 1 FROM t LEFT JOIN c ON c.n = t.a WHERE n < 5", kCteRecursiveOuterJoined},
      {"SELECT n + 1 FROM c RIGHT JOIN t ON c.n = t.a WHERE n < 5", kCteRecursiveOuterJoined},
      // Allowed: the entry once, on the kept side of an outer join, joined
      // with tables, beside a second recursive block.
      {"SELECT n + 1 FROM c WHERE n < 5", kOk},
      {"SELECT n + 1 FROM c LEFT JOIN t ON t.a = c.n WHERE n < 5", kOk},
      {"SELECT n + 1 FROM c JOIN u ON u.x = c.n WHERE n < 5 AND u.y IN (SELECT a FROM t)", kOk},
      {"SELECT n + 1 FROM c WHERE n < 3 UNION ALL SELECT n + 10 FROM c WHERE n < 3", kOk},
  };
  for (const Case& c : cases) {
    const std::string sql = head + c.recursive_part + ") SELECT n FROM c";
    EXPECT_EQ(BindAsSystem(sql), c.rc) << sql;
    if (c.rc != kOk) {
      EXPECT_STREQ(message_, "c") << sql;
    }
  }
  // A body that reads the entry only in a sub-query or a derived table has
  // no recursive part: it would read its own result while making it.
  for (const char* sql : {
           "WITH RECURSIVE c (n) AS (SELECT 1 UNION ALL SELECT 2 FROM t WHERE 1 IN (SELECT n FROM c)) SELECT n FROM c",
           "WITH RECURSIVE c (n) AS (SELECT a FROM (SELECT n AS a FROM c) d) SELECT n FROM c",
           "WITH RECURSIVE c (n) AS (SELECT (SELECT MAX(n) FROM c)) SELECT n FROM c",
       }) {
    EXPECT_EQ(BindAsSystem(sql), kCteRecursiveReadTwice) << sql;
  }
  // Without RECURSIVE the name inside is a table's.
  EXPECT_EQ(BindAsSystem("WITH c (n) AS (SELECT a FROM (SELECT n AS a FROM c) d) SELECT n FROM c"), kTableNotFound);
  // The anchor may aggregate.
  EXPECT_EQ(BindAsSystem("WITH RECURSIVE c (n) AS (SELECT MAX(a) FROM t UNION ALL SELECT n + 1 FROM c WHERE n < 5) "
                         "SELECT n FROM c"),
            kOk);
}

}  // namespace
}  // namespace trelun::testing
