// DROP of three tables and CREATE INDEX with key parts and options: the
// whole parse (statement entry, words, dispatch, records) against cutting
// the same text into words alone, in the same run. Argument 0 is the DROP,
// 1 the CREATE INDEX.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/session/service_bson.h"
#include "server/sql/front/parse_sql.h"

namespace {

const std::string kTexts[] = {
    "DROP TABLE a, db1.b, c",
    "CREATE UNIQUE INDEX idx_orders ON db1.orders (customer(10), placed DESC) USING BTREE BLOCKSIZE 4K "
    "TREEFILE 'orders_idx.dat' COMMENT 'by customer' ALGORITHM = INPLACE LOCK = NONE",
};

// A statement buffer given back empty before every statement, as the
// session does.
class StatementBuffer {
 public:
  StatementBuffer() { parser.arena = &arena_; }
  bool Empty() {
    arena_.Reset();
    return arena_.AttachWorkBuffer(0, bytes_.data(), static_cast<uint32_t>(bytes_.size()), 0) == 0;
  }
  trelun::CParseSql parser;

 private:
  std::vector<uint8_t> bytes_ = std::vector<uint8_t>(0x100000);
  trelun::CServiceBson arena_;
};

void BM_SplitWords(benchmark::State& state) {
  StatementBuffer buffer;
  std::string text = kTexts[state.range(0)];
  for (auto _ : state) {
    if (!buffer.Empty()) return state.SkipWithError("no statement buffer");
    char* words = text.data();
    int32_t shared = 1;
    trelun::TokenList list;
    if (buffer.parser.SplitWords(&words, static_cast<int32_t>(text.size()), &shared, 0, list) != 0) {
      return state.SkipWithError("split failed");
    }
    benchmark::DoNotOptimize(list.count);
  }
}
BENCHMARK(BM_SplitWords)->Arg(0)->Arg(1);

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
BENCHMARK(BM_ParseStatement)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
