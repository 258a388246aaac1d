// Binding a four-table SELECT * (table list rebuilt, FROM items bound,
// stars expanded) against parsing it; binding a 20-item SELECT with a
// ten-predicate WHERE, GROUP BY and ORDER BY (columns bound and typed,
// predicates ordered and folded, an IN set built) against parsing it; and
// a 1,000-row INSERT (each row's values mapped and folded, the index list
// appended) and a two-table UPDATE (SET values bound, the row query's
// select list built) against parsing them; and the dictionary's name
// lookups
// against std::unordered_map lookups of the same names. Every binding
// binds a fresh parse, as every execution does; its own cost is the
// difference of the two. The session is a system session: the rights
// checks need a loaded user table and are left out.
#include <benchmark/benchmark.h>

#include "bench/shop_binding.h"
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/session/service_bson.h"
#include "server/sql/binder/block_planner.h"
#include "server/sql/binder/plan_manager.h"
#include "server/sql/ddl_parser/built_in_parsers.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/optimizer/join_block_planner.h"
#include "server/sql/tests/support/binder_catalogue.h"

namespace trelun {
namespace {

constexpr char kFourTables[] = "SELECT * FROM t, u, t AS t2, u AS u2";
constexpr char kWideQuery[] =
    "SELECT t.a, t.b, t.c, k.id, k.name, k.price, k.ratio, k.born, t.a + 1, t.b * 2, t.c - 3, k.id + 4, "
    "k.price * 2, k.ratio / 3, t.a + t.b, t.b + t.c, k.id * k.id, t.a - k.id, t.c * 3, k.price + 1 "
    "FROM t, k WHERE t.a = 1 AND t.b > 2 AND t.c < 3 AND k.id = 4 AND k.name = 'x' AND k.price > 1.5 "
    "AND k.ratio < 2e0 AND t.a IN (1, 2, 3) AND k.born > '2020-01-01' AND t.b <> k.id "
    "GROUP BY t.a, t.b, t.c, k.id ORDER BY t.b, t.a";

constexpr char kJoinedUpdate[] = "UPDATE t JOIN u ON t.a = u.x SET t.b = u.y + 1, t.c = u.x * 2 + t.a WHERE u.y > 3";

// INSERT INTO k (id, name, price) VALUES (1, 'n1', 1 + 0.5), ... 1,000 rows.
std::string ThousandRowInsert() {
  std::string text = "INSERT INTO k (id, name, price) VALUES ";
  for (int row = 1; row <= 1000; ++row) {
    if (row > 1) text += ", ";
    text += "(" + std::to_string(row) + ", 'n" + std::to_string(row) + "', " + std::to_string(row) + " + 0.5)";
  }
  return text;
}

class Statement {
 public:
  explicit Statement(std::string text = kFourTables, size_t room = 0x100000)
      : text_(std::move(text)), room_(room) {
    parser_.arena = &arena_;
  }
  bool Parse() {
    arena_.Reset();
    if (arena_.AttachWorkBuffer(0, room_.data(), static_cast<uint32_t>(room_.size()), 0) != 0) return false;
    KeywordID first = 0;
    return parser_.ParseStatement(text_.data(), static_cast<int32_t>(text_.size()), &first, nullptr) == 0;
  }
  bool Bind(const testing::BinderCatalogue& catalogue) {
    BinderServices services;
    services.dictionary = &catalogue.dictionary;
    CExecuteContext context{};
    return bench::BindInShop(arena_, context, services);
  }

 private:
  std::string text_;
  std::vector<uint8_t> room_;
  CServiceBson arena_;
  ServerSqlParser parser_;
};

void BM_ParseFourTableSelect(benchmark::State& state) {
  Statement statement;
  for (auto _ : state) {
    if (!statement.Parse()) state.SkipWithError("the statement does not parse");
  }
}
BENCHMARK(BM_ParseFourTableSelect);

void BM_ParseAndBindFourTableSelect(benchmark::State& state) {
  testing::BinderCatalogue catalogue;
  Statement statement;
  for (auto _ : state) {
    if (!statement.Parse() || !statement.Bind(catalogue)) state.SkipWithError("the statement does not bind");
  }
}
BENCHMARK(BM_ParseAndBindFourTableSelect);

void BM_ParseWideQuery(benchmark::State& state) {
  Statement statement(kWideQuery);
  for (auto _ : state) {
    if (!statement.Parse()) state.SkipWithError("the statement does not parse");
  }
}
BENCHMARK(BM_ParseWideQuery);

void BM_ParseAndBindWideQuery(benchmark::State& state) {
  testing::BinderCatalogue catalogue;
  Statement statement(kWideQuery);
  for (auto _ : state) {
    if (!statement.Parse() || !statement.Bind(catalogue)) state.SkipWithError("the statement does not bind");
  }
}
BENCHMARK(BM_ParseAndBindWideQuery);

void BM_ParseThousandRowInsert(benchmark::State& state) {
  Statement statement(ThousandRowInsert(), 0x1000000);
  for (auto _ : state) {
    if (!statement.Parse()) state.SkipWithError("the statement does not parse");
  }
}
BENCHMARK(BM_ParseThousandRowInsert);

void BM_ParseAndBindThousandRowInsert(benchmark::State& state) {
  testing::BinderCatalogue catalogue;
  Statement statement(ThousandRowInsert(), 0x1000000);
  for (auto _ : state) {
    if (!statement.Parse() || !statement.Bind(catalogue)) state.SkipWithError("the statement does not bind");
  }
}
BENCHMARK(BM_ParseAndBindThousandRowInsert);

void BM_ParseJoinedUpdate(benchmark::State& state) {
  Statement statement(kJoinedUpdate);
  for (auto _ : state) {
    if (!statement.Parse()) state.SkipWithError("the statement does not parse");
  }
}
BENCHMARK(BM_ParseJoinedUpdate);

void BM_ParseAndBindJoinedUpdate(benchmark::State& state) {
  testing::BinderCatalogue catalogue;
  Statement statement(kJoinedUpdate);
  for (auto _ : state) {
    if (!statement.Parse() || !statement.Bind(catalogue)) state.SkipWithError("the statement does not bind");
  }
}
BENCHMARK(BM_ParseAndBindJoinedUpdate);

constexpr const char* kNames[] = {"t", "u", "v", "g", "nowhere", "T", "U", "w"};

void BM_DictionaryFindObject(benchmark::State& state) {
  testing::BinderCatalogue catalogue;
  for (auto _ : state) {
    for (const char* name : kNames) benchmark::DoNotOptimize(catalogue.dictionary.FindObject(name, testing::kShop));
  }
}
BENCHMARK(BM_DictionaryFindObject);

void BM_UnorderedMapFind(benchmark::State& state) {
  testing::BinderCatalogue catalogue;
  std::unordered_map<std::string, ObjectInfo*> names;
  for (int32_t id : {testing::kTableT, testing::kTableU, testing::kViewV, testing::kGraphG}) {
    ObjectInfo* object = catalogue.Find(id);
    names.emplace(object->m_sObjectName, object);
  }
  for (auto _ : state) {
    for (const char* name : kNames) {
      const auto found = names.find(name);
      benchmark::DoNotOptimize(found == names.end() ? nullptr : found->second);
    }
  }
}
BENCHMARK(BM_UnorderedMapFind);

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
