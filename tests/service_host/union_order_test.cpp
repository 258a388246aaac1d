// The ORDER BY and LIMIT behind a chain of UNION blocks through a stock
// client library against both services of a new instance: they order and
// limit the whole result, in the direction of each key, whether it names
// a column of the first block, its alias or its position. Every case is a statement and
// the rows it answers (cells joined by '|', rows by ','), or the MySQL
// error number.
#include <gtest/gtest.h>

#include <vector>

#include "tests/service_host/answer_cases.h"
#include "tests/service_host/connected_instance.h"

namespace trelun::e2e {
namespace {

class UnionOrder : public ConnectedInstance {
 protected:
  void SetUp() override {
    ConnectedInstance::SetUp();
    if (HasFatalFailure()) return;
    for (const char* statement : {
             "ALTER SYSTEM ADD TABLEFILE 'tables.dbf' TABLESPACE 'Tables' 64M",
             "ALTER SYSTEM ADD INDEXFILE 'keys.dbf' TABLESPACE 'Keys' 64M",
             "CREATE DATABASE q",
             "USE q",
             "CREATE TABLE t1 (a INT, b VARCHAR(4))",
             "INSERT INTO t1 VALUES (1, 'x'), (3, 'y'), (5, 'x')",
             "CREATE TABLE t2 (a INT, b VARCHAR(4))",
             "INSERT INTO t2 VALUES (2, 'y'), (3, 'y'), (4, 'x')",
         }) {
      if (AddedBefore(statement)) continue;
      ASSERT_EQ(RunStatement(client_, statement), 0u) << statement << ": " << mysql_error(client_);
    }
  }
};

TEST_F(UnionOrder, OrdersTheWholeResultInEachKeysDirection) {
  CheckAnswers(client_, {
      {"SELECT a FROM t1 UNION SELECT a FROM t2 ORDER BY a DESC", "5,4,3,2,1", 0},
      {"SELECT a FROM t1 UNION ALL SELECT a FROM t2 ORDER BY a DESC", "5,4,3,3,2,1", 0},
      {"SELECT a FROM t1 UNION SELECT a FROM t2 ORDER BY a", "1,2,3,4,5", 0},
      {"SELECT a FROM t1 UNION SELECT a FROM t2 ORDER BY 1 DESC", "5,4,3,2,1", 0},
      {"SELECT a AS n FROM t1 UNION SELECT a FROM t2 ORDER BY n DESC", "5,4,3,2,1", 0},
      {"(SELECT a FROM t1) UNION (SELECT a FROM t2) ORDER BY a DESC", "5,4,3,2,1", 0},
      {"SELECT a FROM t1 UNION SELECT a FROM t2 UNION SELECT 9 ORDER BY a DESC", "9,5,4,3,2,1", 0},
      // Several keys of mixed directions; the row (3, 'y') of both blocks once.
      {"SELECT b, a FROM t1 UNION SELECT b, a FROM t2 ORDER BY b DESC, a", "y|2,y|3,x|1,x|4,x|5", 0},
      {"SELECT b, a FROM t1 UNION ALL SELECT b, a FROM t2 ORDER BY b, a DESC", "x|5,x|4,x|1,y|3,y|3,y|2", 0},
      {"SELECT b, a FROM t1 UNION SELECT b, a FROM t2 ORDER BY 1 DESC, 2 DESC", "y|3,y|2,x|5,x|4,x|1", 0},
      // A key on one column leaves rows equal in it ascending by the others.
      {"SELECT b, a FROM t1 UNION SELECT b, a FROM t2 ORDER BY b DESC", "y|2,y|3,x|1,x|4,x|5", 0},
      // A key naming a column that `*` shows: the rows still compare, and
      // are ordered, by what they show.
      {"SELECT * FROM t1 UNION SELECT * FROM t2 ORDER BY a DESC", "5|x,4|x,3|y,2|y,1|x", 0},
      {"SELECT * FROM t1 UNION SELECT * FROM t1 ORDER BY b, a", "1|x,5|x,3|y", 0},
      {"SELECT * FROM t1 UNION ALL SELECT * FROM t2 ORDER BY a LIMIT 4", "1|x,2|y,3|y,3|y", 0},
  });
}

// The LIMIT behind the last block counts the rows of the whole result,
// after its duplicates are gone and it is ordered.
TEST_F(UnionOrder, LimitsTheWholeResult) {
  CheckAnswers(client_, {
      {"SELECT a FROM t1 UNION SELECT a FROM t2 ORDER BY a DESC LIMIT 2", "5,4", 0},
      {"SELECT a FROM t1 UNION SELECT a FROM t2 ORDER BY a DESC LIMIT 1, 2", "4,3", 0},
      {"SELECT a FROM t1 UNION SELECT a FROM t2 ORDER BY a DESC LIMIT 2 OFFSET 3", "2,1", 0},
      {"SELECT a FROM t1 UNION ALL SELECT a FROM t2 ORDER BY a DESC LIMIT 4", "5,4,3,3", 0},
      {"SELECT a FROM t1 UNION SELECT a FROM t2 ORDER BY a DESC LIMIT 10", "5,4,3,2,1", 0},
      {"SELECT a FROM t1 UNION SELECT a FROM t2 LIMIT 4", "1,2,3,4", 0},
      {"SELECT a FROM t1 UNION SELECT a FROM t2 ORDER BY a LIMIT 0", "", 0},
      {"(SELECT a FROM t1) UNION (SELECT a FROM t2) ORDER BY a DESC LIMIT 2", "5,4", 0},
      {"SELECT (SELECT a FROM t1 UNION SELECT a FROM t2 ORDER BY a DESC LIMIT 1)", "5", 0},
      {"SELECT (SELECT a FROM t1 UNION SELECT a FROM t2 ORDER BY a DESC LIMIT 2, 1)", "3", 0},
  });
}

// A parenthesised block keeps its own ORDER BY and LIMIT: they choose that
// block's rows (an ORDER BY without LIMIT chooses nothing); what follows
// the last block orders and limits the whole result.
TEST_F(UnionOrder, AParenthesisedBlockKeepsItsOwnOrderAndLimit) {
  CheckAnswers(client_, {
      {"(SELECT a FROM t1 ORDER BY a LIMIT 1) UNION (SELECT a FROM t2 ORDER BY a LIMIT 1)", "1,2", 0},
      {"(SELECT a FROM t1 ORDER BY a DESC LIMIT 1) UNION ALL (SELECT a FROM t2 ORDER BY a DESC LIMIT 1)", "4,5", 0},
      {"(SELECT a FROM t1 ORDER BY a DESC LIMIT 2) UNION (SELECT a FROM t2)", "2,3,4,5", 0},
      {"(SELECT a FROM t1 ORDER BY a LIMIT 1 OFFSET 1) UNION ALL (SELECT a FROM t2 ORDER BY a DESC LIMIT 2)", "3,3,4",
       0},
      {"(SELECT a FROM t1 ORDER BY a DESC LIMIT 0) UNION (SELECT a FROM t2 ORDER BY a LIMIT 1)", "2", 0},
      {"(SELECT b, a FROM t1 ORDER BY a DESC LIMIT 1) UNION (SELECT b, a FROM t2 ORDER BY b, a LIMIT 2)",
       "x|4,x|5,y|2", 0},
      // A later block's own LIMIT, with the whole result's ORDER BY and LIMIT behind the last block.
      {"SELECT a FROM t1 UNION (SELECT a FROM t2 ORDER BY a DESC LIMIT 1) ORDER BY a", "1,3,4,5", 0},
      {"SELECT a FROM t1 UNION ALL (SELECT a FROM t2 ORDER BY a LIMIT 1, 1) UNION ALL SELECT 9 ORDER BY a DESC",
       "9,5,3,3,1", 0},
      {"(SELECT a FROM t1) UNION (SELECT a FROM t2 ORDER BY a DESC LIMIT 2) ORDER BY a DESC LIMIT 3", "5,4,3", 0},
      {"SELECT a FROM t1 UNION (SELECT a FROM t2 ORDER BY b, a DESC LIMIT 1)", "1,3,4,5", 0},
      {"SELECT a FROM t1 EXCEPT (SELECT a FROM t2 ORDER BY a DESC LIMIT 2)", "1,5", 0},
      // An ORDER BY without LIMIT chooses no rows: only the trailing one orders.
      {"(SELECT a FROM t1 ORDER BY a) UNION (SELECT a FROM t2 ORDER BY a) ORDER BY a DESC", "5,4,3,2,1", 0},
      {"SELECT (SELECT a FROM t1 UNION (SELECT a FROM t2 ORDER BY a DESC LIMIT 1) ORDER BY a DESC LIMIT 1)", "5", 0},
      {"SELECT * FROM ((SELECT a FROM t1 ORDER BY a DESC LIMIT 1) UNION (SELECT a FROM t2 ORDER BY a LIMIT 1)) d "
       "ORDER BY a DESC LIMIT 1",
       "5", 0},
      // The first block's own LIMIT beside the whole result's ORDER BY or LIMIT is not built yet: said so, no rows.
      {"(SELECT a FROM t1 ORDER BY a DESC LIMIT 2) UNION (SELECT a FROM t2) ORDER BY a", nullptr, 1235},
      {"(SELECT a FROM t1 ORDER BY a LIMIT 1) UNION (SELECT a FROM t2 ORDER BY a LIMIT 1) LIMIT 1", nullptr, 1235},
      // Without parentheses a block before the last takes no ORDER BY or LIMIT.
      {"SELECT a FROM t1 LIMIT 1 UNION SELECT a FROM t2", nullptr, 1221},
      {"SELECT a FROM t1 ORDER BY a UNION SELECT a FROM t2", nullptr, 1221},
  });
}

// A DISTINCT union removes the equal rows of everything to its left, those
// a UNION ALL before it kept too; a UNION ALL after it keeps its own.
TEST_F(UnionOrder, ADistinctUnionRemovesTheEqualRowsToItsLeft) {
  CheckAnswers(client_, {
      {"SELECT 8 UNION ALL SELECT 8 UNION SELECT 8", "8", 0},
      {"SELECT 7 UNION SELECT 7 UNION ALL SELECT 7", "7,7", 0},
      {"SELECT a FROM t1 UNION ALL SELECT a FROM t2 UNION SELECT 9 ORDER BY a", "1,2,3,4,5,9", 0},
      {"SELECT a FROM t1 UNION ALL SELECT a FROM t2 UNION ALL SELECT 9 ORDER BY a", "1,2,3,3,4,5,9", 0},
      {"SELECT a FROM t1 UNION ALL SELECT a FROM t2 UNION SELECT 3 UNION ALL SELECT a FROM t2 ORDER BY a",
       "1,2,2,3,3,4,4,5", 0},
      {"SELECT b FROM t1 UNION ALL SELECT b FROM t2 UNION DISTINCT SELECT 'x' ORDER BY b", "x,y", 0},
      {"SELECT COUNT(*) FROM (SELECT a FROM t1 UNION ALL SELECT a FROM t2 UNION SELECT a FROM t1) d", "5", 0},
  });
}

}  // namespace
}  // namespace trelun::e2e
