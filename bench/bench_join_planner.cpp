// Join planning of chain and star joins of 2 to 16 tables over indexed
// keys, with and without column statistics: parsing, binding and planning
// a statement against parsing and binding it with planning off (the
// difference is the plan time), and a plain C++ left-deep search over
// table subsets (one flat array indexed by table mask) with the same cost
// figures, which is the fair baseline of the search itself. Up to 10
// tables the planner searches every subset, above it grows one plan
// greedily: the ratio to the baseline shows the step. Keys come from the
// key-search stand of the planner tests (the access plan's own search is
// not linked here).
#include <benchmark/benchmark.h>

#include "bench/shop_binding.h"
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/session/service_bson.h"
#include "server/catalog/dictionary/column_statistics.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/sql/binder/block_planner.h"
#include "server/sql/binder/plan_manager.h"
#include "server/sql/ddl_parser/built_in_parsers.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/optimizer/join_block_planner.h"
#include "server/sql/optimizer/plan_cost_model.h"
#include "server/sql/tests/support/binder_catalogue.h"
#include "server/sql/tests/support/key_search_stand.h"

namespace trelun {
namespace {

constexpr uint64_t kRows = 100000;

// The catalogue of the binder tests with row counters, u's unique index on
// x and, when asked, statistics on every table.
class PlanCatalogue {
 public:
  explicit PlanCatalogue(bool statistics) {
    for (int32_t id : {testing::kTableT, testing::kTableU, testing::kTableK}) {
      ObjectInfo* object = catalogue.Find(id);
      object->m_pRowCount = &rows_;
      if (statistics) object->m_pStatistics = &no_columns_;
    }
    IndexInfo* index = NewIndexInfo();
    index->m_nIndexID = 1001;
    index->m_nObjectID = testing::kTableU;
    index->m_nIndexKind = 1;
    index->m_nIndexType = 1;
    index->m_nKeyFields[0] = 1;
    index->m_nKeyPartNum = 1;
    catalogue.Find(testing::kTableU)->m_pIndexList = index;
  }
  ~PlanCatalogue() {
    for (int32_t id : {testing::kTableT, testing::kTableU, testing::kTableK}) {
      catalogue.Find(id)->m_pStatistics = nullptr;
    }
  }

  testing::BinderCatalogue catalogue;

 private:
  uint64_t rows_ = kRows;
  TableStatistics no_columns_{};
};

// Chain: q1.x = q2.y, q2.x = q3.y, ...; star: q1.y = q2.x, q1.y = q3.x, ...
std::string JoinText(int n, bool star) {
  std::string sql = "SELECT q1.x FROM u q1";
  for (int k = 2; k <= n; ++k) sql += ", u q" + std::to_string(k);
  for (int k = 2; k <= n; ++k) {
    const int other = star ? 1 : k - 1;
    sql += (k == 2 ? " WHERE q" : " AND q") + std::to_string(other) + (star ? ".y = q" : ".x = q") +
           std::to_string(k) + (star ? ".x" : ".y");
  }
  return sql;
}

class Statement {
 public:
  explicit Statement(std::string text) : text_(std::move(text)) { parser_.arena = &arena_; }
  bool Parse() {
    arena_.Reset();
    if (arena_.AttachWorkBuffer(0, room_.data(), static_cast<uint32_t>(room_.size()), 0) != 0) return false;
    KeywordID first = 0;
    return parser_.ParseStatement(text_.data(), static_cast<int32_t>(text_.size()), &first, nullptr) == 0;
  }
  bool Bind(const testing::BinderCatalogue& catalogue, bool plan) {
    BinderServices services;
    services.dictionary = &catalogue.dictionary;
    services.plan_access = &stand_;
    services.plan_blocks = plan;
    CExecuteContext context{};
    return bench::BindInShop(arena_, context, services);
  }

