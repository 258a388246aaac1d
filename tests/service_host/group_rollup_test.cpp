// GROUP BY ... WITH ROLLUP through libmariadb, as MySQL 5.7 answers it:
// super-aggregate rows with NULL in the rolled-up columns, after the
// groups they sum up, HAVING and LIMIT over them too; and GROUP BY keys
// with ASC or DESC.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/service_host/answer_cases.h"
#include "tests/service_host/client_statements.h"

namespace trelun::e2e {
namespace {

// Runs grouped queries over one small sales table and compares the answers, row order included,
// with fixed text. The fixture fills the table anew before each test, and the tests only read it,
// so the expected figures all come from the same thirteen rows. Most queries go as cases through
// CheckAnswers on the fixture's connection, each giving the statement, its expected rows and an
// error number. Run is used directly where the error text or the warning count matters.
class GroupRollup : public ClientStatements {
 protected:
  void SetUp() override {
    ClientStatements::SetUp();
    // An ASSERT that fails in the base set-up returns only from that function, so without this
    // check the statements below would run on a half-made fixture.
    if (HasFatalFailure()) return;
    // The expected answers are worked out from these rows: profit is 4525 over seven rows for 2000
    // and 3010 over six for 2001, 7535 in all. Changing or adding a row alters totals, counts and
    // averages in every test here.
    for (const char* statement :
         {"CREATE TABLE sales (id INT PRIMARY KEY, year INT, country VARCHAR(20), product VARCHAR(32), profit INT)",
          "INSERT INTO sales VALUES (1, 2000, 'Finland', 'Computer', 1500), (2, 2000, 'Finland', 'Phone', 100), "
          "(3, 2001, 'Finland', 'Phone', 10), (4, 2000, 'India', 'Calculator', 75), "
          "(5, 2000, 'India', 'Calculator', 75), (6, 2000, 'India', 'Computer', 1200), "
          "(7, 2000, 'USA', 'Calculator', 75), (8, 2000, 'USA', 'Computer', 1500), "
          "(9, 2001, 'USA', 'Calculator', 50), (10, 2001, 'USA', 'Computer', 1500), "
          "(11, 2001, 'USA', 'Computer', 1200), (12, 2001, 'USA', 'TV', 150), (13, 2001, 'USA', 'TV', 100)"}) {
      const ClientReply reply = Run(statement);
      ASSERT_EQ(reply.error, 0u) << statement << ": " << reply.message;
    }
  }
};

TEST_F(GroupRollup, SuperAggregateRowsFollowTheirGroups) {
  // In an expected answer a comma parts rows and a bar parts columns. Rolling up works from the
  // last key backwards: 2000|Finland|NULL|1600 sums 1500 and 100, 2000|NULL|NULL|4525 sums the
  // three countries, and the last row sums both years. When WHERE leaves no rows, not even the
  // grand total is given.
  CheckAnswers(client_, {
      {"SELECT year, SUM(profit) FROM sales GROUP BY year WITH ROLLUP", "2000|4525,2001|3010,NULL|7535", 0},
      {"SELECT year, country, product, SUM(profit) FROM sales GROUP BY year, country, product WITH ROLLUP",
       "2000|Finland|Computer|1500,2000|Finland|Phone|100,2000|Finland|NULL|1600,"
       "2000|India|Calculator|150,2000|India|Computer|1200,2000|India|NULL|1350,"
       "2000|USA|Calculator|75,2000|USA|Computer|1500,2000|USA|NULL|1575,2000|NULL|NULL|4525,"
       "2001|Finland|Phone|10,2001|Finland|NULL|10,"
       "2001|USA|Calculator|50,2001|USA|Computer|2700,2001|USA|TV|250,2001|USA|NULL|3000,2001|NULL|NULL|3010,"
       "NULL|NULL|NULL|7535", 0},
      // The columns in another order than the keys, and keys by position.
      {"SELECT country, year, SUM(profit) FROM sales WHERE year = 2001 GROUP BY year, country WITH ROLLUP",
       "Finland|2001|10,USA|2001|3000,NULL|2001|3010,NULL|NULL|3010", 0},
      {"SELECT year, country, COUNT(*) FROM sales GROUP BY 1, 2 WITH ROLLUP",
       "2000|Finland|2,2000|India|3,2000|USA|2,2000|NULL|7,2001|Finland|1,2001|USA|5,2001|NULL|6,NULL|NULL|13", 0},
      {"SELECT year, SUM(profit) FROM sales WHERE year > 2001 GROUP BY year WITH ROLLUP", "", 0},
      // An expression over a rolled-up column sees it NULL.
      {"SELECT IFNULL(year, 'Total'), COALESCE(country, 'All'), SUM(profit) FROM sales WHERE country = 'India' "
       "GROUP BY year, country WITH ROLLUP",
       "2000|India|1350,2000|All|1350,Total|All|1350", 0},
  });
}

TEST_F(GroupRollup, EveryAggregateKindRollsUp) {
  // The total row must be computed from the rows, not from the groups' results: the distinct
  // products number 3 and 4 by year but 4 overall, and the average is 7535 / 13 = 579.6154, not
  // the mean of the two yearly averages. GROUP_CONCAT puts commas of its own inside a row.
  CheckAnswers(client_, {
      {"SELECT year, COUNT(*), COUNT(DISTINCT product), MIN(profit), MAX(profit), AVG(profit), "
       "GROUP_CONCAT(DISTINCT country ORDER BY country) FROM sales GROUP BY year WITH ROLLUP",
       "2000|7|3|75|1500|646.4286|Finland,India,USA,2001|6|4|10|1500|501.6667|Finland,USA,"
       "NULL|13|4|10|1500|579.6154|Finland,India,USA", 0},
      {"SELECT country, MIN(product), MAX(product), SUM(profit) * 2 FROM sales GROUP BY country WITH ROLLUP",
       "Finland|Computer|Phone|3220,India|Calculator|Computer|2700,USA|Calculator|TV|9150,"
       "NULL|Calculator|TV|15070", 0},
  });
}

// HAVING is applied once the super-aggregate rows are made, LIMIT counts
// them, and ORDER BY cannot be used with ROLLUP.
TEST_F(GroupRollup, HavingLimitAndOrderBy) {
  // HAVING drops 2001 with its 3010, yet the total stays 7535. LIMIT 4, 3 skips the three
  // countries of 2000 and their subtotal. FOUND_ROWS() must directly follow the
  // SQL_CALC_FOUND_ROWS query on the same connection; its 3 is two years plus the total.
  CheckAnswers(client_, {
      {"SELECT year, SUM(profit) FROM sales GROUP BY year WITH ROLLUP HAVING SUM(profit) > 4000",
       "2000|4525,NULL|7535", 0},
      {"SELECT year, country, SUM(profit) FROM sales GROUP BY year, country WITH ROLLUP LIMIT 4",
       "2000|Finland|1600,2000|India|1350,2000|USA|1575,2000|NULL|4525", 0},
      {"SELECT year, country, SUM(profit) FROM sales GROUP BY year, country WITH ROLLUP LIMIT 4, 3",
       "2001|Finland|10,2001|USA|3000,2001|NULL|3010", 0},
      {"SELECT SQL_CALC_FOUND_ROWS year, SUM(profit) FROM sales GROUP BY year WITH ROLLUP LIMIT 1", "2000|4525", 0},
      {"SELECT FOUND_ROWS()", "3", 0},
      {"SELECT year, SUM(profit) FROM sales GROUP BY year WITH ROLLUP ORDER BY year", nullptr, 1221},
  });
  // The case above fixes only the error number, so the refusal is run again here for its text.
  const ClientReply refused = Run("SELECT year FROM sales GROUP BY year WITH ROLLUP ORDER BY year DESC");
  EXPECT_NE(refused.message.find("Incorrect usage of CUBE/ROLLUP and ORDER BY"), std::string::npos) << refused.message;
}

// ASC and DESC after a GROUP BY key order the groups so (ascending when
// neither is written), super-aggregate rows still after their groups; an
// ORDER BY decides over them. MySQL 5.7 gives no warning for them.
TEST_F(GroupRollup, GroupsComeInTheDirectionTheirKeysName) {
  // A direction belongs to its own key alone: in year DESC, country the countries still ascend.
  // For profit > 100 the two rows of exactly 100 fall in group 0, giving 6 and 7.
  CheckAnswers(client_, {
      {"SELECT year, SUM(profit) FROM sales GROUP BY year DESC", "2001|3010,2000|4525", 0},
      {"SELECT year, SUM(profit) FROM sales GROUP BY year ASC", "2000|4525,2001|3010", 0},
      {"SELECT year, country, SUM(profit) FROM sales GROUP BY year DESC, country ASC",
       "2001|Finland|10,2001|USA|3000,2000|Finland|1600,2000|India|1350,2000|USA|1575", 0},
      {"SELECT year, country, SUM(profit) FROM sales GROUP BY year, country DESC",
       "2000|USA|1575,2000|India|1350,2000|Finland|1600,2001|USA|3000,2001|Finland|10", 0},
      {"SELECT country, COUNT(*) FROM sales GROUP BY 1 DESC", "USA|7,India|3,Finland|3", 0},
      {"SELECT profit > 100, COUNT(*) FROM sales GROUP BY profit > 100 DESC", "1|6,0|7", 0},
      {"SELECT year, COUNT(*) FROM sales GROUP BY year DESC ORDER BY year", "2000|7,2001|6", 0},
      {"SELECT country FROM sales GROUP BY country DESC LIMIT 2", "USA,India", 0},
      {"SELECT country FROM sales GROUP BY country DESC HAVING COUNT(*) = 3", "India,Finland", 0},
      {"SELECT year, SUM(profit) FROM sales GROUP BY year DESC WITH ROLLUP", "2001|3010,2000|4525,NULL|7535", 0},
      {"SELECT year, country, SUM(profit) FROM sales GROUP BY year DESC, country WITH ROLLUP",
       "2001|Finland|10,2001|USA|3000,2001|NULL|3010,2000|Finland|1600,2000|India|1350,2000|USA|1575,"
       "2000|NULL|4525,NULL|NULL|7535", 0},
      {"SELECT year FROM sales GROUP BY year DESC DESC", nullptr, 1064},
  });
  const ClientReply reply = Run("SELECT year FROM sales GROUP BY year DESC");
  EXPECT_EQ(reply.warnings, 0u);
}

}  // namespace
}  // namespace trelun::e2e
