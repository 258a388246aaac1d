// WHERE and HAVING as MySQL reads them: a condition is an expression, so a
// truth value may be tested with IS or compared like any other value, and
// HAVING reads a select item's alias before a table column of the same
// name unless GROUP BY names that column.
#include <gtest/gtest.h>

#include "tests/service_host/client_statements.h"

namespace trelun::e2e {
namespace {

class TruthValues : public ClientStatements {};

TEST_F(TruthValues, ConditionsTestedAsValuesAndHavingAliases) {
  for (const char* statement :
       {"CREATE TABLE t (id INT PRIMARY KEY, a INT, c INT)",
        "INSERT INTO t VALUES (1, 1, 100), (2, 1, 100), (3, 1, 100), (4, 2, 0), (5, NULL, 7), (6, 3, 1)"}) {
    ASSERT_EQ(Run(statement).error, 0u) << statement;
  }
  struct Case {
    const char* query;
    const char* answer;
  };
  const Case cases[] = {
      {"SELECT id FROM t WHERE (a = 1) IS NULL", "5"},
      {"SELECT id FROM t WHERE (a = 2 OR c = 1) IS NOT TRUE ORDER BY id", "1;2;3;5"},
      {"SELECT id FROM t WHERE a = 2 IS TRUE", "4"},
      {"SELECT id FROM t WHERE (a > 1) = 1 ORDER BY id", "4;6"},
      {"SELECT id FROM t WHERE id > 4 AND (a = 1) IS NOT FALSE", "5"},
      {"SELECT COUNT(*) FROM t WHERE a = a = 1", "5"},
      // EXISTS stands after any operator of such an expression.
      {"SELECT id FROM t WHERE (a = 2) = 1 AND EXISTS (SELECT 1 FROM t u WHERE u.c = t.c - 100) ORDER BY id", ""},
      {"SELECT id FROM t WHERE (a = 1) = 1 AND EXISTS (SELECT 1 FROM t u WHERE u.id = t.id + 1) ORDER BY id",
       "1;2;3"},
      {"SELECT (a = 1) = 1 AND NOT EXISTS (SELECT 1 FROM t u WHERE u.id = t.id + 1) FROM t WHERE id = 3", "0"},
      // c is both a column and the alias of COUNT(*): HAVING takes the alias.
      {"SELECT a, COUNT(*) c FROM t GROUP BY a HAVING c > 1", "1|3"},
      {"SELECT a, COUNT(*) c FROM t GROUP BY a HAVING (c > 1) IS TRUE", "1|3"},
      // ... unless GROUP BY names the column.
      {"SELECT c, COUNT(*) c FROM t GROUP BY c HAVING c > 50", "100|3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const ClientReply reply = Run(c.query);
    EXPECT_EQ(Answer(reply), c.answer) << reply.message;
  }
}

}  // namespace
}  // namespace trelun::e2e
