// The client library's parser against the server's CParseSql over the same
// statements: the client parser's corpus (client/tests/data), the
// statements both accept. Each side parses as its owner does: the client
// makes one parser (and document) per statement, the server gives its
// statement buffer back empty before each one.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/statement_buffer.h"
#include "client/parser/parse_sql.h"
#include "core/parse/keyword_table.h"
#include "tests/client_parser/client_dialect_session.h"
#include "tests/client_parser/statement_corpus.h"

namespace {

constexpr uint8_t kDatabase = trelun::testing::kClientDialectDatabase;

const std::vector<std::string>& Statements() {
  static const std::vector<std::string> statements = [] {
    std::vector<std::string> out;
    for (const auto& s : trelun::testing::ReadStatementCorpus(TRELUN_CLIENT_CORPUS)) {
      if (s.refusal == 0 && !s.dialectOnly) out.push_back(s.text);
    }
    return out;
  }();
  return statements;
}

void BM_ClientParser(benchmark::State& state) {
  const auto& statements = Statements();
  for (auto _ : state) {
    for (const std::string& text : statements) {
      trelun::client::CParseSql parser;
      uint8_t* head = nullptr;
      if (parser.ParseStatement(text.c_str(), text.size(), head, 0, 0, kDatabase) != 0) {
        state.SkipWithError("the client refused a statement of the corpus");
        return;
      }
      benchmark::DoNotOptimize(head);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * statements.size()));
}
BENCHMARK(BM_ClientParser);

// What the client side spends on its document alone: one made (main
// buffer and scratch area) and given back per statement.
void BM_ClientDocumentOnly(benchmark::State& state) {
  const auto& statements = Statements();
  for (auto _ : state) {
    for (size_t i = 0; i < statements.size(); ++i) {
      trelun::CBaseBson document;
      if (document.AllocMainBuffer(nullptr, trelun::client::CParseSql::kDataSizeUnit) != 0) {
        state.SkipWithError("no document");
        return;
      }
      benchmark::DoNotOptimize(document.GetHeaderRoom());
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * statements.size()));
}
BENCHMARK(BM_ClientDocumentOnly);

void BM_ServerParser(benchmark::State& state) {
  const auto& statements = Statements();
  trelun::bench::StatementBuffer buffer;
  trelun::testing::ClientDialectSession session;
  buffer.parser.keywordBlock = trelun::GetKeywordTable();
  for (auto _ : state) {
    for (const std::string& text : statements) {
      if (!buffer.Empty()) {
        state.SkipWithError("no statement buffer");
        return;
      }
      trelun::KeywordID first = 0;
      if (buffer.parser.ParseStatement(text.c_str(), static_cast<int32_t>(text.size()), &first, &session) != 0) {
        state.SkipWithError("the server refused a statement of the corpus");
        return;
      }
      benchmark::DoNotOptimize(buffer.parser.Head());
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * statements.size()));
}
BENCHMARK(BM_ServerParser);

}  // namespace

BENCHMARK_MAIN();