 private:
  std::string text_;
  std::vector<uint8_t> room_ = std::vector<uint8_t>(0x400000);
  CServiceBson arena_;
  ServerSqlParser parser_;
  testing::KeySearchStand stand_;
};

// Arguments: tables, star (0 chain), statistics, plan (0: bind only).
void BM_BindJoin(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  PlanCatalogue catalogue(state.range(2) != 0);
  Statement statement(JoinText(n, state.range(1) != 0));
  const bool plan = state.range(3) != 0;
  for (auto _ : state) {
    if (!statement.Parse() || !statement.Bind(catalogue.catalogue, plan)) state.SkipWithError("does not bind");
  }
}

// The baseline: best[mask] over every subset, left-deep, one table added
// at a time; a join through u's unique key where the new table is linked,
// else a nested loop; the same cost functions as the planner.
double FlatSubsetSearch(int n, bool star, bool statistics, std::vector<double>& cost, std::vector<double>& rows) {
  TableCostFacts facts;
  facts.exists = true;
  facts.has_counter = true;
  facts.rows = kRows;
  const double t = kRows;
  const double leaf_rows = t;
  const double leaf_cost = ScanCost(facts, t, statistics);
  std::vector<uint32_t> links(static_cast<size_t>(n), 0);
  for (int k = 1; k < n; ++k) {
    const int other = star ? 0 : k - 1;
    links[static_cast<size_t>(k)] |= 1u << other;
    links[static_cast<size_t>(other)] |= 1u << k;
  }
  const size_t sets = size_t{1} << n;
  cost.assign(sets, std::numeric_limits<double>::infinity());
  rows.assign(sets, 0);
  for (int k = 0; k < n; ++k) {
    cost[size_t{1} << k] = leaf_cost;
    rows[size_t{1} << k] = leaf_rows;
  }
  const double key_cost = IndexAccessCost(facts, t, 1, 0, true, statistics);
  for (size_t mask = 1; mask < sets; ++mask) {
    if (!std::isfinite(cost[mask])) continue;
    for (int k = 0; k < n; ++k) {
      const size_t bit = size_t{1} << k;
      if ((mask & bit) != 0) continue;
      double c = 0;
      double r = 0;
      if ((links[static_cast<size_t>(k)] & mask) != 0) {
        r = rows[mask] * (leaf_rows / t);
        c = rows[mask] * key_cost + cost[mask];
      } else {
        const JoinEstimate loop = NestedLoopJoin(rows[mask], cost[mask], leaf_rows, leaf_cost, statistics);
        r = loop.rows;
        c = loop.cost;
      }
      if (c < cost[mask | bit]) {
        cost[mask | bit] = c;
        rows[mask | bit] = r;
      }
    }
  }
  return cost[sets - 1];
}

void BM_FlatSubsetSearch(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<double> cost;
  std::vector<double> rows;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FlatSubsetSearch(n, state.range(1) != 0, state.range(2) != 0, cost, rows));
  }
}

void JoinSizes(benchmark::internal::Benchmark* b, bool with_plan_flag) {
  for (int n : {2, 4, 6, 8, 10, 11, 12, 14, 16}) {
    for (int star : {0, 1}) {
      for (int statistics : {0, 1}) {
        if (with_plan_flag) {
          b->Args({n, star, statistics, 0});
          b->Args({n, star, statistics, 1});
        } else {
          b->Args({n, star, statistics});
        }
      }
    }
  }
}

BENCHMARK(BM_BindJoin)->Apply([](benchmark::internal::Benchmark* b) { JoinSizes(b, true); });
BENCHMARK(BM_FlatSubsetSearch)->Apply([](benchmark::internal::Benchmark* b) { JoinSizes(b, false); });

}  // namespace
}  // namespace trelun

// The statements parse with the parsers of this build, as in the server.
int main(int argc, char** argv) {
  trelun::RegisterBuiltInParsers();
  trelun::RegisterBlockPlanner(&trelun::BuiltInBlockPlanner());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
