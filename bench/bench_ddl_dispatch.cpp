// DROP of three tables and CREATE INDEX with key parts and options: the
// whole parse (statement entry, words, dispatch, records) against cutting
// the same text into words alone, in the same run. Argument 0 is the DROP,
// 1 the CREATE INDEX, 2 an ALTER TABLE of ten clauses.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/statement_buffer.h"
#include "server/sql/ddl_parser/built_in_parsers.h"

namespace {

const std::string kTexts[] = {
    "DROP TABLE a, db1.b, c",
    "CREATE UNIQUE INDEX idx_orders ON db1.orders (customer(10), placed DESC) USING BTREE BLOCKSIZE 4K "
    "TREEFILE 'orders_idx.dat' COMMENT 'by customer' ALGORITHM = INPLACE LOCK = NONE",
    "ALTER TABLE db1.orders ADD INDEX i1 (customer(10), placed DESC), ADD UNIQUE KEY u1 (code), "
    "ADD PRIMARY KEY (id), DROP INDEX old1, DROP KEY old2, ALTER INDEX i2 INVISIBLE, "
    "RENAME INDEX i3 TO i4, ADD FULLTEXT f1 (note), ALGORITHM = INPLACE, LOCK = NONE",
};

using trelun::bench::StatementBuffer;

void BM_SplitWords(benchmark::State& state) {
  StatementBuffer buffer;
  std::string text = kTexts[state.range(0)];
  for (auto _ : state) {
    if (!buffer.Empty()) return state.SkipWithError("no statement buffer");
    int32_t count = 0;
    if (buffer.SplitWords(text, count) != 0) return state.SkipWithError("split failed");
    benchmark::DoNotOptimize(count);
  }
}
BENCHMARK(BM_SplitWords)->Arg(0)->Arg(1)->Arg(2);

void BM_ParseStatement(benchmark::State& state) {
  StatementBuffer buffer;
  const std::string& text = kTexts[state.range(0)];
  for (auto _ : state) {
    if (!buffer.Empty()) return state.SkipWithError("no statement buffer");
    trelun::KeywordID first = 0;
    if (buffer.parser.ParseStatement(text.data(), static_cast<int32_t>(text.size()), &first, nullptr) != 0) {
      return state.SkipWithError("parse failed");
    }
    benchmark::DoNotOptimize(first);
  }
}
BENCHMARK(BM_ParseStatement)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

// The statements parse with the parsers of this build, as in the server.
int main(int argc, char** argv) {
  trelun::RegisterBuiltInParsers();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
