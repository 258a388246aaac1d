// CREATE TABLE of 20 columns and 4 keys: the whole parse (statement entry,
// words, records) against cutting the same text into words alone, in the
// same run. The parse cost is reported as a multiple of the lexing.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/session/service_bson.h"
#include "server/sql/ddl_parser/built_in_parsers.h"
#include "server/sql/front/parse_sql.h"

namespace {

const std::string& Statement() {
  static const std::string text = [] {
    static const char* const kTypes[] = {"INT UNSIGNED NOT NULL", "BIGINT", "VARCHAR(64) CHARACTER SET gbk",
                                         "DECIMAL(12, 2)", "DATETIME(3)", "CHAR(8) BINARY", "DOUBLE",
                                         "TEXT", "ENUM('new', 'open', 'closed')", "SMALLINT ZEROFILL"};
    std::string s = "CREATE TABLE IF NOT EXISTS orders (";
    for (int i = 0; i < 20; ++i) {
      s += "c" + std::to_string(i) + " " + kTypes[i % 10] + (i == 0 ? " AUTO_INCREMENT" : "") + " COMMENT 'col " +
           std::to_string(i) + "', ";
    }
    s += "PRIMARY KEY (c0), UNIQUE KEY u1 (c2, c3), KEY k1 (c4), FULLTEXT (c7)) ENGINE = InnoDB "
         "DEFAULT CHARSET = utf8 ROW_FORMAT = DYNAMIC COMMENT 'orders'";
    return s;
  }();
  return text;
}

struct Arena {
  std::vector<uint8_t> buffer = std::vector<uint8_t>(0x200000);
  trelun::CServiceBson arena;
  bool Fresh() {
    arena.Reset();
    return arena.AttachWorkBuffer(0, buffer.data(), static_cast<uint32_t>(buffer.size()), 0) == 0;
  }
};

void BM_LexCreateTable(benchmark::State& state) {
  Arena a;
  trelun::ServerSqlParser parser;
  parser.arena = &a.arena;
  std::string text = Statement();
  for (auto _ : state) {
    if (!a.Fresh()) {
      state.SkipWithError("no arena");
      return;
    }
    char* p = text.data();
    int32_t shared = 1;
    trelun::TokenList list;
    if (parser.SplitWords(&p, static_cast<int32_t>(text.size()), &shared, 0, list) != 0) {
      state.SkipWithError("split failed");
      return;
    }
    benchmark::DoNotOptimize(list.count);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Statement().size()));
}
BENCHMARK(BM_LexCreateTable);

void BM_ParseCreateTable(benchmark::State& state) {
  Arena a;
  trelun::ServerSqlParser parser;
  parser.arena = &a.arena;
  const std::string& text = Statement();
  for (auto _ : state) {
    if (!a.Fresh()) {
      state.SkipWithError("no arena");
      return;
    }
    trelun::KeywordID first = 0;
    if (parser.ParseStatement(text.data(), static_cast<int32_t>(text.size()), &first, nullptr) != 0) {
      state.SkipWithError("parse failed");
      return;
    }
    benchmark::DoNotOptimize(first);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Statement().size()));
}
BENCHMARK(BM_ParseCreateTable);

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
