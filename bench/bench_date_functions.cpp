// DATE_ADD(d, INTERVAL 1 MONTH) and DATE_FORMAT(d, '%Y-%m-%d %H:%i:%s')
// over 1,000,000 DATETIME values through CallFunction, against the same
// work with std::chrono::year_month_day arithmetic and strftime.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <vector>

#include "core/dates/day_number.h"
#include "core/session/statement_records.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/functions/call_function.h"
#include "core/parse/function_codes.h"

namespace trelun {
namespace {

constexpr int kValues = 1000000;
constexpr int kRowsPerPoolReset = 1024;
constexpr int64_t kSecondsOf2000 = 946684800;
constexpr uint8_t kMonthUnit = 8;
constexpr uint8_t kPercentSubCode = 1;
constexpr const char* kFormat = "%Y-%m-%d %H:%i:%s";

// Instants spread over 2000-2030, as POSIX seconds.
const std::vector<int64_t>& Instants() {
  static const std::vector<int64_t> instants = [] {
    std::vector<int64_t> v(kValues);
    uint64_t x = 88172645463325252ULL;
    for (int64_t& s : v) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      s = kSecondsOf2000 + static_cast<int64_t>(x % (30ULL * 365 * 86400));
    }
    return v;
  }();
  return instants;
}

std::vector<ValueCell> DateTimeCells() {
  std::vector<ValueCell> cells;
  cells.reserve(kValues);
  for (int64_t s : Instants()) {
    const double day = kDayNumberOf1970_01_01 + static_cast<double>(s) / 86400.0;
    cells.push_back(DoubleCell(day, ValueType::DateTime));
  }
  return cells;
}

ValueCell Text(const char* s) { return BytesCell(ValueType::Varchar, s, static_cast<uint32_t>(std::strlen(s) + 1)); }

void BM_DateAddMonthCallFunction(benchmark::State& state) {
  CTrelunBufferPool pool;
  const std::vector<ValueCell> cells = DateTimeCells();
  ValueCell interval{};
  ValueCell interval_args[2] = {IntCell(1), IntCell(kMonthUnit)};
  if (CallFunction(pool, nullptr, function_code::kInterval, {2, 0, 0, 0}, interval_args, interval) != 0) {
    state.SkipWithError("INTERVAL failed");
    return;
  }
  const FunctionArgList list{2, 0, 0, 0};
  for (auto _ : state) {
    ValueCell result{};
    for (const ValueCell& cell : cells) {
      ValueCell args[2] = {cell, interval};
      benchmark::DoNotOptimize(CallFunction(pool, nullptr, function_code::kDateAdd, list, args, result));
      benchmark::DoNotOptimize(result);
    }
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_DateAddMonthCallFunction)->Unit(benchmark::kMillisecond);

void BM_DateAddMonthChrono(benchmark::State& state) {
  using namespace std::chrono;
  const std::vector<int64_t>& instants = Instants();
  for (auto _ : state) {
    for (int64_t s : instants) {
      const sys_seconds t{seconds{s}};
      const sys_days day = floor<days>(t);
      year_month_day ymd = year_month_day{day} + months{1};
      if (!ymd.ok()) ymd = ymd.year() / ymd.month() / last;  // clamp to the month's end
      const sys_seconds moved = sys_days{ymd} + (t - day);
      benchmark::DoNotOptimize(moved);
    }
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_DateAddMonthChrono)->Unit(benchmark::kMillisecond);

void BM_DateFormatCallFunction(benchmark::State& state) {
  CTrelunBufferPool pool;
  const std::vector<ValueCell> cells = DateTimeCells();
  const ValueCell format = Text(kFormat);
  const FunctionArgList list{2, kPercentSubCode, 0, 0};
  for (auto _ : state) {
    ValueCell result{};
    int rows = 0;
    for (const ValueCell& cell : cells) {
      ValueCell args[2] = {cell, format};
      benchmark::DoNotOptimize(CallFunction(pool, nullptr, function_code::kToChar, list, args, result));
      benchmark::DoNotOptimize(result);
      if (++rows == kRowsPerPoolReset) {
        pool.Reset();
        rows = 0;
      }
    }
    pool.Reset();
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_DateFormatCallFunction)->Unit(benchmark::kMillisecond);

void BM_DateFormatStrftime(benchmark::State& state) {
  const std::vector<int64_t>& instants = Instants();
  char text[32];
  for (auto _ : state) {
    for (int64_t s : instants) {
      const time_t t = static_cast<time_t>(s);
      tm parts{};
      gmtime_r(&t, &parts);
      benchmark::DoNotOptimize(std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts));
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_DateFormatStrftime)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trelun

BENCHMARK_MAIN();
