// The selectivity estimator over bound WHERE conditions: the shares the
// heuristics give without statistics, how items combine under AND and OR,
// and range items merged on one column.
#include <gtest/gtest.h>

#include <string>

#include "core/common/result_codes.h"
#include "server/sql/optimizer/selectivity_estimator.h"
#include "server/sql/tests/binder/planner_fixture.h"

namespace trelun::testing {
namespace {

class Selectivity : public PlannerFixture {
 protected:
  // The share of table 1's rows the WHERE of `sql` lets through.
  double Share(const std::string& sql, int32_t table) {
    EXPECT_EQ(BindAsSystem(sql), kOk) << sql << ": " << message_;
    DocumentView view(&document_);
    PlanDocument doc(view, 1);
    SelectivityQuestion question;
    question.where = Clauses(Block()).where;
    question.table_number = 1;
    question.table = catalogue_.Find(table);
    CSelectivityEstimator estimator(doc);
    double share = -1;
    EXPECT_EQ(estimator.Estimate(question, share), kOk) << sql;
    return share;
  }
};

TEST_F(Selectivity, WithoutStatistics) {
  struct Case {
    const char* where;
    int32_t table;
    uint64_t rows;
    double share;
  };
  const Case cases[] = {
      {"a = 5", kTableT, 50, 1.0 / 50},
      {"a = 5", kTableT, 1000, 0.02},
      {"born = '2020-01-01'", kTableK, 1000, 0.004},
      {"name LIKE 'ab%'", kTableK, 1000, 0.05},
      {"name NOT LIKE 'ab%'", kTableK, 1000, 0.6},
      {"a <> 5", kTableT, 1000, 0.8},
      {"5 = a", kTableT, 1000, 0.02},
      // One range item of code 30 on the key column: its width over N.
      {"id > 1 AND id < 10", kTableK, 1000, 9.0 / 1000},
      {"a > 1 AND a < 10", kTableT, 1000, 9.0 / 1000},
      // 0.1 and 0.2: halved under AND, summed under OR.
      {"a IN (1, 2, 3, 4, 5) AND b IN (1, 2, 3, 4, 5, 6, 7, 8, 9, 10)", kTableT, 1000, 0.05},
      {"a IN (1, 2, 3, 4, 5) OR b IN (1, 2, 3, 4, 5, 6, 7, 8, 9, 10)", kTableT, 1000, 0.3},
      {"a <> 1 OR b <> 2", kTableT, 1000, 1},
      {"born BETWEEN '2020-01-01' AND '2021-12-31'", kTableK, 100000, 0.3333},
      {"born BETWEEN '2020-01-01' AND '2020-12-31'", kTableK, 100000, 0.25},
      // Sides the planner cannot or need not evaluate: the share of the operator.
      {"a = RAND()", kTableT, 1000, 0.02},
      {"a = @v", kTableT, 1000, 0.02},
      {"born > NOW()", kTableK, 1000, 0.33},
      // A table neither estimated nor joined says nothing.
      {"a = 5 AND u.x = 3", kTableT, 1000, 0.02},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    t_rows_ = c.rows;
    k_rows_ = c.rows;
    const std::string from = c.table == kTableK ? "k" : "t";
    const std::string sql = "SELECT * FROM " + from + ", u WHERE " + c.where;
    EXPECT_NEAR(Share(sql, c.table), c.share, 1e-9);
  }
}

TEST_F(Selectivity, WithStatisticsItemsMultiply) {
  WithStatistics();
  EXPECT_NEAR(Share("SELECT * FROM t WHERE a IN (1, 2, 3, 4, 5) AND b IN (1, 2, 3, 4, 5, 6, 7, 8, 9, 10)", kTableT),
              0.02, 1e-9);
}

TEST_F(Selectivity, AJoinQuestionCountsOnlyTheLinks) {
  // u.x = t.a links u with the joined t; t.a = 5 was counted with t alone.
  ASSERT_EQ(BindAsSystem("SELECT * FROM t, u WHERE t.a = 5 AND u.x = t.a"), kOk) << message_;
  DocumentView view(&document_);
  PlanDocument doc(view, 1);
  SelectivityQuestion question;
  question.where = Clauses(Block()).where;
  question.table_number = 2;
  question.table = catalogue_.Find(kTableU);
  question.bound = TableBit(1);
  CSelectivityEstimator estimator(doc);
  double share = -1;
  ASSERT_EQ(estimator.Estimate(question, share), kOk);
  EXPECT_NEAR(share, 0.02, 1e-9);
}

}  // namespace
}  // namespace trelun::testing
