#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/encoding/log_field_value.h"
#include "core/session/user_variables.h"
#include "core/values/cell/value_cell_ops.h"

namespace {

using namespace trelun;

// One row change of five columns: INT, BIGINT, VARCHAR(20 bytes), SMALLINT,
// DOUBLE, decoded column by column as redo replay does.
void BM_DecodeLogRow(benchmark::State& state) {
  std::vector<FieldInfo> fields(5);
  const ValueType types[] = {ValueType::Int, ValueType::Bigint, ValueType::Varchar, ValueType::SmallInt,
                             ValueType::Double};
  for (size_t i = 0; i < 5; ++i) fields[i].m_nValueType = static_cast<uint8_t>(types[i]);
  const ObjectColumns object{5, fields.data(), nullptr};
  std::vector<unsigned char> row;
  auto append = [&row](const void* p, size_t n) {
    row.insert(row.end(), static_cast<const unsigned char*>(p), static_cast<const unsigned char*>(p) + n);
  };
  const int32_t i32 = 7;
  const int64_t i64 = 1 << 20;
  const int16_t i16 = -3;
  const double d = 2.5;
  row.push_back(1), append(&i32, 4);
  row.push_back(2), append(&i64, 8);
  row.push_back(3), row.push_back(20), append("twenty bytes of text", 20);
  row.push_back(4), append(&i16, 2);
  row.push_back(5), append(&d, 8);
  CTrelunBufferPool arena;
  ValueCell cell{};
  for (auto _ : state) {
    size_t at = 0;
    while (at < row.size()) {
      DecodedFieldValue decoded;
      if (DecodeLogFieldValue(arena, object, row.data() + at, row.size() - at, cell, &decoded) != kOk) {
        state.SkipWithError("a value of the row does not decode");
        return;
      }
      at += decoded.size;
      benchmark::DoNotOptimize(cell);
    }
  }
  state.SetItemsProcessed(state.iterations() * 5);
}
BENCHMARK(BM_DecodeLogRow);

// SET @v = <text> repeated: the record is reused in place.
void BM_AssignUserVariable(benchmark::State& state) {
  UserVariableRing* ring = NewUserVariableRing();
  for (int i = 0; i < 100; ++i) {
    const std::string name = "other" + std::to_string(i);
    ValueCell v{};
    SetValueInt(v, i);
    if (SetUserVariableValue(*ring, name.c_str(), static_cast<int32_t>(name.size() + 1), v) != kOk) {
      state.SkipWithError("assign");
      FreeUserVariableRing(ring);
      return;
    }
  }
  ValueCell text{};
  text.SetStringRef("a value of some length", 23, 0);
  for (auto _ : state) benchmark::DoNotOptimize(SetUserVariableValue(*ring, "v", 2, text));
  FreeUserVariableRing(ring);
}
BENCHMARK(BM_AssignUserVariable);

}  // namespace

BENCHMARK_MAIN();
