// UPDATE and DELETE whose sub-queries read a table the statement writes:
// refused as MySQL refuses them, unless the read goes through a derived
// table, whose rows are made before the first write.
#include <gtest/gtest.h>

#include "core/common/result_codes.h"
#include "server/sql/tests/binder/binder_fixture.h"

namespace trelun::testing {
namespace {

using TargetRead = BinderFixture;

TEST_F(TargetRead, ASubqueryReadingTheWrittenTableIsRefused) {
  struct Case {
    const char* sql;
    int32_t rc;
  } const cases[] = {
      {"DELETE FROM t WHERE a IN (SELECT a FROM t)", kTargetReadBySubquery},
      {"UPDATE t SET b = (SELECT MAX(a) FROM t)", kTargetReadBySubquery},
      {"UPDATE t SET b = 1 WHERE a > (SELECT COUNT(*) FROM t x WHERE x.b = t.b)", kTargetReadBySubquery},
      {"DELETE FROM t WHERE EXISTS (SELECT 1 FROM u WHERE u.x IN (SELECT a FROM t))", kTargetReadBySubquery},
      {"UPDATE t, u SET t.b = 1 WHERE t.a = u.x AND u.y IN (SELECT a FROM t)", kTargetReadBySubquery},
      // Through a derived table the rows are made first.
      {"DELETE FROM t WHERE a IN (SELECT a FROM (SELECT a FROM t) z)", kOk},
      {"UPDATE t SET b = (SELECT MAX(z.a) FROM (SELECT a FROM t) z)", kOk},
      // Other tables, and the statement's own row query, are read freely.
      {"DELETE FROM t WHERE a IN (SELECT x FROM u)", kOk},
      {"UPDATE t, u SET t.b = u.y WHERE t.a = u.x", kOk},
      {"SELECT a FROM t WHERE a IN (SELECT a FROM t)", kOk},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BindAsSystem(c.sql), c.rc) << c.sql;
    if (c.rc == kTargetReadBySubquery) {
      EXPECT_STREQ(message_, "t") << c.sql;
    }
  }
}

}  // namespace
}  // namespace trelun::testing
