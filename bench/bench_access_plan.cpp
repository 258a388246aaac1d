// Choosing the access of a table with 8 indexes under a ten-predicate
// AND/OR WHERE, against binding the same statement. Every round parses
// and binds a fresh copy, as every execution does; one program binds
// alone, the other binds and plans, so the plan's own cost is the
// difference. The estimates are the fixed shares (no index files).
#include <benchmark/benchmark.h>

#include "bench/shop_binding.h"
#include <string>
#include <vector>

#include "core/session/service_bson.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/sql/binder/block_planner.h"
#include "server/sql/binder/plan_manager.h"
#include "server/sql/ddl_parser/built_in_parsers.h"
#include "server/sql/front/expression_steps.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/optimizer/access_plan.h"
#include "server/sql/optimizer/join_block_planner.h"
#include "server/sql/tests/support/binder_catalogue.h"

namespace trelun {
namespace {

constexpr char kQuery[] =
    "SELECT id, name FROM k WHERE id > 4 AND (name = 'x' OR name LIKE 'ab%') AND price > 1.5 "
    "AND ratio < 2e0 AND (id IN (1, 2, 3) OR price BETWEEN 1 AND 5) AND id < 1000 AND ratio > 0e0 "
    "AND (name > 'a' OR id = 7)";

// The catalogue's table k with 40,000 rows and 8 indexes of its columns.
class IndexedCatalogue {
 public:
  IndexedCatalogue() {
    ObjectInfo* k = catalogue.Find(testing::kTableK);
    k->m_pRowCount = &rows_;
    const uint8_t keys[8][2] = {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {1, 2}, {3, 4}, {5, 1}};
    const uint8_t kinds[8] = {11, 28, 11, 11, 11, 17, 17, 17};
    for (int i = 0; i < 8; ++i) {
      IndexInfo* index = NewIndexInfo();
      index->m_nIndexID = 700 + i;
      index->m_nIndexType = kinds[i];
      index->m_nIndexKind = i == 0 ? 1 : 0;
      index->m_nKeysPerBlock = 200;
      index->m_pObject = k;
      index->m_nKeyFields[0] = keys[i][0];
      index->m_nKeyFields[1] = keys[i][1];
      index->m_pNext = k->m_pIndexList;
      k->m_pIndexList = index;
    }
  }
  testing::BinderCatalogue catalogue;

 private:
  uint64_t rows_ = 40000;
};

class Statement {
 public:
  Statement() { parser_.arena = &arena_; }
  bool ParseAndBind(const testing::BinderCatalogue& catalogue) {
    arena_.Reset();
    if (arena_.AttachWorkBuffer(0, room_.data(), static_cast<uint32_t>(room_.size()), 0) != 0) return false;
    KeywordID first = 0;
    if (parser_.ParseStatement(text_.data(), static_cast<int32_t>(text_.size()), &first, nullptr) != 0) return false;
    BinderServices services;
    services.dictionary = &catalogue.dictionary;
    context_ = CExecuteContext{};
    return bench::BindInShop(arena_, context_, services);
  }
  // Plans the bound query's table; false when no index is chosen.
  bool Plan(const testing::BinderCatalogue& catalogue) {
    const auto head = LoadRecord<StatementHeadRecord>(arena_.GetBuffer() + arena_.BaseOffset());
    const auto block = LoadRecord<QueryBlock>(RecordAddress(arena_, head.first_record));
    const auto clauses = LoadRecord<BlockClauses>(RecordAddress(arena_, block.clauses));
    AccessTable table;
    table.object = catalogue.Find(testing::kTableK);
    table.table_number = 1;
    table.query_level = block.update_delete;
    AccessRequest request;
    request.select_list = block.first_select_item;
    CAccessPlan plan(&context_, arena_);
    if (plan.Init(clauses.where, table, nullptr, &request) != 0 || plan.ChooseIndex() != 0) return false;
    benchmark::DoNotOptimize(plan.EstimatedRows());
    return plan.Result() != 0;
  }

 private:
  std::string text_ = kQuery;
  std::vector<uint8_t> room_ = std::vector<uint8_t>(0x100000);
  CServiceBson arena_;
  ServerSqlParser parser_;
  CExecuteContext context_{};
};

void BM_ParseAndBind(benchmark::State& state) {
  IndexedCatalogue indexed;
  Statement statement;
  for (auto _ : state) {
    if (!statement.ParseAndBind(indexed.catalogue)) state.SkipWithError("the statement does not bind");
  }
}
BENCHMARK(BM_ParseAndBind)->Unit(benchmark::kMicrosecond);

void BM_ParseBindAndChooseIndex(benchmark::State& state) {
  IndexedCatalogue indexed;
  Statement statement;
  for (auto _ : state) {
    if (!statement.ParseAndBind(indexed.catalogue)) state.SkipWithError("the statement does not bind");
    if (!statement.Plan(indexed.catalogue)) state.SkipWithError("no index chosen");
  }
}
BENCHMARK(BM_ParseBindAndChooseIndex)->Unit(benchmark::kMicrosecond);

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
