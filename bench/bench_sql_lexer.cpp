// The SQL lexer: splitting and classifying real statements against a plain
// byte scan of the same text, and the keyword classifier against a hash
// map of the same words.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/parse/keyword_table.h"
#include "core/session/service_bson.h"
#include "server/sql/front/parse_sql.h"

namespace {

const std::vector<std::string>& Statements() {
  static const std::vector<std::string> statements = [] {
    std::vector<std::string> s = {
        "SELECT o.id, o.customer_id, SUM(l.amount) AS total FROM orders o JOIN order_lines l ON l.order_id = o.id "
        "WHERE o.created_at >= '2026-01-01' AND o.status IN ('open', 'paid') GROUP BY o.id, o.customer_id "
        "ORDER BY total DESC LIMIT 50",
        "select name, `weird col`, price * 1.08 from products where category = 'books' and stock > 0",
        "SELECT COUNT(*) FROM events WHERE payload->>'$.kind' = \"click\" AND ts BETWEEN 1e3 AND 2.5e6",
        "UPDATE accounts SET balance = ROUND(balance * 1.015, 2), updated_at = NOW(), note = CONCAT(note, ' - ', "
        "UPPER('interest')) WHERE id = 42 AND status <> 'closed'",
        "CREATE TABLE IF NOT EXISTS customers (id BIGINT NOT NULL AUTO_INCREMENT, name VARCHAR(100) NOT NULL, "
        "email VARCHAR(255), created DATETIME DEFAULT CURRENT_TIMESTAMP, PRIMARY KEY (id), UNIQUE KEY (email)) "
        "ENGINE=InnoDB DEFAULT CHARSET=utf8mb4",
        "ALTER TABLE customers ADD COLUMN phone VARCHAR(32) AFTER email, ADD INDEX idx_phone (phone)",
        "DELETE FROM sessions WHERE last_seen < DATE_SUB(NOW(), INTERVAL 30 DAY) /* housekeeping */",
    };
    std::string insert = "INSERT INTO order_lines (order_id, product_id, quantity, amount, note) VALUES ";
    for (int row = 0; row < 40; ++row) {
      if (row > 0) insert += ", ";
      insert += "(" + std::to_string(1000 + row) + ", " + std::to_string(7 * row) + ", " + std::to_string(row % 5 + 1) +
                ", " + std::to_string(row) + ".99, 'it''s row " + std::to_string(row) + "')";
    }
    s.push_back(insert);
    return s;
  }();
  return statements;
}

size_t TotalBytes() {
  size_t bytes = 0;
  for (const std::string& s : Statements()) bytes += s.size();
  return bytes;
}

// The baseline: one memchr pass over each statement, as a splitter that
// only looks for the statement's end would do.
void BM_ByteScan(benchmark::State& state) {
  const auto& statements = Statements();
  for (auto _ : state) {
    size_t found = 0;
    for (const std::string& s : statements) {
      const char* p = s.data();
      const char* end = p + s.size();
      while ((p = static_cast<const char*>(std::memchr(p, ';', static_cast<size_t>(end - p)))) != nullptr) {
        ++found;
        ++p;
      }
      found += std::strlen(s.c_str());
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TotalBytes()));
}
BENCHMARK(BM_ByteScan);

// Every statement cut into words and every word classified.
void BM_SplitAndClassify(benchmark::State& state) {
  const auto& statements = Statements();
  std::vector<uint8_t> buffer(0x200000);
  trelun::CServiceBson arena;
  trelun::ServerSqlParser parser;
  parser.arena = &arena;
  std::vector<std::string> texts(statements.begin(), statements.end());
  for (auto _ : state) {
    state.PauseTiming();
    arena.Reset();
    if (arena.AttachWorkBuffer(0, buffer.data(), static_cast<uint32_t>(buffer.size()), 0) != 0) {
      state.SkipWithError("no arena");
      return;
    }
    state.ResumeTiming();
    int64_t ids = 0;
    for (std::string& text : texts) {
      char* p = text.data();
      int32_t shared = 1;
      trelun::TokenList list;
      if (parser.SplitWords(&p, static_cast<int32_t>(text.size()), &shared, 0, list) != 0) {
        state.SkipWithError("split failed");
        return;
      }
      for (int32_t i = 0; i < list.count; ++i) ids += parser.GetTokenID(list, i);
    }
    benchmark::DoNotOptimize(ids);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TotalBytes()));
}
BENCHMARK(BM_SplitAndClassify);

// The words of the statements, keywords and names alike.
const std::vector<std::string>& CorpusWords() {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> out;
    for (const std::string& s : Statements()) {
      std::string word;
      for (char c : s + " ") {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') {
          word += c;
        } else if (!word.empty()) {
          out.push_back(word);
          word.clear();
        }
      }
    }
    return out;
  }();
  return words;
}

void BM_ClassifyWord(benchmark::State& state) {
  const trelun::KeywordBlock* block = trelun::GetKeywordTable();
  const auto& words = CorpusWords();
  char scratch[trelun::kKeywordScratchSize];
  for (auto _ : state) {
    int64_t sum = 0;
    for (const std::string& w : words) sum += trelun::ClassifyWord(*block, w.data(), w.size(), scratch, false);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * words.size()));
}
BENCHMARK(BM_ClassifyWord);

// The same words upper-cased and looked up in a hash map of the keywords.
void BM_UnorderedMapLookup(benchmark::State& state) {
  std::unordered_map<std::string_view, int> keywords;
  for (const trelun::KeywordEntry* e = trelun::KeywordEntries(); e->id != 0; ++e) keywords.emplace(e->name, e->id);
  const auto& words = CorpusWords();
  char upper[64];
  for (auto _ : state) {
    int64_t sum = 0;
    for (const std::string& w : words) {
      const size_t n = w.size() < sizeof upper ? w.size() : sizeof upper;
      for (size_t i = 0; i < n; ++i) upper[i] = (w[i] >= 'a' && w[i] <= 'z') ? static_cast<char>(w[i] - 32) : w[i];
      const auto found = keywords.find(std::string_view(upper, n));
      sum += found == keywords.end() ? 1 : found->second;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * words.size()));
}
BENCHMARK(BM_UnorderedMapLookup);

}  // namespace

BENCHMARK_MAIN();
