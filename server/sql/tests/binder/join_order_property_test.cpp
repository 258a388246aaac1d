// Properties of planned join orders over random join graphs and
// conditions of 2 to 16 tables, through both searches (every subset up to
// kExhaustiveTables tables, greedy above): each table of the block is read
// exactly once, written orders stay where outer joins keep them and
// STRAIGHT_JOIN fixes them, and a statement plans to the same bytes twice.
// And a chain of 64 tables, the most a block joins, plans.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "server/sql/optimizer/join_planner.h"
#include "server/sql/tests/binder/planner_fixture.h"

namespace trelun::testing {
namespace {

enum class Shape { kChain, kStar, kRandom };
enum class FromForm { kCommas, kStraightPrefix, kLeftJoins };

struct TableChoice {
  const char* name;
  std::vector<const char*> columns;
};

const TableChoice kTables[] = {{"t", {"a", "b", "c"}}, {"u", {"x", "y"}}, {"k", {"id", "price"}}};

class JoinOrderProperties : public PlannerFixture {
 protected:
  struct Statement {
    std::string sql;
    int tables = 0;
    int straight = 0;  // the first tables joined by STRAIGHT_JOIN
    bool written = false;  // outer joins keep the written order
  };

  std::string Column(std::mt19937& random, int table, const std::vector<int>& kinds) {
    const TableChoice& choice = kTables[kinds[table - 1]];
    return "q" + std::to_string(table) + "." + choice.columns[random() % choice.columns.size()];
  }

  Statement Make(std::mt19937& random, int n, Shape shape, FromForm form) {
    std::vector<int> kinds;
    for (int k = 0; k < n; ++k) kinds.push_back(static_cast<int>(random() % 3));
    // The links of the join graph: table j with an earlier table.
    std::vector<std::pair<int, int>> links;
    for (int j = 2; j <= n; ++j) {
      const int other = shape == Shape::kChain ? j - 1 : shape == Shape::kStar ? 1 : 1 + static_cast<int>(random() % (j - 1));
      links.push_back({other, j});
    }
    auto equality = [&](const std::pair<int, int>& link) {
      return Column(random, link.first, kinds) + " = " + Column(random, link.second, kinds);
    };
    Statement s;
    s.tables = n;
    std::string from = std::string(kTables[kinds[0]].name) + " q1";
    std::vector<std::string> where;
    if (form == FromForm::kLeftJoins) {
      // Conditions on the first table only never reject a NULL-extended row.
      for (const auto& link : links) {
        from += std::string(" LEFT JOIN ") + kTables[kinds[link.second - 1]].name + " q" +
                std::to_string(link.second) + " ON " + equality(link);
      }
      where.push_back(Column(random, 1, kinds) + " > " + std::to_string(random() % 100));
      s.written = true;
    } else if (form == FromForm::kStraightPrefix) {
      s.straight = 2 + static_cast<int>(random() % (n - 1));
      for (const auto& link : links) {
        const bool straight = link.second <= s.straight;
        from += std::string(straight ? " STRAIGHT_JOIN " : " JOIN ") + kTables[kinds[link.second - 1]].name + " q" +
                std::to_string(link.second) + " ON " + equality(link);
      }
    } else {
      for (int j = 2; j <= n; ++j) from += std::string(", ") + kTables[kinds[j - 1]].name + " q" + std::to_string(j);
      for (const auto& link : links) {
        // Now and then a link only under OR: it links nothing for sure.
        if (random() % 5 == 0) {
          where.push_back("(" + equality(link) + " OR " + Column(random, link.second, kinds) + " = 7)");
        } else {
          where.push_back(equality(link));
        }
      }
      for (int j = 1; j <= n; ++j) {
        if (random() % 3 == 0) where.push_back(Column(random, j, kinds) + " < " + std::to_string(random() % 50));
      }
    }
    s.sql = "SELECT q1.* FROM " + from;
    for (size_t k = 0; k < where.size(); ++k) s.sql += (k == 0 ? " WHERE " : " AND ") + where[k];
    return s;
  }

  void Check(const Statement& s) {
    ASSERT_EQ(BindAsSystem(s.sql), kOk) << s.sql << ": " << message_;
    const QueryBlock block = Block();
    const std::vector<int> order = Order(block);
    ASSERT_EQ(order.size(), static_cast<size_t>(s.tables)) << s.sql;
    std::vector<int> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    for (int k = 0; k < s.tables; ++k) ASSERT_EQ(sorted[k], k + 1) << s.sql;
    const std::vector<uint8_t> map = PositionMap(block);
    for (size_t k = 0; k < order.size(); ++k) EXPECT_EQ(map[order[k]], k + 1) << s.sql;
    if (s.written) {
      for (int k = 0; k < s.tables; ++k) EXPECT_EQ(order[k], k + 1) << s.sql;
    }
    // STRAIGHT_JOIN: the tables it joins in written order.
    std::vector<int> straight;
    for (int table : order) {
      if (table <= s.straight) straight.push_back(table);
    }
    EXPECT_TRUE(std::is_sorted(straight.begin(), straight.end())) << s.sql;
    const std::string first = Dump();
    ASSERT_EQ(BindAsSystem(s.sql), kOk) << s.sql;
    EXPECT_EQ(Dump(), first) << s.sql;
  }
};

TEST_F(JoinOrderProperties, RandomGraphsBothSearches) {
  std::mt19937 random(20261218);
  for (int n = 2; n <= 16; ++n) {
    for (Shape shape : {Shape::kChain, Shape::kStar, Shape::kRandom}) {
      for (FromForm form : {FromForm::kCommas, FromForm::kStraightPrefix, FromForm::kLeftJoins}) {
        t_rows_ = 1 + random() % 100000;
        u_rows_ = 1 + random() % 100000;
        k_rows_ = 1 + random() % 100000;
        const Statement s = Make(random, n, shape, form);
        SCOPED_TRACE(s.sql);
        Check(s);
      }
    }
  }
}

TEST_F(JoinOrderProperties, RandomGraphsInStatisticsMode) {
  WithStatistics();
  std::mt19937 random(1812);
  for (int n = 2; n <= 16; n += 2) {
    for (Shape shape : {Shape::kChain, Shape::kRandom}) {
      const Statement s = Make(random, n, shape, FromForm::kCommas);
      SCOPED_TRACE(s.sql);
      Check(s);
    }
  }
}

TEST_F(JoinOrderProperties, SixtyFourTableChain) {
  buffer_.assign(0x1000000, 0);
  std::string sql = "SELECT q1.a FROM t q1";
  for (int k = 2; k <= 64; ++k) sql += ", t q" + std::to_string(k);
  for (int k = 2; k <= 64; ++k) {
    sql += (k == 2 ? " WHERE " : " AND ") + std::string("q") + std::to_string(k - 1) + ".a = q" +
           std::to_string(k) + ".b";
  }
  ASSERT_EQ(BindAsSystem(sql), kOk) << message_;
  const std::vector<int> order = Order(Block());
  ASSERT_EQ(order.size(), 64u);
  std::vector<int> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  for (int k = 0; k < 64; ++k) EXPECT_EQ(sorted[k], k + 1);
}

}  // namespace
}  // namespace trelun::testing
