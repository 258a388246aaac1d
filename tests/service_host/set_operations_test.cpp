// INTERSECT and EXCEPT (MINUS) with and without ALL, beside UNION, through
// a stock client library against both services of an instance: INTERSECT
// binds tighter than UNION and EXCEPT, which join left to right; the forms
// without ALL remove equal rows (NULLs are equal to each other here), the
// ALL forms keep the counts a multiset keeps. Every case is a statement
// and the rows a MySQL-family server answers (cells joined by '|', rows by
// ','), worked out on the rows of t1 {1, 1, 2, NULL, NULL, 3} and
// t2 {1, NULL, 3, 3, 4}.
#include <gtest/gtest.h>

#include <string>

#include "tests/service_host/answer_cases.h"
#include "tests/service_host/connected_instance.h"

namespace trelun::e2e {
namespace {

class SetOperations : public ConnectedInstance {
 protected:
  void SetUp() override {
    ConnectedInstance::SetUp();
    if (HasFatalFailure()) return;
    std::string failure;
    ASSERT_TRUE(RunSetupStatements(
        {
            "ALTER SYSTEM ADD TABLEFILE 'tables.dbf' TABLESPACE 'Tables' 64M",
            "ALTER SYSTEM ADD INDEXFILE 'keys.dbf' TABLESPACE 'Keys' 64M",
            "CREATE DATABASE s",
            "USE s",
            "CREATE TABLE t1 (a INT, b VARCHAR(4))",
            "INSERT INTO t1 VALUES (1, 'x'), (1, 'x'), (2, 'y'), (NULL, 'x'), (NULL, 'x'), (3, NULL)",
            "CREATE TABLE t2 (a INT, b VARCHAR(4))",
            "INSERT INTO t2 VALUES (1, 'x'), (NULL, 'x'), (3, NULL), (3, NULL), (4, 'y')",
        },
        &failure))
        << failure;
  }
};

TEST_F(SetOperations, IntersectBindsTighterAndTheOthersJoinLeftToRight) {
  CheckAnswers(client_, {
      {"SELECT 1 UNION ALL SELECT 1 EXCEPT SELECT 2", "1", 0},
      {"SELECT 1 UNION ALL SELECT 2 INTERSECT SELECT 2 UNION ALL SELECT 2 ORDER BY 1", "1,2,2", 0},
      {"SELECT a FROM t2 UNION ALL SELECT a FROM t1 INTERSECT SELECT 2 ORDER BY a", "NULL,1,2,3,3,4", 0},
      {"SELECT a FROM t1 EXCEPT SELECT a FROM t2 INTERSECT SELECT 1 ORDER BY a", "NULL,2,3", 0},
      {"SELECT a FROM t1 UNION ALL SELECT a FROM t2 EXCEPT SELECT a FROM t2 ORDER BY a", "2", 0},
      {"SELECT 3 INTERSECT SELECT a FROM t1 INTERSECT SELECT a FROM t2", "3", 0},
      {"SELECT a FROM t1 EXCEPT SELECT 1 EXCEPT SELECT 2 ORDER BY a", "NULL,3", 0},
      {"SELECT a FROM t1 EXCEPT SELECT a FROM t2 UNION SELECT 4 ORDER BY a", "2,4", 0},
      {"SELECT 9 UNION SELECT a FROM t1 INTERSECT ALL SELECT a FROM t2 EXCEPT SELECT 1 ORDER BY 1", "NULL,3,9", 0},
  });
}

TEST_F(SetOperations, DistinctFormsRemoveEqualRowsAndAllFormsCount) {
  CheckAnswers(client_, {
      {"SELECT a FROM t1 INTERSECT SELECT a FROM t2 ORDER BY a", "NULL,1,3", 0},
      {"SELECT a FROM t1 INTERSECT DISTINCT SELECT a FROM t2 ORDER BY a", "NULL,1,3", 0},
      {"SELECT a FROM t1 INTERSECT ALL SELECT a FROM t2 ORDER BY a", "NULL,1,3", 0},
      {"SELECT a FROM t1 UNION ALL SELECT a FROM t1 INTERSECT ALL SELECT a FROM t1 ORDER BY a",
       "NULL,NULL,NULL,NULL,1,1,1,1,2,2,3,3", 0},
      {"SELECT a FROM t1 EXCEPT SELECT a FROM t2 ORDER BY a", "2", 0},
      {"SELECT a FROM t1 MINUS SELECT a FROM t2 ORDER BY a", "2", 0},
      {"SELECT a FROM t1 EXCEPT ALL SELECT a FROM t2 ORDER BY a", "NULL,1,2", 0},
      {"SELECT a FROM t2 EXCEPT ALL SELECT a FROM t1 ORDER BY a", "3,4", 0},
      {"SELECT a FROM t1 EXCEPT SELECT a FROM t1", "", 0},
      {"SELECT a FROM t1 EXCEPT SELECT 5 ORDER BY a", "NULL,1,2,3", 0},
      {"SELECT NULL INTERSECT SELECT NULL", "NULL", 0},
      {"SELECT NULL EXCEPT SELECT NULL", "", 0},
      {"SELECT 1, NULL UNION ALL SELECT 1, NULL EXCEPT SELECT 1, 2", "1|NULL", 0},
      {"SELECT a, b FROM t1 INTERSECT SELECT a, b FROM t2 ORDER BY a", "NULL|x,1|x,3|NULL", 0},
      {"SELECT b FROM t1 EXCEPT ALL SELECT b FROM t2 ORDER BY b", "x,x", 0},
  });
}

// The chain's ORDER BY and LIMIT, an operand's own LIMIT, and the chain as
// a derived table and an IN subquery.
TEST_F(SetOperations, ChainsInsideOtherQueries) {
  CheckAnswers(client_, {
      {"SELECT a FROM t1 UNION ALL SELECT a FROM t2 EXCEPT ALL SELECT a FROM t2 ORDER BY a DESC LIMIT 2", "3,2", 0},
      {"SELECT a FROM t1 EXCEPT (SELECT a FROM t2 ORDER BY a DESC LIMIT 2) ORDER BY a", "NULL,1,2", 0},
      {"SELECT COUNT(*) FROM (SELECT a FROM t1 EXCEPT ALL SELECT a FROM t2) d", "3", 0},
      {"SELECT COUNT(*), COUNT(a) FROM (SELECT a FROM t1 INTERSECT SELECT a FROM t2) d", "3|2", 0},
      {"SELECT a FROM t2 WHERE a IN (SELECT a FROM t1 EXCEPT SELECT 1) ORDER BY a", "3,3", 0},
      {"SELECT (SELECT a FROM t1 INTERSECT SELECT a FROM t2 ORDER BY a DESC LIMIT 1)", "3", 0},
  });
}

// An operand in parentheses may be a query expression of its own, with
// its own ORDER BY and LIMIT: its rows are one operand of the outer chain.
TEST_F(SetOperations, ParenthesesNestExpressions) {
  CheckAnswers(client_, {
      {"SELECT 1 UNION (SELECT 2 EXCEPT SELECT 2)", "1", 0},
      {"(SELECT 1 UNION ALL SELECT 2) INTERSECT SELECT 2", "2", 0},
      {"SELECT 1 UNION ALL (SELECT 2 UNION ALL SELECT 2) INTERSECT SELECT 2 ORDER BY 1", "1,2", 0},
      {"SELECT a FROM t1 EXCEPT (SELECT a FROM t2 UNION SELECT 2) ORDER BY a", "", 0},
      {"(SELECT a FROM t1 EXCEPT ALL SELECT a FROM t2) EXCEPT ALL SELECT 1 ORDER BY a", "NULL,2", 0},
      {"SELECT a FROM t2 EXCEPT ALL (SELECT a FROM t1 UNION ALL SELECT 3) ORDER BY a", "4", 0},
      {"SELECT a FROM t1 INTERSECT (SELECT a FROM t2 UNION SELECT 2 ORDER BY a DESC LIMIT 2) ORDER BY a", "3", 0},
      {"SELECT 5 UNION ((SELECT 1 INTERSECT SELECT 1)) ORDER BY 1 DESC", "5,1", 0},
      {"SELECT COUNT(*) FROM (SELECT a FROM t1 EXCEPT (SELECT a FROM t2 INTERSECT SELECT 1)) d", "3", 0},
  });
}

}  // namespace
}  // namespace trelun::e2e
