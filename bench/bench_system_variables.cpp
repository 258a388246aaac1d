// A scan of V$VARIABLES (85 variables read into cells by their rules)
// against filling the same 85 cells from a std::unordered_map of texts.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/common/result_codes.h"
#include "core/memory/arena_pool.h"
#include "core/values/cell/value_cell.h"
#include "formats/system_file.h"
#include "formats/system_file_image.h"
#include "server/catalog/views/system_variables.h"
#include "server/catalog/views/system_view_frame.h"

namespace trelun {
namespace {

class CountingScan : public SystemViewScan {
 public:
  uint64_t rows = 0;
  bool HasCondition() const override { return false; }
  int32_t CheckRow(const SystemViewRow&, RowOutcome& outcome) override {
    outcome = RowOutcome::kTrue;
    return kOk;
  }
  int32_t FindEqualValue(int32_t, ValueCell&, bool& found) override {
    found = false;
    return kOk;
  }
  bool ReferencesColumn(int32_t) const override { return false; }
  int32_t AppendRow(const SystemViewRow& row) override {
    rows += row.cells[1].type != ValueType{} ? 1 : 0;
    return kOk;
  }
};

void BM_VariablesViewScan(benchmark::State& state) {
  std::vector<uint8_t> file(static_cast<size_t>(kSystemFirstBlockOffset));
  SystemFileImage image(file.data(), file.size());
  CTrelunBufferPool pool;
  std::vector<ValueCell> cells(2, ValueCell{});
  SystemViewRow row{2, cells.data()};
  SystemViewContext context{nullptr, &pool, &image, nullptr, false};
  CountingScan scan;
  for (auto _ : state) {
    pool.Reset();
    if (FillVariablesView(context, row, scan) != kOk) state.SkipWithError("scan failed");
  }
  benchmark::DoNotOptimize(scan.rows);
}
BENCHMARK(BM_VariablesViewScan);

void BM_VariablesFromUnorderedMap(benchmark::State& state) {
  std::unordered_map<std::string, std::string> values;
  std::vector<std::string> names;
  for (int i = 0; i < kListedVariableCount; ++i) {
    names.emplace_back(ListedVariableName(i));
    values[names.back()] = "value of " + names.back();
  }
  std::vector<ValueCell> cells(2, ValueCell{});
  SystemViewRow row{2, cells.data()};
  CountingScan scan;
  for (auto _ : state) {
    for (const std::string& name : names) {
      SetViewText(row.cells[0], name);
      SetViewText(row.cells[1], values.find(name)->second);
      if (OfferViewRow(scan, row) != kOk) state.SkipWithError("offer failed");
    }
  }
  benchmark::DoNotOptimize(scan.rows);
}
BENCHMARK(BM_VariablesFromUnorderedMap);

}  // namespace
}  // namespace trelun

BENCHMARK_MAIN();
