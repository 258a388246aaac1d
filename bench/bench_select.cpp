// Parsing a whole SELECT through the statement entry (head, words, query
// blocks, FROM with joins, conditions, ordering, grouping, set operation,
// table slots) against lexing the same text alone (splitting it into words
// and classifying every word). Both reset the statement arena every
// statement; the parse lexes the text itself.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/lexed_statement.h"
#include "bench/select_benchmark_statement.h"
#include "core/session/service_bson.h"
#include "server/sql/front/parse_sql.h"

namespace trelun {
namespace {

constexpr const char* kSelect = bench::kSelectWithLimit;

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
