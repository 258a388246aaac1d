// Parsing a whole SELECT through the statement entry (head, words, query
// blocks, FROM with joins, conditions, ordering, grouping, set operation,
// table slots) against lexing the same text alone (splitting it into words
// and classifying every word). Both reset the statement arena every
// statement; the parse lexes the text itself.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/lexed_statement.h"
#include "core/session/service_bson.h"
#include "server/sql/front/parse_sql.h"

namespace trelun {
namespace {

constexpr const char* kSelect =
    "SELECT o.id, c.name, SUM(i.qty * i.price) AS amount FROM orders o JOIN customers c ON o.customer = c.id "
    "LEFT JOIN items i ON i.order_id = o.id STRAIGHT_JOIN regions r "
    "WHERE o.total > 100 AND c.name LIKE 'A%' AND i.qty BETWEEN 1 AND 10 AND r.code IN (1, 2, 3) "
    "AND o.status <> 'void' AND c.vip IS NOT NULL AND (o.day >= 20240101 OR o.day < 20230101) "
    "AND i.price * i.qty > 50 AND NOT c.blocked = 1 AND r.zone = c.zone "
    "GROUP BY o.id, c.name HAVING SUM(i.qty) > 2 "
    "UNION SELECT a.id, a.name, a.amount FROM archive a WHERE a.year = 2023 "
    "ORDER BY 3 DESC, 1 LIMIT 20, 10";

void BM_LexSelect(benchmark::State& state) {
  bench::LexedStatement statement(kSelect);
  for (auto _ : state) statement.Lex();
}
BENCHMARK(BM_LexSelect);

void BM_ParseSelect(benchmark::State& state) {
  std::vector<uint8_t> buffer(0x1000000);
  const std::string text = kSelect;
  CServiceBson arena;
  CParseSql parser;
  parser.arena = &arena;
  for (auto _ : state) {
    arena.Reset();
    (void)arena.AttachWorkBuffer(0, buffer.data(), static_cast<uint32_t>(buffer.size()), 0);
    KeywordID first = 0;
    const int32_t code = parser.ParseStatement(text.data(), static_cast<int32_t>(text.size()), &first, nullptr);
    if (code != 0) state.SkipWithError("the statement does not parse");
    benchmark::DoNotOptimize(parser.Head());
  }
}
BENCHMARK(BM_ParseSelect);

}  // namespace
}  // namespace trelun

BENCHMARK_MAIN();
