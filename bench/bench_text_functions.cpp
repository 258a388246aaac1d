// UPPER and LOCATE over a 1 KB UTF-8 text and FORMAT(x, 2) over doubles,
// through CallFunction, against the plain loops that do the same work: a
// table loop over the characters, std::string_view::find, and snprintf
// "%.2f" with grouping.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "core/session/statement_records.h"
#include "core/values/cell/fresh_cells.h"
#include "core/text/unicode_case.h"
#include "server/sql/functions/call_function.h"
#include "core/parse/function_codes.h"

namespace trelun {
namespace {

constexpr int kDoubles = 1000000;

// 1 KB of mixed ASCII and two-byte letters, the needle at its end.
std::string KilobyteText() {
  std::string text;
  while (text.size() < 1000) text += "Grüße aus Köln, ";
  text.resize(1000);
  return text + "needle";
}

ValueCell TextCell(const std::string& s) {
  return BytesCell(ValueType::Varchar, s.c_str(), static_cast<uint32_t>(s.size() + 1));
}

void BM_UpperThroughCallFunction(benchmark::State& state) {
  const std::string text = KilobyteText();
  const ValueCell arg = TextCell(text);
  CTrelunBufferPool pool;
  const FunctionArgList list{1, 0, 0, 0};
  for (auto _ : state) {
    ValueCell result{};
    benchmark::DoNotOptimize(CallFunction(pool, nullptr, function_code::kUpper, list, &arg, result));
    pool.Reset();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_UpperThroughCallFunction);

void BM_UpperTableLoop(benchmark::State& state) {
  const std::string text = KilobyteText();
  std::string out(text.size() * 2, '\0');
  for (auto _ : state) {
    benchmark::DoNotOptimize(WriteCaseChanged(text, TextCase::kUpper, out.data()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_UpperTableLoop);

void BM_AsciiUpperLoop(benchmark::State& state) {
  const std::string text = KilobyteText();
  std::string out(text.size(), '\0');
  for (auto _ : state) {
    for (size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      out[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_AsciiUpperLoop);

void BM_LocateThroughCallFunction(benchmark::State& state) {
  const std::string text = KilobyteText();
  const ValueCell args[3] = {TextCell("needle"), TextCell(text), TypeOnlyCell(ValueType::AbsentOperand)};
  CTrelunBufferPool pool;
  const FunctionArgList list{3, 0, 0, 0};
  for (auto _ : state) {
    ValueCell result{};
    benchmark::DoNotOptimize(CallFunction(pool, nullptr, function_code::kLocate, list, args, result));
  }
}
BENCHMARK(BM_LocateThroughCallFunction);

void BM_StringViewFind(benchmark::State& state) {
  const std::string text = KilobyteText();
  const std::string_view view = text;
  for (auto _ : state) benchmark::DoNotOptimize(view.find("needle"));
}
BENCHMARK(BM_StringViewFind);

void BM_FormatThroughCallFunction(benchmark::State& state) {
  CTrelunBufferPool pool;
  const FunctionArgList list{2, 0, 0, 0};
  for (auto _ : state) {
    for (int i = 0; i < kDoubles; ++i) {
      const ValueCell args[2] = {DoubleCell(i * 1234.5678, ValueType::Double), IntCell(2)};
      ValueCell result{};
      benchmark::DoNotOptimize(CallFunction(pool, nullptr, function_code::kFormat, list, args, result));
      if ((i & 1023) == 0) pool.Reset();
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kDoubles);
}
BENCHMARK(BM_FormatThroughCallFunction)->Unit(benchmark::kMillisecond);

// snprintf "%.2f" and commas between groups of three digits.
void BM_SnprintfWithGrouping(benchmark::State& state) {
  for (auto _ : state) {
    for (int i = 0; i < kDoubles; ++i) {
      char plain[64];
      char grouped[96];
      const int n = std::snprintf(plain, sizeof plain, "%.2f", i * 1234.5678);
      const char* point = plain;
      while (*point != '.' && *point != '\0') ++point;
      const int digits = static_cast<int>(point - plain);
      int at = 0;
      for (int k = 0; k < n; ++k) {
        if (k > 0 && k < digits && (digits - k) % 3 == 0) grouped[at++] = ',';
        grouped[at++] = plain[k];
      }
      benchmark::DoNotOptimize(grouped[at - 1]);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kDoubles);
}
BENCHMARK(BM_SnprintfWithGrouping)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trelun

BENCHMARK_MAIN();
