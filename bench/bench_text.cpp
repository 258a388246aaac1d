#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/collation/collation.h"
#include "core/text/like_pattern.h"
#include "core/text/sql_mode.h"
#include "core/text/text_compare.h"

namespace {

void BM_StrCompareNoCase(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(trelun::StrCompareNoCase("auto_increment_increment", "AUTO_INCREMENT_INCREMENT"));
  }
}
BENCHMARK(BM_StrCompareNoCase);

void BM_CompareUtf8Text(benchmark::State& state) {
  const char* a = "The quick brown fox jumps over the lazy dog 数据库";
  const char* b = "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 数据表";
  size_t la = std::strlen(a) + 1;
  size_t lb = std::strlen(b) + 1;
  for (auto _ : state) benchmark::DoNotOptimize(trelun::CompareUtf8Text(a, la, b, lb, false));
}
BENCHMARK(BM_CompareUtf8Text);

// text LIKE pattern over 64 texts of 40 to 50 characters, half of them
// matching: a leading "%" makes the matcher try every start.
void BM_LikeMatch(benchmark::State& state) {
  static const char kPattern[] = "%quick_brown%数据%";
  std::string compiled(64, '\0');
  int32_t size = static_cast<int32_t>(compiled.size());
  if (trelun::ConvertLikePattern(kPattern, sizeof kPattern, nullptr, false, compiled.data(), size) != trelun::kOk) {
    state.SkipWithError("the pattern does not compile");
    return;
  }
  std::vector<std::string> texts;
  for (int i = 0; i < 64; ++i) {
    std::string text = "The " + std::string(static_cast<size_t>(i % 7), 'x') + " quick" + (i % 3 == 0 ? "-" : " ") +
                       "brown fox jumps over the lazy dog ";
    text += i % 2 == 0 ? "数据库" : "表";
    texts.push_back(text);
  }
  for (auto _ : state) {
    int matches = 0;
    for (const std::string& text : texts) {
      matches += trelun::LikeCompare(text.c_str(), static_cast<int32_t>(text.size() + 1), compiled.data(), size, 0) == 0;
    }
    benchmark::DoNotOptimize(matches);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * texts.size()));
}
BENCHMARK(BM_LikeMatch);

void BM_ParseSqlMode(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(trelun::ParseSqlMode(trelun::kDefaultSqlModeText));
}
BENCHMARK(BM_ParseSqlMode);

}  // namespace

BENCHMARK_MAIN();
